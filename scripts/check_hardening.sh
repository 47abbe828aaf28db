#!/usr/bin/env bash
# Checks that each named module was built hardened, and prints one line for every mark it lacks:
#
#   scripts/check_hardening.sh FILE...
#
# ELF (libsu55.so, su55): bound at load time (BIND_NOW or FLAGS NOW), a GNU_RELRO segment, a
# stack that is not executable, the stack protector's __stack_chk_fail among its imports, a
# fortified *_chk import when it imports any call that fortification checks, and the CET
# property note (x86 feature IBT and SHSTK).
# PE (su55.dll, su55.exe): DllCharacteristics with DYNAMIC_BASE, NX_COMPAT and HIGH_ENTROPY_VA.
# Exits 1 if anything is missing, 2 on a file it cannot read.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: scripts/check_hardening.sh FILE..." >&2
  exit 2
fi

# The calls _FORTIFY_SOURCE replaces by checked ones where it knows the destination's size.
fortifiable='memcpy|memmove|memset|mempcpy|stpcpy|strcpy|strncpy|strcat|strncat|sprintf|snprintf|vsprintf|vsnprintf|fprintf|printf|vfprintf|vprintf|read|getcwd|realpath|fgets|wcscpy|swprintf'

missing=0
lacks() {
  echo "$1: $2"
  missing=1
}

check_elf() {
  local file="$1" dynamic segments symbols notes
  dynamic="$(readelf -dW "$file")"
  segments="$(readelf -lW "$file")"
  symbols="$(readelf --dyn-syms -W "$file")"
  notes="$(readelf -nW "$file")"
  grep -qE '\(BIND_NOW\)|\(FLAGS\).*\bNOW\b|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" ||
    lacks "$file" "not bound at load time (no BIND_NOW or FLAGS NOW; link with -Wl,-z,now)"
  grep -qE '^\s*GNU_RELRO\b' <<<"$segments" ||
    lacks "$file" "no GNU_RELRO segment (link with -Wl,-z,relro)"
  local stack
  stack="$(grep -E '^\s*GNU_STACK\b' <<<"$segments" || true)"
  if [ -z "$stack" ] || grep -qE 'RWE\s+0x' <<<"$stack"; then
    lacks "$file" "executable stack (no non-executable GNU_STACK; link with -Wl,-z,noexecstack)"
  fi
  local imports
  imports="$(awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' <<<"$symbols" | sort -u)"
  grep -qx '__stack_chk_fail' <<<"$imports" ||
    lacks "$file" "no __stack_chk_fail import (compile with -fstack-protector-strong)"
  if grep -qxE "($fortifiable)" <<<"$imports" && ! grep -qE '^__[a-z_]+_chk$' <<<"$imports"; then
    lacks "$file" "no fortified *_chk import although it calls fortifiable functions (compile optimised with -D_FORTIFY_SOURCE=2)"
  fi
  local features
  features="$(grep -E 'x86 feature:' <<<"$notes" || true)"
  grep -qw IBT <<<"$features" && grep -qw SHSTK <<<"$features" ||
    lacks "$file" "no CET property note with IBT and SHSTK (compile with -fcf-protection=full)"
}

check_pe() {
  local file="$1" objdump headers
  objdump="$(command -v x86_64-w64-mingw32-objdump || command -v objdump)"
  headers="$("$objdump" -p "$file")"
  local flag
  for flag in DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA; do
    grep -qE "^\s*IMAGE_DLL_CHARACTERISTICS_${flag}\b|^\s*${flag}\b" <<<"$headers" ||
      lacks "$file" "DllCharacteristics lacks ${flag}"
  done
}

for file in "$@"; do
  if [ ! -r "$file" ]; then
    echo "$file: cannot read" >&2
    exit 2
  fi
  case "$(head -c 4 "$file" | od -An -c | tr -d ' ')" in
    177ELF) check_elf "$file" ;;
    MZ*) check_pe "$file" ;;
    *)
      echo "$file: neither ELF nor PE" >&2
      exit 2
      ;;
  esac
done
exit "$missing"
