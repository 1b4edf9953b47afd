#!/usr/bin/env bash
# Makes the reference screens expected/*.txt from the fixtures listed in fixtures.tsv with vtermreplay
# (libvterm). Rows that name the same expected screen must all give it, so a disagreement between two
# codes of one text is reported rather than overwritten. Deterministic; run by hand after a change to
# a fixture:   tests/terminal/data/vt/make_expected.sh BUILD_DIR   (BUILD_DIR holds tools/vtermreplay)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make_expected.sh BUILD_DIR}
replay=$(cd "$build" && pwd)/tools/vtermreplay/vtermreplay
[ -x "$replay" ] || { echo "make_expected.sh: $replay is missing (build the vtermreplay target)" >&2; exit 1; }
cd "$here"

# Our emulator's kanji rule for text fixtures: a JIS or EUC pair becomes Shift-JIS by the standard
# arithmetic (high bits ignored), an EUC single shift 2 leaves the next byte single, ESC $ B, ESC $ @
# and ESC K start kanji, ESC ( x and ESC H end it; the Shift-JIS result is then read as CP932.
rule() {
  perl -0777 -e '
    my $mode = shift; local $/; binmode STDIN; binmode STDOUT; my $in = <STDIN>; my $out = "";
    sub j2s { my ($a, $b) = map { $_ & 0x7F } @_;
      my $s1 = (($a - 0x21) >> 1) + 0x81; $s1 += 0x40 if $s1 > 0x9F;
      my $s2 = ($a & 1) ? $b + 0x1F + ($b >= 0x60 ? 1 : 0) : $b + 0x7E;
      return chr($s1) . chr($s2); }
    my $kanji = 0;
    for (my $i = 0; $i < length $in; $i++) {
      my $c = ord substr($in, $i, 1);
      if ($mode eq "jis" && $c == 0x1B) {
        my $next = substr($in, $i + 1, 2);
        if ($next =~ /^\$[B\@]/) { $kanji = 1; $i += 2; next; }
        if ($next =~ /^K/) { $kanji = 1; $i += 1; next; }
        if ($next =~ /^\(./s) { $kanji = 0; $i += 2; next; }
        if ($next =~ /^H/) { $kanji = 0; $i += 1; next; }
      }
      if ($mode eq "jis" && $kanji && $c >= 0x21 && $c <= 0x7E && $i + 1 < length $in) {
        $out .= j2s($c, ord substr($in, ++$i, 1)); next; }
      if ($mode eq "euc" && $c == 0x8E) { $out .= substr($in, ++$i, 1); next; }
      if ($mode eq "euc" && $c >= 0xA1 && $c <= 0xFE && $i + 1 < length $in) {
        $out .= j2s($c, ord substr($in, ++$i, 1)); next; }
      $out .= chr $c;
    }
    print $out;' "$1" | iconv -f CP932 -t UTF-8
}

to_utf8() {  # to_utf8 REFERENCE FILE
  case $1 in
    utf8) cat "$2" ;;
    iconv:*) iconv -f "${1#iconv:}" -t UTF-8 "$2" ;;
    necjis) perl -0777 -pe 's/\eK/\e\$B/g; s/\eH/\e(B/g' "$2" | iconv -f ISO-2022-JP -t UTF-8 ;;
    rule:*) rule "${1#rule:}" < "$2" ;;
    *) echo "make_expected.sh: unknown reference '$1'" >&2; return 1 ;;
  esac
}

mkdir -p expected
declare -A made=()
status=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
while IFS=$'\t' read -r file emulation kanji rows cols reference expected; do
  [[ -z $file || $file == \#* || $reference == none ]] && continue
  to_utf8 "$reference" "$file" > "$tmp/input"
  if ! "$replay" --emulation "$emulation" --kanji utf8 --rows "$rows" --cols "$cols" "$tmp/input" \
      > "$tmp/screen" 2> "$tmp/answers"; then
    echo "make_expected.sh: vtermreplay failed on $file:" >&2
    cat "$tmp/answers" >&2
    exit 1
  fi
  # The answers to the host, when there are any, sit beside the screen (one line per answer, hex).
  answers=${expected%.txt}.answers
  if [[ -n ${made[$expected]:-} ]]; then
    if ! cmp -s "$tmp/screen" "$expected" || ! cmp -s "$tmp/answers" "${made[$expected]}"; then
      echo "make_expected.sh: $file ($reference) does not give $expected" >&2
      status=1
    fi
    continue
  fi
  cp "$tmp/screen" "$expected"
  rm -f "$answers"
  if [[ -s $tmp/answers ]]; then
    cp "$tmp/answers" "$answers"
    made[$expected]=$answers
  else
    made[$expected]=/dev/null
  fi
done < fixtures.tsv
echo "make_expected.sh: ${#made[@]} screens"
exit $status
