#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 (fully static), checks that
# install.exe imports Windows system DLLs only, and runs the Windows tests
# under wine against Windows-built doubles of the device tools.
#
#   bash scripts/test-windows.sh          both phases
#   bash scripts/test-windows.sh build    the wine prefix and the build only
#   bash scripts/test-windows.sh check    the checks and tests of a finished build
#
# (The test command runs the build beside its other steps at a low priority,
# where nothing has a time limit, and the checks at the end.) The build is a
# unity build (each target's sources as one unit); PELLARO_UNITY=OFF builds
# file by file. The build and the wine tests run one job a core
# (scripts/cores.sh; PELLARO_JOBS to change it).
set -euo pipefail
phase="${1:-all}"
case "$phase" in
  all|build|check) ;;
  *) echo "usage: bash scripts/test-windows.sh [build|check]" >&2; exit 2 ;;
esac
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
build="${PELLARO_WINDOWS_BUILD:-$root/build-windows}"
source scripts/cores.sh
jobs=$(pellaro_jobs)
doubles="$build/device-tool-doubles"

# A private, 64-bit prefix; no Mono/Gecko install, no debug chatter. A UTF-8
# locale is needed: under C, wine mangles non-ASCII arguments and variables.
export WINEPREFIX="$build/wine-prefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY

# Every wine program runs with the address space laid out without
# randomisation (the cross build's test runner does the same, see
# cmake/mingw-w64-x86_64.cmake): wine's loader here has no preloader, and a
# heap placed at random can take the page wine must map at a fixed address,
# which ends that program at its start with status 1 and no output.
fixed_layout() { setarch x86_64 --addr-no-randomize "$@"; }

if [ "$phase" != check ]; then
echo "== Windows build: wine prefix =="
# Started before the build: test discovery may run test programs under wine.
# The wine server and the prefix's services are started with their standard
# streams on /dev/null: started inside a captured pipe they would hold it open
# and the test runner would wait for them forever.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
fixed_layout wineboot --init </dev/null >/dev/null 2>&1

echo "== Windows build: configure =="
# The doubles of the device tools are built first (the build needs a folder of
# device tools to configure: until the doubles exist, the host's own adb and
# aapt stand in), then their folder is handed to the build as the folder of
# Windows device tools.
configure() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPELLARO_BUILD_BENCH=OFF -DPELLARO_DEVICE_TOOLS_DIR="$1" \
    -DCMAKE_UNITY_BUILD="${PELLARO_UNITY:-ON}" -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 >/dev/null
}
if [ ! -f "$doubles/adb.exe" ] || [ ! -f "$doubles/aapt.exe" ]; then
  configure ""
  cmake --build "$build" -j "$jobs" --target device_tool_doubles
fi
configure "$doubles"

echo "== Windows build: compile =="
cmake --build "$build" -j "$jobs"
fi
[ "$phase" != build ] || exit 0
if [ "$phase" = check ]; then
  # The build phase's wine server has ended: start it and the prefix's
  # services again before test discovery runs programs under wine with a
  # short limit.
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
  fixed_layout wineboot --init </dev/null >/dev/null 2>&1
fi

echo "== Windows build: DLL imports =="
# Windows system DLLs that a static MinGW-w64 program may import; anything else
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll, zlib1.dll, ...)
# would be missing on the technician's PC.
allowed=" advapi32.dll bcrypt.dll crypt32.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll"
allowed+=" shell32.dll shlwapi.dll user32.dll userenv.dll ws2_32.dll "
program="$build/deploy/install.exe"
if [ ! -f "$program" ]; then
  echo "$program was not built" >&2
  exit 1
fi
imports="$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')"
for dll in $imports; do
  lower="$(echo "$dll" | tr '[:upper:]' '[:lower:]')"
  if [[ "$allowed" != *" $lower "* ]]; then
    echo "$program imports $dll, which is not a Windows system DLL" >&2
    exit 1
  fi
done
echo "install.exe imports: $(echo $imports)"

echo "== Windows tests under wine =="
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

echo "== install.exe --self-check in a deploy folder under a Cyrillic path =="
# wine sets LOCALAPPDATA itself for a program started from Linux; the command
# interpreter sets the chosen cache root for the program it starts.
check="$build/self-check"
rm -rf "$check"
mkdir -p "$check/Пелларо деплой" "$check/кэш"
cp -r "$build/deploy" "$check/Пелларо деплой/deploy"
cache_root="$(fixed_layout winepath -w "$check/кэш")"
report="$(cd "$check/Пелларо деплой/deploy" &&
  fixed_layout wine cmd /c "set LOCALAPPDATA=$cache_root&& install.exe --self-check --no-pause" </dev/null)"
echo "$report"
for expected in '"deploy_dir": "Z:\\' 'Пелларо деплой\\deploy"' '"adb_version": "Android Debug Bridge version' \
                '"aapt_version": "Android Asset Packaging Tool' '\\кэш\\Pellaro\\deploy-tools\\'; do
  if [[ "$report" != *"$expected"* ]]; then
    echo "the self-check report lacks $expected" >&2
    exit 1
  fi
done

echo "== install.exe --probe: what only the PC shows =="
# The stand-in adb lists one unit that has not accepted the PC's key: the
# probe prints the PC's rows, advises on the unit and ends with status 1.
status=0
probe="$(cd "$check/Пелларо деплой/deploy" &&
  fixed_layout wine cmd /c "set LOCALAPPDATA=$cache_root&& install.exe --probe --no-pause" </dev/null 2>&1)" || status=$?
echo "$probe"
if [ "$status" -ne 1 ]; then
  echo "install.exe --probe ended with $status, not 1 (no usable unit)" >&2
  exit 1
fi
# (Its output goes to a pipe here: the console row says so instead of a code page.)
for expected in 'Консоль ПК — вывод перенаправлен' 'Папка журналов — Z:\' 'доступна для записи' \
                'Кэш инструментов — adb и aapt проверены, лежат в ' '\кэш\Pellaro\deploy-tools\' \
                'Сервер adb — Android Debug Bridge version 1.0.41; сервер запущен' \
                'STANDIN0001 — unauthorized' 'примите ключ этого компьютера'; do
  if [[ "$probe" != *"$expected"* ]]; then
    echo "install.exe --probe lacks $expected" >&2
    exit 1
  fi
done
