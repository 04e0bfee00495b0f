#!/usr/bin/env bash
# Makes a throwaway CA and a certificate for localhost and 127.0.0.1 signed
# by it, both P-256 keys signed with SHA-256 (what the end-to-end tests'
# gateway presents too), valid for a day:
#   scripts/throwaway-ca.sh FOLDER "CA NAME"
# FOLDER gets ca.pem, ca.key, server.pem and server.key. For the request
# benchmark and the build's layout run; openssl's own chatter is dropped.
set -euo pipefail
dir=${1:?usage: $0 FOLDER "CA NAME"} name=${2:?usage: $0 FOLDER "CA NAME"}
mkdir -p "$dir"
cd "$dir"
{
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 -days 1 \
    -subj "/CN=$name" -keyout ca.key -out ca.pem \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 \
    -subj "/CN=localhost" -keyout server.key -out server.csr
  printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -sha256 -days 1 \
    -extfile server.ext -out server.pem
} >/dev/null 2>&1
