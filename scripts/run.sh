#!/usr/bin/env bash
# Builds velmo-cli and shows it working.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build velmo-cli >/dev/null
./build/velmo-cli --help
