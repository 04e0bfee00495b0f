# Sourced by the benchmarks: when, and on how busy a machine, the timings
# were taken. A wall time means little without the load beside it.
#   measuring_starts                 just before the first timed run
#   measured "N rounds of M runs"    after the last; prints one line

measured_from=
load_before=

measuring_starts() {
  measured_from=$(date -u '+%Y-%m-%d %H:%M UTC')
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
}

measured() {
  echo "Measured $measured_from, $1; load average (1, 5, 15 min) $load_before before," \
    "$(cut -d' ' -f1-3 /proc/loadavg) after; $(nproc) processors."
}
