#!/usr/bin/env bash
# The long capture's tick at 1920 x 1000 on a private Xvfb showing the realistic desktop: one whole tick
# (grab, stillness, overlap, join, preview), the grab and the preview alone, the stitching alone and the
# overlap search on content from easy to hardest. Target: under 20 ms a tick. Then the memory a run of
# twenty 4K frames holds (scroll_memory, built beside stitch_bench).
#
#   bench/stitch_bench.sh [stitch_bench] [-- benchmark options]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"
bench=${1:-$BENCH_DIR/../build/linux/bin/stitch_bench}
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
memory=$(dirname "$bench")/scroll_memory
require_tools Xvfb display import compare "$bench" "$memory"
trap stop_desktop EXIT
show_desktop_at 1920x1080
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
echo
"$memory"
