#!/usr/bin/env bash
# bench/test_time.sh [COMMIT]: how long scripts/test (what CI runs) takes on
# two cores, for COMMIT (default HEAD) in a clone of its own under
# build/test-time-COMMIT:
#   cold     no build folder, an empty ccache (CCACHE_DIR of its own)
#   warm     the second run, build folders kept
#   rebuild  build folders removed, the cache kept (a clean clone on a
#            machine that ran the tests before, as CI's is)
# The runs are pinned to cores 0 and 1 (`taskset -c 0,1`), which this
# machine keeps for measurements; the load average before each run says how
# busy the other cores were. Each run's output is beside the clone, in NAME.log.
set -euo pipefail
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$root" rev-parse "${1:-HEAD}")
work=$root/build/test-time-$(git -C "$root" rev-parse --short "$commit")
rm -rf "$work"
mkdir -p "$work/ccache"
git clone --quiet "$root" "$work/tree"
git -C "$work/tree" checkout --quiet "$commit"
export CCACHE_DIR=$work/ccache

run() {
  local name=$1 load start end
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  start=$(date +%s)
  if ! (cd "$work/tree" && taskset -c 0,1 scripts/test) >"$work/$name.log" 2>&1; then
    echo "test_time: $name run failed ($work/$name.log)" >&2
    exit 1
  fi
  end=$(date +%s)
  printf '%-8s %2d min %02d s   (load average before: %s)\n' "$name" \
    $(((end - start) / 60)) $(((end - start) % 60)) "$load"
}

echo "scripts/test at $(git -C "$root" log --oneline -1 "$commit") on cores 0,1"
run cold
run warm
rm -rf "$work/tree/build"
run rebuild
