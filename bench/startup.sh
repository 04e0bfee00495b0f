#!/usr/bin/env bash
# Start-up benchmark: whole-process runs of velmo-cli for commands that send
# no request, timed with hyperfine against two floors: a C++ program that
# prints one line built with velmo-cli's own link flags (bench/floor.cpp),
# and the same program linked fully static. The target is at most 1.3 times
# the same-flags floor for every command; the static figure is reported
# beside it.
#   bench/startup.sh [build-dir]     (default: build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" velmo-cli startup-floor static-hello >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
# The start-up update check stays off: it would time npm, not the program.
export HOME="$work/home" CI=1 VELMO_CLI_NO_UPDATE_CHECK=1
exe="$PWD/$build/velmo-cli"
floor="$PWD/$build/startup-floor"
hello="$PWD/$build/static-hello"

echo "Dynamic libraries of velmo-cli:"
ldd "$exe" | sed 's/^/  /'
# Before glibc 2.34 threads were in libpthread; a build for such a C
# library (VELMO_GLIBC_SYSROOT) names it too.
if ldd "$exe" | grep -v -E 'linux-vdso|ld-linux|libc\.so|libpthread\.so\.0' | grep -q .; then
  echo "velmo-cli needs a library beyond the C library" >&2
  exit 1
fi

# The machine may be busy with other work, so the commands are timed in
# alternating rounds and each round's ratio is taken against that round's
# floors; the medians are reported.
source bench/when.sh
measuring_starts
rounds=${ROUNDS:-5}
for i in $(seq "$rounds"); do
  hyperfine -N -i --warmup 20 --runs "${RUNS:-100}" --style none \
    --export-json "$work/round-$i.json" \
    "$hello" "$floor" "$exe version" "$exe --help" "$exe --nosuch" >/dev/null 2>&1
done
echo
measured "$rounds rounds of ${RUNS:-100} runs"

/usr/bin/python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
runs = [json.load(open(f"{work}/round-{i}.json"))["results"] for i in range(1, rounds + 1)]
names = ["static hello", "same-flags hello"] + ["velmo-cli " + r["command"].split(" ", 1)[1] for r in runs[0][2:]]
print(f"\n{'command':<24}{'median':>10}{'/static':>9}{'/flags':>8}{'fastest':>10}{'/static':>9}{'/flags':>8}")
worst = {"median": 0.0, "fastest": 0.0}
for k, name in enumerate(names):
    med = statistics.median(r[k]["median"] for r in runs)
    med_static = statistics.median(r[k]["median"] / r[0]["median"] for r in runs)
    med_flags = statistics.median(r[k]["median"] / r[1]["median"] for r in runs)
    fastest = min(r[k]["min"] for r in runs)
    fast_static = fastest / min(r[0]["min"] for r in runs)
    fast_flags = fastest / min(r[1]["min"] for r in runs)
    if k > 1:
        worst["median"] = max(worst["median"], med_flags)
        worst["fastest"] = max(worst["fastest"], fast_flags)
    print(f"{name:<24}{med*1e3:>8.3f}ms{med_static:>9.2f}{med_flags:>8.2f}{fastest*1e3:>8.3f}ms"
          f"{fast_static:>9.2f}{fast_flags:>8.2f}")
# On a machine busy with other work the medians wander with the load; the
# fastest runs show what the program itself costs.
for kind, w in worst.items():
    print(f"worst {kind} ratio to the same-flags hello {w:.2f} (target: at most 1.30) -> "
          f"{'met' if w <= 1.3 else 'MISSED'}")
PY

# Timings wander with whatever else the machine runs; what each run does
# does not. Instructions executed (callgrind) and page faults (the kernel's
# count for the child, median of 20 runs) show where a difference comes from.
echo
/usr/bin/python3 - "$hello" "$floor" "$exe" <<'PY'
import os, statistics, subprocess, sys
hello, floor, exe = sys.argv[1:4]
cases = [("static hello", [hello]), ("same-flags hello", [floor])] + \
        [("velmo-cli " + a, [exe, a]) for a in ("version", "--help", "--nosuch")]

def faults(argv):
    counts = []
    for _ in range(20):
        # posix_spawn starts the child without copying this process, so the
        # count is the program's own.
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
        _, _, usage = os.wait4(pid, 0)
        counts.append(usage.ru_minflt + usage.ru_majflt)
    return statistics.median(counts)

def instructions(argv):
    try:
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                             capture_output=True, text=True)
    except FileNotFoundError:
        return None
    for line in run.stderr.splitlines():
        if "Collected" in line or "refs:" in line:
            return int(line.split()[-1].replace(",", ""))
    return None

print(f"{'command':<24}{'instructions':>14}{'page faults':>13}")
for name, argv in cases:
    n = instructions(argv)
    print(f"{name:<24}{(f'{n:,}' if n else 'n/a'):>14}{faults(argv):>13.0f}")
PY
