#!/usr/bin/env bash
# The native suite: build on Linux and run every test; then run the whole suite twice more from
# the same build with the processor's wider vector units masked out of the C library's choices
# (GLIBC_TUNABLES glibc.cpu.hwcaps): once without AVX-512, once without AVX-512 and AVX2. A test
# that depends on the processor's features then fails on every machine, not only on some.
# SU55_TEST_JOBS sets ctest's parallelism (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
jobs="${SU55_TEST_JOBS:-$(nproc)}"
cmake --preset native -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset native
ctest --preset native -j "$jobs"

# The masks. The dynamic loader reports which glibc-hwcaps levels it finds usable; each mask
# must take away the level it names, or it did not take effect and the run would prove nothing.
avx512=-AVX512F,-AVX512BW,-AVX512CD,-AVX512DQ,-AVX512VL,-AVX512_VNNI,-AVX512_BF16,-AVX512_FP16
avx512=$avx512,-AVX512_IFMA,-AVX512_VBMI,-AVX512_VBMI2,-AVX512_BITALG,-AVX512_VPOPCNTDQ
avx2=-AVX2,-FMA,-BMI2
loader=/lib64/ld-linux-x86-64.so.2
usable() {  # usable glibc-hwcaps levels under the tunables in $1
  GLIBC_TUNABLES="$1" "$loader" --help | sed -n 's/^ *\(x86-64-v[0-9]\) (supported.*/\1/p' | tr '\n' ' '
}
for mask in "without AVX-512:glibc.cpu.hwcaps=$avx512:x86-64-v4" \
  "without AVX-512 and AVX2:glibc.cpu.hwcaps=$avx512,$avx2:x86-64-v3"; do
  name="${mask%%:*}"
  rest="${mask#*:}"
  tunables="${rest%:*}"
  level="${rest##*:}"
  if [ ! -x "$loader" ]; then
    echo "native: the run $name needs the loader $loader; left out"
    continue
  fi
  before="$(usable "")"
  after="$(usable "$tunables")"
  if [[ " $after " == *" $level "* ]]; then
    echo "native: GLIBC_TUNABLES did not mask $level (usable: $after)" >&2
    exit 1
  fi
  echo "native: the suite again, $name (usable levels: ${after:-none}; unmasked: ${before:-none})"
  GLIBC_TUNABLES="$tunables" ctest --preset native -j "$jobs" >/dev/null ||
    { GLIBC_TUNABLES="$tunables" ctest --preset native --rerun-failed; exit 1; }
done
