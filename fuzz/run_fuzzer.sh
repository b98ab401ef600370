#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer> <corpus-dir> <assets-dir> <seconds>
set -euo pipefail
fuzzer=$1 corpus=$2 assets=$3 seconds=$4
mkdir -p "$corpus"
cp -n "$assets/title.jpg" "$assets/scanlines.png" "$corpus/" 2>/dev/null || true
# Small seeds too, so mutations reach the headers quickly.
head -c 2000 "$assets/title.jpg" > "$corpus/title-head.jpg"
head -c 200 "$assets/scanlines.png" > "$corpus/scanlines-head.png"
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=400000 -print_final_stats=1 "$corpus"
