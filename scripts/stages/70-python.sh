#!/usr/bin/env bash
# The Python package: its tests with Debian's interpreter against the native build's library
# (pytest's "no tests ran" counts as a failure), the pictures made again into the build folder,
# and an offline install of the package into a fresh environment that then finds its library.
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
python=/usr/bin/python3
out=build/python
tree=$PWD
cmake --preset native -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset command >/dev/null
rm -rf "$out"
mkdir -p "$out"

status=0
SU55_LIBRARY="$PWD/build/native/bin/libsu55.so" MPLBACKEND=Agg \
  "$python" -m pytest -q -p no:cacheprovider python/tests || status=$?
if [ "$status" -eq 5 ]; then
  echo "python: pytest collected no tests" >&2
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"

# What a call costs, as ratios to a raw ctypes call in the same run; the check fails only far
# beyond the figures docs/performance.md gives.
"$python" python/bench_calls.py --library build/native/bin/libsu55.so --check

# The pictures, remade; the committed ones under docs/pictures are this script's output.
"$python" python/make_pictures.py --library build/native/bin/libsu55.so \
  --out-dir "$out/pictures" >/dev/null
made=$(cd "$out/pictures" && ls)
committed=$(cd docs/pictures && ls)
if [ "$made" != "$committed" ]; then
  echo "python: docs/pictures holds ($committed), the picture script makes ($made)" >&2
  exit 1
fi
for picture in $made; do
  cmp -s "$out/pictures/$picture" "docs/pictures/$picture" ||
    echo "python: note: docs/pictures/$picture differs from the one made now (python/make_pictures.py remakes it)"
done

# `pip install ./python` offline, as a new user runs it; the installed package carries the
# library, the catalogue and the su55 command, so it works from anywhere: calls, a scenario run
# and every picture.
"$python" -m venv --system-site-packages "$out/venv"
"$out/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation ./python
rm -rf python/build python/su55.egg-info
(cd "$out" && env -u SU55_LIBRARY -u SU55_CATALOGUE -u SU55_COMMAND venv/bin/python -c '
import su55, sys
lib = su55.load()
assert "site-packages" in str(lib.path), lib.path
assert lib.call("KRCALC", 1, 2, 3, 7)["K"] == 0.5
assert "site-packages" in str(su55.scenario.find_command(lib)), su55.scenario.find_command(lib)
print("python: installed package loads", lib.path.name, "with", len(lib.catalogue), "procedures")
run = su55.run(sys.argv[1], lib)
assert len(run) > 0 and run.columns[:2] == ["step", "time"]
print("python: installed package runs", sys.argv[1].rsplit("/", 1)[-1], "over", len(run), "steps")
' "$tree/docs/scenarios/deadband.json")
# The environment's PATH has the command `su55` (the package's console entry point), which runs
# the carried command, stripped as an installed one is, with the carried library.
carried="$(echo "$out"/venv/lib/python3*/site-packages/su55/bin/su55)"
if grep -qE '\.symtab|\.debug_info' <<<"$(readelf -S "$carried")"; then
  echo "python: the command the package carries ($carried) is not stripped" >&2
  exit 1
fi
mkdir -p "$out/elsewhere"
on_path="$(cd "$out/elsewhere" && env -u SU55_LIBRARY -u SU55_CATALOGUE -u SU55_COMMAND \
  PATH="$tree/$out/venv/bin:$PATH" bash -c 'command -v su55 && su55 call KRCALC 1 2 3 7 --json')"
if [ "$(head -1 <<<"$on_path")" != "$tree/$out/venv/bin/su55" ] || ! grep -q '"K": 0.5' <<<"$on_path"; then
  echo "python: the environment's su55 command does not call the carried library: $on_path" >&2
  exit 1
fi
echo "python: the environment's PATH has su55, which runs the carried command ($(stat -c %s "$carried") bytes, stripped)"
(cd "$out/elsewhere" && env -u SU55_LIBRARY -u SU55_CATALOGUE -u SU55_COMMAND MPLBACKEND=Agg \
  ../venv/bin/python -m su55 plot cycle -o cycle.png >/dev/null &&
  env -u SU55_LIBRARY -u SU55_CATALOGUE -u SU55_COMMAND MPLBACKEND=Agg \
    ../venv/bin/python -m su55 plot all --out-dir all >/dev/null)
made=$(cd "$out/elsewhere/all" && ls -A)
if [ "$made" != "$committed" ] || [ ! -s "$out/elsewhere/cycle.png" ]; then
  echo "python: plot from the installed package made ($made), expected ($committed)" >&2
  exit 1
fi
echo "python: installed package draws every picture from another folder"
