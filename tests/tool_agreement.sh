#!/usr/bin/env bash
# Two builds of tarvil-cipher must give the same bytes: this machine's own and
# one for another processor run under its emulator. Random texts and keys in
# both encodings, both ways, at sizes on and around the tool's 256 KiB pieces
# (so characters and key positions cross them), and the same refusal of a
# text that is not valid UTF-8.
# Usage: tool_agreement.sh REFERENCE_TOOL TOOL [SEED]
set -euo pipefail
reference=$1 tool=$2 seed=${3:-$RANDOM}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "seed $seed (tool_agreement.sh REFERENCE TOOL $seed repeats this run)"

# Random bytes or characters from a seeded generator (perl is in every Debian).
# Windows-1251: any byte. UTF-8: ASCII, Latin and Russian letters mostly, with
# Ё, dashes, ellipses, «», №, accented and Greek letters, Chinese and emoji
# among them; and on each piece boundary a character of two, three or four
# bytes that the boundary splits.
random_text() { # SEED SIZE ENCODING PIECE
  perl -e '
    my ($seed, $size, $encoding, $piece) = @ARGV;
    srand($seed * 2);
    binmode STDOUT;
    if ($encoding eq "windows-1251") {
      print pack("C*", map { int rand 256 } 1 .. $size);
      exit;
    }
    my @rare = (0x401, 0x451, 0x2014, 0x2026, 0xAB, 0xBB, 0x2116, 0xE9, 0x3B1, 0x4E2D, 0x1F600, 0x0D, 0x0A);
    my @split = ("\xD0\x96", "\xE2\x80\x94", "\xF0\x9F\x98\x80"); # Ж, an em dash, an emoji
    my ($text, $boundary) = ("", $piece);
    while (length($text) < $size) { # bytes: whole characters up to the size or just past it
      my $split = $split[($boundary / $piece) % 3];
      my $start = $boundary - 1 - int rand(length($split) - 1); # the boundary falls inside it
      if ($boundary < $size && length($text) >= $start - 4) {
        $text .= chr(0x61 + int rand 26) while length($text) < $start;
        $text .= $split;
        $boundary += $piece;
        next;
      }
      my $pick = rand;
      my $character = chr($pick < 0.45 ? 0x20 + int rand 95
                        : $pick < 0.85 ? 0x410 + int rand 64
                        : $rare[int rand @rare]);
      utf8::encode($character);
      $text .= $character;
    }
    print $text;
  ' "$@"
}

# A key of 1 to 40 characters: any bytes but a line break, or Latin and
# Russian letters with digits in UTF-8.
random_key() { # SEED ENCODING
  perl -e '
    my ($seed, $encoding) = @ARGV;
    srand($seed * 2 + 1);
    binmode STDOUT;
    my $length = 1 + int rand 40;
    if ($encoding eq "windows-1251") {
      print pack("C*", map { my $b; do { $b = int rand 256 } while $b == 10; $b } 1 .. $length);
      exit;
    }
    my @letters = ((0x30 .. 0x39), (0x41 .. 0x5A), (0x61 .. 0x7A), (0x410 .. 0x44F));
    my $key = join "", map { chr $letters[int rand @letters] } 1 .. $length;
    utf8::encode($key);
    print $key;
  ' "$@"
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs both tools with the arguments given on the file given, and compares
# their exit codes, their output and what they said.
compare() { # EXPECTED_EXIT_CODE INPUT ARGUMENT...
  local expected=$1 input=$2 name
  shift 2
  for name in reference tool; do
    set +e
    "${!name}" "$@" < "$input" > "$work/$name.out" 2> "$work/$name.err"
    echo $? > "$work/$name.code"
    set -e
  done
  for name in code out err; do
    cmp -s "$work/reference.$name" "$work/tool.$name" || { fail "$* on $(stat -c %s "$input") bytes: the ${name}s differ"; return; }
  done
  [ "$(cat "$work/tool.code")" -eq "$expected" ] || fail "$*: exit code $(cat "$work/tool.code"): $(cat "$work/tool.err")"
}

piece=$((256 * 1024))
runs=0
for encoding in windows-1251 utf-8; do
  for size in 0 1 1000 $((piece - 1)) $piece $((piece + 1)) $((3 * piece + seed % 9973)); do
    runs=$((runs + 1))
    random_text $((seed + runs)) "$size" "$encoding" "$piece" > "$work/text"
    random_key $((seed + runs)) "$encoding" > "$work/key"
    compare 0 "$work/text" --encoding "$encoding" --key-file "$work/key"
    cp "$work/reference.out" "$work/encrypted"
    compare 0 "$work/encrypted" --decrypt --encoding "$encoding" --key-file "$work/key"
    cmp -s "$work/tool.out" "$work/text" || fail "$encoding, $size bytes: decrypting does not give the text back"
  done
done

# A byte that is not UTF-8 past the first piece: both refuse it at the same offset.
random_text $((seed + 1000)) $((2 * piece)) utf-8 "$piece" > "$work/text"
printf '\377' | dd of="$work/text" bs=1 seek=$((piece + seed % 1000)) conv=notrunc status=none
compare 1 "$work/text" --encoding utf-8 --key-file "$work/key"
grep -q 'invalid UTF-8 at byte offset' "$work/tool.err" || fail "no refusal of invalid UTF-8: $(cat "$work/tool.err")"

[ $failures -eq 0 ] && echo "the two tools agree on $((runs * 2 + 1)) runs"
exit $((failures > 0))
