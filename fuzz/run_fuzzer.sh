#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer> <corpus-dir> <assets-dir> <regressions-dir> <seconds> <seed>
#
# First every input that once went wrong is decoded again; then the fuzzer
# runs for a bounded time. No single allocation may exceed 512 MB: the
# largest picture the decoder accepts (8192 x 8192, four channels) needs
# 256 MB, so anything bigger is the decoder trusting a length it was told.
set -euo pipefail
fuzzer=$1 corpus=$2 assets=$3 regressions=$4 seconds=$5 seed=$6
limits=(-rss_limit_mb=2048 -malloc_limit_mb=512)

"$fuzzer" "${limits[@]}" "$regressions"/*

mkdir -p "$corpus"
cp -n "$assets/title.jpg" "$assets/scanlines.png" "$regressions"/* "$corpus/" 2>/dev/null || true
# Small seeds too, so mutations reach the headers quickly.
head -c 2000 "$assets/title.jpg" > "$corpus/title-head.jpg"
head -c 200 "$assets/scanlines.png" > "$corpus/scanlines-head.png"
exec "$fuzzer" -seed="$seed" -max_total_time="$seconds" "${limits[@]}" -max_len=400000 -print_final_stats=1 "$corpus"
