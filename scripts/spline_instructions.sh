#!/usr/bin/env bash
# Instructions per spline lookup of an unchanged table, counted by callgrind (independent of the
# machine's load): the benchmark build's su55_spline_calls runs twice, with 1000 and 11000 calls,
# and the difference over 10000 calls is one call's cost. Checks n = 16 against its bound of 450
# instructions (call types 4 and 0, query mid-table and in the lowest interval) and prints n = 100
# beside it, and a query moving between two points of its interval (no call can give the last
# call's results again), which has no bound. Larger tables are left to the benchmark program:
# callgrind counts every iteration of a repeated string instruction (the C library clears a long
# row with one), so their counts say little. Then the first lookups, counted inside the exported
# entry (the threads' creation is the program's): a table set up again at the same addresses
# ("changing"), a table's first lookup on a thread that has looked up before ("new table") and a
# thread's first lookup ("fresh thread"), which is held to 1.2x the new table. Exit status 1 when
# a bound is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target su55_spline_calls -j "${SU55_JOBS:-3}" >/dev/null
program=build/bench/bin/su55_spline_calls
bound=450

count() {  # n calls call_type query -> instructions
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "$1" "$2" "$3" "$4" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

status=0
printf '| n | call type | query | instructions per call | bound |\n|---:|---:|---|---:|---|\n'
for n in 16 100; do
  for call_type in 4 0; do
    for query in mid lowest moving; do
      few=$(count "$n" 1000 "$call_type" "$query")
      many=$(count "$n" 11000 "$call_type" "$query")
      per_call=$(( (many - few) / 10000 ))
      verdict=""
      if [ "$n" = 16 ] && [ "$query" != moving ]; then
        if [ "$per_call" -le "$bound" ]; then verdict="≤ $bound: met"; else
          verdict="≤ $bound: **missed**"; status=1; fi
      fi
      printf '| %s | %s | %s | %s | %s |\n' "$n" "$call_type" "$query" "$per_call" "$verdict"
    done
  done
done
inside() {  # calls n mode -> instructions inside SU55IF_CBCSPLN
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$program" "$2" "$1" 4 "$3" >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 "$out" | grep -E ':SU55IF_CBCSPLN( \[.*)?$' | grep -v '=>' | head -n 1 | awk '{gsub(",", "", $1); print $1}'
  rm -f "$out"
}
per_lookup() {  # n mode -> one lookup's instructions inside the entry
  local few many
  few=$(inside 10 "$1" "$2")
  many=$(inside 110 "$1" "$2")
  echo $(( (many - few) / 100 ))
}

printf '\n| n | changing | new table | fresh thread | fresh ÷ new table | bound |\n'
printf '|---:|---:|---:|---:|---:|---|\n'
for n in 16 100; do
  changing=$(per_lookup "$n" changing)
  new=$(per_lookup "$n" new)
  fresh=$(per_lookup "$n" fresh)
  ratio=$(awk -v a="$fresh" -v b="$new" 'BEGIN { printf "%.2f", a / b }')
  if awk -v a="$fresh" -v b="$new" 'BEGIN { exit !(a <= 1.2 * b) }'; then verdict="≤ 1.2×: met"; else
    verdict="≤ 1.2×: **missed**"; status=1; fi
  printf '| %s | %s | %s | %s | %s× | %s |\n' "$n" "$changing" "$new" "$fresh" "$ratio" "$verdict"
done
exit $status
