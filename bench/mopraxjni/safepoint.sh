#!/usr/bin/env bash
# Time to reach a safepoint while MopraXJNI copies 256 MiB arrays in and out and another
# thread collects every 200 ms (MopraXSafepoint): prints the copies made, the count of
# safepoints and the median, 90th percentile and largest time to reach one, in ms. With
# gc-millis 0 nothing collects: the copy rate alone.
# usage: bench/mopraxjni/safepoint.sh [build-dir] [seconds] [gc-millis]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build}
seconds=${2:-6}
gc=${3:-200}
JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$JAVA_HOME/bin/java" -Xmx1g -XX:+UseG1GC -Xlog:safepoint:file="$log" -Djava.library.path="$dir" \
  -cp "$dir/MopraXJNI.jar:$dir/bench/mopraxjni/classes" MopraXSafepoint "$seconds" "$gc"
sed -n 's/.*Reaching safepoint: \([0-9]*\) ns.*/\1/p' "$log" | sort -n | awk '
  { v[NR] = $1 }
  END {
    if (NR == 0) { print "no safepoints logged"; exit 0 }
    p90 = int(NR * 0.9); if (p90 < 1) p90 = 1
    printf "safepoints %d  reaching p50 %.3f ms  p90 %.3f ms  max %.3f ms\n", NR,
      v[int((NR + 1) / 2)] / 1e6, v[p90] / 1e6, v[NR] / 1e6
  }'
