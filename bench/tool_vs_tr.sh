#!/usr/bin/env bash
# Times tarvil-cipher beside `tr` shifting Latin letters by one, on the same
# 200 MB mixed Russian and Latin file written to /dev/null; best of three runs each.
# Usage: bench/tool_vs_tr.sh [build/bin/tarvil-cipher]
set -euo pipefail
tool=${1:-build/bin/tarvil-cipher}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/text" <<'PY'
import random, sys
random.seed(1)
words = [b'\xcf\xf0\xe8\xe2\xe5\xf2', b'the', b'quick', b'Brown', b'2026', b'\xec\xe8\xf0,', b'\r\n', b'fox.']
out = bytearray()
while len(out) < 200_000_000:
    out += random.choice(words) + b' '
open(sys.argv[1], 'wb').write(out[:200_000_000])
PY
printf '\001' > "$work/key"

best() {
  local best=999999 start end elapsed
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    elapsed=$(( (end - start) / 1000000 ))
    (( elapsed < best )) && best=$elapsed
  done
  echo "$best"
}

tr_ms=$(best sh -c "tr 'a-zA-Z' 'b-zaB-ZA' < '$work/text'")
tool_ms=$(best "$tool" --key-file "$work/key" "$work/text" /dev/null)
awk -v tr="$tr_ms" -v tool="$tool_ms" 'BEGIN {
  printf "%-14s %6d ms %8.0f MB/s\n", "tr", tr, 200000 / tr
  printf "%-14s %6d ms %8.0f MB/s\n", "tarvil-cipher", tool, 200000 / tool
  printf "tarvil-cipher is %.2f times as fast as tr\n", tr / tool
}'
