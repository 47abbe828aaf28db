# The common part of the cross-platform checks (tests/*/cross_platform.sh NATIVE_BUILD
# WINDOWS_BUILD WORK_FOLDER), sourced with their arguments: sets `native`, `windows` and `work`
# (made, and absolute) from them and `wine` to the Wine loader that runs the Windows build's
# programs, and defines windows_path PATH, the path as a Windows program names it (Wine's Z:
# drive). The Wine prefix is the caller's (WINEPREFIX).
native=$1 windows=$2 work=$3
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)
mkdir -p "$work"
work=$(cd "$work" && pwd)
windows_path() { echo "Z:${1//\//\\}"; }
