#!/usr/bin/env bash
# Instructions per spline lookup, counted by callgrind (independent of the machine's load) inside
# the exported entry: the library's own work, without the counting program's loop and call. The
# benchmark build's su55_spline_calls runs each case twice with two call counts, and the
# difference over the difference of the counts is one lookup's cost. `BASELINE` is a revision to
# count the changing table beside (default 68f205a, the lookup before it kept its setups) and
# `BEFORE` (optional) one to count beside every other case too, each built as
# `scripts/bench.sh baseline` builds it.
#
#   scripts/spline_instructions.sh [BASELINE [BEFORE]]
#
# Tables (Markdown): an unchanged table at n = 16 and 100, call types 4 and 0, with the bound of
# 260 instructions at n = 16; a query that moves between two points of its interval and one at
# random in the table, beside the benchmark's prototype of the earlier design (a memcmp of the
# table and kept second derivatives, nothing else); a table with one element changed at every
# call, beside BASELINE, with the bound of 1.1x; and the first lookups: a table's first on a
# thread that has looked up before ("new table") and a thread's first ("fresh thread"). Larger
# tables are left to the benchmark program: callgrind counts every iteration of a repeated string
# instruction (the C library clears a long row with one), so their counts say little. Exit status
# 1 when a bound is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
baseline="${1:-68f205a}"
before_revision="${2:-}"
cmake --preset bench >/dev/null
cmake --build --preset bench --target su55_spline_calls -j "${SU55_JOBS:-3}" >/dev/null
program=build/bench/bin/su55_spline_calls
# The program loads a library from its own folder: the others' under names of their own.
baseline_library="$(bash scripts/bench.sh baseline "$baseline")" || exit 1
cp "$baseline_library" build/bench/bin/libsu55-baseline.so
if [ -n "$before_revision" ]; then
  before_library="$(bash scripts/bench.sh baseline "$before_revision")" || exit 1
  cp "$before_library" build/bench/bin/libsu55-before.so
fi
prototype=(libsu55_bench_prototype.so SU55BENCH_PROTOTYPE_CBCSPLN)
current=(libsu55.so SU55IF_CBCSPLN)
earlier=(libsu55-baseline.so SU55IF_CBCSPLN)
before=(libsu55-before.so SU55IF_CBCSPLN)
# "| before " cells when BEFORE is given, nothing otherwise.
before_cell() {  # n call_type mode
  if [ -n "$before_revision" ]; then printf ' %s |' "$(per_lookup "$@" "${before[@]}")"; fi
}
before_head() {  # [what]: the column's head, the revision and what it counts
  if [ -n "$before_revision" ]; then printf ' %s%s |' "$before_revision" "${1:-}"; fi
}
before_rule() { if [ -n "$before_revision" ]; then printf -- '---:|'; fi; }

inside() {  # calls n call_type mode library procedure -> instructions inside the procedure
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$program" "$2" "$1" "$3" "$4" "$5" "$6" \
    >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 "$out" | grep -E ":$6( \[.*)?$" |
    grep -v '=>' | head -n 1 | awk '{gsub(",", "", $1); print $1}'
  rm -f "$out"
}
per_lookup() {  # n call_type mode library procedure -> one lookup's instructions
  local few many
  few=$(inside 100 "$@")
  many=$(inside 2100 "$@")
  echo $(( (many - few) / 2000 ))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
within() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

status=0
bound=260
printf '| n | call type |%s unchanged table | bound |\n|---:|---:|%s---:|---|\n' "$(before_head)" \
  "$(before_rule)"
for n in 16 100; do
  for call_type in 4 0; do
    count=$(per_lookup "$n" "$call_type" mid "${current[@]}")
    verdict=""
    if [ "$n" = 16 ]; then
      if [ "$count" -le "$bound" ]; then verdict="≤ $bound: met"; else
        verdict="≤ $bound: **missed**"; status=1; fi
    fi
    printf '| %s | %s |%s %s | %s |\n' "$n" "$call_type" "$(before_cell "$n" "$call_type" mid)" \
      "$count" "$verdict"
  done
done

printf '\n| n | call type | query |%s lookup | prototype | × prototype |\n' "$(before_head)"
printf '|---:|---:|---|%s---:|---:|---:|\n' "$(before_rule)"
for n in 16 100; do
  for call_type in 4 0; do
    for query in moving random; do
      ours=$(per_lookup "$n" "$call_type" "$query" "${current[@]}")
      theirs=$(per_lookup "$n" "$call_type" "$query" "${prototype[@]}")
      printf '| %s | %s | %s |%s %s | %s | %s× |\n' "$n" "$call_type" "$query" \
        "$(before_cell "$n" "$call_type" "$query")" "$ours" "$theirs" "$(ratio "$ours" "$theirs")"
    done
  done
done

printf '\n| n | call type | changing, %s |%s changing | × %s | bound |\n' "$baseline" \
  "$(before_head)" "$baseline"
printf '|---:|---:|---:|%s---:|---:|---|\n' "$(before_rule)"
for n in 16 100; do
  for call_type in 4 0; do
    reference=$(per_lookup "$n" "$call_type" changing "${earlier[@]}")
    now=$(per_lookup "$n" "$call_type" changing "${current[@]}")
    if within "$now" "$(awk -v b="$reference" 'BEGIN { print 1.1 * b }')"; then
      verdict="≤ 1.1×: met"
    else
      verdict="≤ 1.1×: **missed**"
      status=1
    fi
    printf '| %s | %s | %s |%s %s | %s× | %s |\n' "$n" "$call_type" "$reference" \
      "$(before_cell "$n" "$call_type" changing)" "$now" "$(ratio "$now" "$reference")" "$verdict"
  done
done

printf '\n| n |%s new table |%s fresh thread | fresh ÷ new table |\n' \
  "$(before_head ", new table")" "$(before_head ", fresh thread")"
printf '|---:|%s---:|%s---:|---:|\n' "$(before_rule)" "$(before_rule)"
for n in 8 16 100 1000; do
  new=$(per_lookup "$n" 4 new "${current[@]}")
  fresh=$(per_lookup "$n" 4 fresh "${current[@]}")
  printf '| %s |%s %s |%s %s | %s× |\n' "$n" "$(before_cell "$n" 4 new)" "$new" \
    "$(before_cell "$n" 4 fresh)" "$fresh" "$(ratio "$fresh" "$new")"
done
exit $status
