#!/usr/bin/env bash
# What the command installed by npm costs over the bare executable: installs
# the package tarball globally into a throwaway prefix with the real npm,
# then times with hyperfine, in alternating rounds, `velmo-cli version` and
# `velmo-cli --help` started by name from PATH (npm's link in <prefix>/bin)
# against the same commands of build/velmo-cli started by its path. The
# target is at most 1.05. A second install made with --ignore-scripts (the
# command is the file whose shell line starts the program, which only a
# shell runs) is timed started by dash, `sh -c 'exec "$0" version' COMMAND`,
# against the bare executable started the same way; that path has no target.
#   bench/installed.sh [tarball]    (default: dist/ of this build's version;
#                                    make it with scripts/package.sh, with
#                                    --without linux-arm64 if there is no
#                                    build-arm64)
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(cat build/generated/version.txt)
tarball=${1:-dist/vl-ai-velmo-skill-$version.tgz}
[ -f "$tarball" ] || { echo "no $tarball: run scripts/package.sh first" >&2; exit 1; }
tarball=$(cd "$(dirname "$tarball")" && pwd)/$(basename "$tarball")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
npm install -g --prefix "$work/prefix" --cache "$work/npm-cache" --no-audit --no-fund \
  --loglevel=error "$tarball" >/dev/null
npm install -g --prefix "$work/no-script" --cache "$work/npm-cache" --no-audit --no-fund \
  --loglevel=error --ignore-scripts "$tarball" >/dev/null
no_script="$work/no-script/bin/velmo-cli"
# The start-up update check stays off: it would time npm, not the command.
export HOME="$work/home" CI=1 VELMO_CLI_NO_UPDATE_CHECK=1
export PATH="$work/prefix/bin:$PATH"
bare="$PWD/build/velmo-cli"
echo "velmo-cli on PATH: $(command -v velmo-cli) -> $(readlink -f "$(command -v velmo-cli)")"
cmp -s "$bare" "$(readlink -f "$(command -v velmo-cli)")" || echo "note: the installed program differs from $bare" >&2

source bench/when.sh
measuring_starts
rounds=${ROUNDS:-5}
for i in $(seq "$rounds"); do
  hyperfine -N --warmup 20 --runs "${RUNS:-200}" --style none --export-json "$work/round-$i.json" \
    -n "bare version" "$bare version" -n "installed version" "velmo-cli version" \
    -n "bare --help" "$bare --help" -n "installed --help" "velmo-cli --help" \
    -n "sh bare version" "sh -c 'exec \"\$0\" version' $bare" \
    -n "sh no-script version" "sh -c 'exec \"\$0\" version' $no_script" \
    -n "sh bare --help" "sh -c 'exec \"\$0\" --help' $bare" \
    -n "sh no-script --help" "sh -c 'exec \"\$0\" --help' $no_script" >/dev/null 2>&1
done
measured "$rounds rounds of ${RUNS:-200} runs"

/usr/bin/python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
runs = [{r["command"]: r for r in json.load(open(f"{work}/round-{i}.json"))["results"]} for i in range(1, rounds + 1)]
print(f"{'':<20}{'median':>10}{'fastest':>10}")
for name in runs[0]:
    print(f"{name:<20}{statistics.median(r[name]['median'] for r in runs)*1e3:>8.3f}ms"
          f"{min(r[name]['min'] for r in runs)*1e3:>8.3f}ms")
worst = 0.0
for cmd in ("version", "--help"):
    med = statistics.median(r[f"installed {cmd}"]["median"] / r[f"bare {cmd}"]["median"] for r in runs)
    fast = min(r[f"installed {cmd}"]["min"] for r in runs) / min(r[f"bare {cmd}"]["min"] for r in runs)
    # CPU time of the started process (user + system) is less disturbed by
    # other load on the machine than the wall time.
    cpu = statistics.median((r[f"installed {cmd}"]["user"] + r[f"installed {cmd}"]["system"]) /
                            (r[f"bare {cmd}"]["user"] + r[f"bare {cmd}"]["system"]) for r in runs)
    worst = max(worst, med)
    print(f"installed/bare {cmd}: median ratio {med:.3f}, fastest-run ratio {fast:.3f}, cpu ratio {cpu:.3f}")
print(f"worst median ratio {worst:.3f} (target: at most 1.05) -> {'met' if worst <= 1.05 else 'MISSED'}")
for cmd in ("version", "--help"):
    med = statistics.median(r[f"sh no-script {cmd}"]["median"] / r[f"sh bare {cmd}"]["median"] for r in runs)
    extra = statistics.median(r[f"sh no-script {cmd}"]["median"] - r[f"sh bare {cmd}"]["median"] for r in runs)
    print(f"no-script/bare {cmd}, both started by sh: median ratio {med:.3f} (+{extra*1e3:.3f} ms)")
PY
