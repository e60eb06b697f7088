#!/usr/bin/env bash
# bench/compare.sh on two stand-in trees whose program prints two rows: a cost row (ns) that
# the new side makes 4%, 10% and 20% slower in its three runs, and a rate row (ops/s) that it
# makes faster; then the table alone on figures made by hand: a rate that fell, a row that
# one side lacks. Prints "N passed, N failed".
# usage: tests/bench/test_compare.sh SOURCE_DIR
set -uo pipefail
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d /tmp/toka-compare-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
expect() {  # expect NAME EXTENDED-REGEX FILE: one line of FILE matches
  if grep -Eq -- "$2" "$3"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: no line matches '$2' in:"
    cat "$3"
  fi
}

# Each side's program counts its runs in its build folder; the new side's cost depends on it.
for side in old new; do
  mkdir -p "$work/$side/src" "$work/$side/build"
done
cat >"$work/old/src/prog.sh" <<'P'
echo "noise line"
echo "ROW t.cost 100 ns"
echo "ROW t.rate 50 ops/s"
P
cat >"$work/new/src/prog.sh" <<'P'
n=$(( $(cat "$DIR/count" 2>/dev/null || echo 0) + 1 )); echo "$n" >"$DIR/count"
case $n in 1) c=104 ;; 2) c=110 ;; *) c=120 ;; esac
echo "ROW t.cost $c ns"
echo "ROW t.rate 60 ops/s"
P
printf '# group command\ntiny bash prog.sh\nbroken bash missing.sh\n' >"$work/matrix.txt"
TOKA_BENCH_OUT=$work bash "$src/bench/compare.sh" --pairs 3 --matrix "$work/matrix.txt" \
  --trees "$work/old/src" "$work/old/build" "$work/new/src" "$work/new/build" \
  >"$work/out.txt" 2>"$work/err.txt"
expect "cost row: medians, ratio, spread, marked" \
  '^t\.cost +100\.0 ns +110\.0 ns +1\.100 +\(1\.04-1\.20\)  SLOWER$' "$work/out.txt"
expect "faster rate row: not marked" '^t\.rate +50 ops/s +60 ops/s +1\.200 +\(1\.20-1\.20\)$' \
  "$work/out.txt"
expect "count of marked rows" '^2 rows, 1 slower by more than 5%$' "$work/out.txt"
expect "a failing group is reported" '^  broken: the old side failed \(pair 1\)' "$work/err.txt"

# The table alone: a rate that fell 10% is slower; a row missing on the new side is n/a.
printf '%s\n' "g old 1 r.rate 100 Mops/s" "g new 1 r.rate 90 Mops/s" \
  "g old 2 r.rate 100 Mops/s" "g new 2 r.rate 91 Mops/s" "g old 1 r.gone 5 ns" >"$work/raw"
bash "$src/bench/compare_table.sh" "$work/raw" >"$work/table.txt"
expect "fallen rate: marked" '^r\.rate +100\.0 Mops/s +90\.5 Mops/s +0\.905 +\(0\.90-0\.91\)  SLOWER$' \
  "$work/table.txt"
expect "one-sided row: n/a" '^r\.gone +5 ns +n/a +n/a$' "$work/table.txt"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
