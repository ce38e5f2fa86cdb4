#!/usr/bin/env bash
# Builds everything and runs every test:
#   - the Linux build: unit tests and the end-to-end tests (real executable on private Xvfb servers, the
#     Windows executable under Wine), and the deliverables (label package): the Debian package made,
#     checked, installed into this machine, run and purged (needs root), and the Windows zip made by
#     scripts/package-windows.sh and run under Wine;
#   - the AddressSanitizer/UBSan build: unit tests (with the fault tests) and the widget tests;
#   - the Windows build: unit tests under Wine, on a private Xvfb;
#   - the fuzz build (clang, libFuzzer with ASan and UBSan): each fuzz target for a short run (30 s) from
#     its committed seeds.
# Installs the Debian packages first (through sudo when not root). Needs no display of its own.
# Exits non-zero when any build or test failed; every suite runs all the same.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(nproc)
logs=$repo/build/test-all
failures=()
passed=0
failed=0

# Each step's heading carries the seconds since the start, so a log shows where the time went.
step() { printf '\n=== %s (at %d s)\n' "$*" "$SECONDS"; }

bash scripts/install-deps.sh || { echo "test-all: installing packages failed" >&2; exit 1; }
mkdir -p "$logs"

build() {
    step "build $1"
    if cmake --preset "$1" && cmake --build --preset "$1" --parallel "$jobs"; then
        return 0
    fi
    failures+=("build $1")
    return 1
}

# Runs ctest, keeps its summary's counts and remembers a failure.
run_ctest() {
    local name=$1
    shift
    step "ctest $name"
    "$@" 2>&1 | tee "$logs/$name.log"
    local status=${PIPESTATUS[0]}
    local summary
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name.log" | tail -1)
    if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    fi
    [ "$status" -eq 0 ] || failures+=("ctest $name")
}

step "format"
bash scripts/check-format.sh || failures+=("format (scripts/check-format.sh --fix formats the files)")

# The Windows executable must exist before the Linux build's Wine suites run.
build linux && linux_built=1 || linux_built=0
build windows && windows_built=1 || windows_built=0
build linux-asan && asan_built=1 || asan_built=0
build fuzz && fuzz_built=1 || fuzz_built=0

if [ "$linux_built" = 1 ]; then
    # The Linux and the Wine suites in one run, so that the long Wine suites go side by side with the rest.
    run_ctest linux-all ctest --preset linux-all --parallel "$jobs"
fi
if [ "$asan_built" = 1 ]; then
    run_ctest linux-asan ctest --preset linux-asan --parallel "$jobs" -L 'unit|gui'
fi
if [ "$windows_built" = 1 ]; then
    # The test commands carry Wine's prefix and home (in the build tree); Wine also wants an X server.
    run_ctest windows xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -noreset" \
        ctest --preset windows --parallel "$jobs"
fi
if [ "$fuzz_built" = 1 ]; then
    run_ctest fuzz ctest --preset fuzz --parallel "$jobs"
fi

step "summary"
if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failures[@]}"
fi
echo "tests: $passed passed, $failed failed"
[ ${#failures[@]} -eq 0 ]
