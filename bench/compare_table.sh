#!/usr/bin/env bash
# The table of bench/compare.sh, from its raw file: one line per figure,
#   <group> <old|new> <pair> <row> <value> <unit>
# One output row per benchmark row, in the order the rows first appear: the median figure of
# each side, the median of the pair ratios new/old with their min-max, and "SLOWER" where the
# new side takes more than 5% longer per operation. Rows missing on a side show "n/a".
# usage: bench/compare_table.sh RAW_FILE
set -euo pipefail
awk '
function median(a, n,    i, j, t) {
  for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function fmt(v) {
  if (v >= 1000) return sprintf("%.0f", v)
  if (v >= 100) return sprintf("%.1f", v)
  return sprintf("%.3g", v)
}
# Cost units are per operation; rates end in "/s".
function is_rate(unit) { return unit ~ /\/s$/ }
{
  key = $4
  if (!(key in unit)) { order[++rows] = key; unit[key] = $6 }
  value[key, $2, $3] = $5
  if (!((key, $3) in seen)) { seen[key, $3] = 1; pairs[key, ++npairs[key]] = $3 }
}
END {
  printf "%-44s %14s %14s %8s %13s\n", "row", "old", "new", "new/old", "(min-max)"
  slower = 0
  for (r = 1; r <= rows; r++) {
    k = order[r]; no = 0; nn = 0; nr = 0
    delete o; delete n; delete q
    for (i = 1; i <= npairs[k]; i++) {
      p = pairs[k, i]
      have_old = ((k, "old", p) in value); have_new = ((k, "new", p) in value)
      if (have_old) o[++no] = value[k, "old", p]
      if (have_new) n[++nn] = value[k, "new", p]
      if (have_old && have_new && value[k, "old", p] > 0) q[++nr] = value[k, "new", p] / value[k, "old", p]
    }
    os = no ? fmt(median(o, no)) " " unit[k] : "n/a"
    ns = nn ? fmt(median(n, nn)) " " unit[k] : "n/a"
    if (nr == 0) { printf "%-44s %14s %14s %8s\n", k, os, ns, "n/a"; continue }
    lo = q[1]; hi = q[1]
    for (i = 2; i <= nr; i++) { if (q[i] < lo) lo = q[i]; if (q[i] > hi) hi = q[i] }
    m = median(q, nr)
    time_ratio = is_rate(unit[k]) ? 1 / m : m
    mark = time_ratio > 1.05 ? "  SLOWER" : ""
    if (mark != "") slower++
    printf "%-44s %14s %14s %8.3f %13s%s\n", k, os, ns, m, sprintf("(%.2f-%.2f)", lo, hi), mark
  }
  printf "%d rows, %d slower by more than 5%%\n", rows, slower
}' "$1"
