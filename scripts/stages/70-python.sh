#!/usr/bin/env bash
# The Python package: its tests with Debian's interpreter against the native build's library
# (pytest's "no tests ran" counts as a failure), the pictures made again into the build folder,
# and an offline install of the package into a fresh environment that then finds its library.
set -euo pipefail
python=/usr/bin/python3
out=build/python
cmake -S . -B build/native -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build build/native --target su55 su55_trace su55_command >/dev/null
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
# library and the catalogue, so it works from anywhere.
"$python" -m venv --system-site-packages "$out/venv"
"$out/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation ./python
rm -rf python/build python/su55.egg-info
(cd "$out" && env -u SU55_LIBRARY -u SU55_CATALOGUE venv/bin/python -c '
import su55, sys
lib = su55.load()
assert "site-packages" in str(lib.path), lib.path
assert lib.call("KRCALC", 1, 2, 3, 7)["K"] == 0.5
print("python: installed package loads", lib.path.name, "with", len(lib.catalogue), "procedures")
')
