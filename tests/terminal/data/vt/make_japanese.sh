#!/usr/bin/env bash
# Makes the Japanese text fixtures from the two UTF-8 sources of this folder (jp_prose.utf8.txt, a
# made-up story; jp_traps.utf8.txt, the characters on which the converters disagree) with glibc iconv
# and nkf, and checks what README.md says about the two converters. Deterministic; run by hand.
set -euo pipefail
cd "$(dirname "$0")"
for p in iconv nkf perl cmp; do
  command -v "$p" >/dev/null || { echo "make_japanese.sh: $p is not installed" >&2; exit 1; }
done
fail() { echo "make_japanese.sh: $*" >&2; exit 1; }

# NEC JIS has no converter anywhere: ours turns the JIS X 0208 designations of ISO-2022-JP into the
# NEC kanji-in (ESC K) and the returns to single bytes into the NEC kanji-out (ESC H).
to_necjis() { perl -0777 -pe 's/\e\$[B\@]/\eK/g; s/\e\([BJ]/\eH/g'; }

# The story: every converter must agree on it, because it holds JIS X 0208 characters only.
src=jp_prose.utf8.txt
iconv -f UTF-8 -t CP932 "$src" > jp_prose.cp932.txt
iconv -f UTF-8 -t EUC-JP "$src" > jp_prose.eucjp.txt
iconv -f UTF-8 -t ISO-2022-JP "$src" > jp_prose.newjis.txt
nkf -W -j -i@ "$src" > jp_prose.oldjis.txt   # iconv cannot write ESC $ @
to_necjis < jp_prose.newjis.txt > jp_prose.necjis.txt

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
iconv -f UTF-8 -t SHIFT_JIS "$src" | cmp -s - jp_prose.cp932.txt || fail "SHIFT_JIS differs from CP932 on the story"
nkf -W -s "$src" | cmp -s - jp_prose.cp932.txt || fail "nkf -s differs from iconv CP932 on the story"
nkf -W -e "$src" | cmp -s - jp_prose.eucjp.txt || fail "nkf -e differs from iconv EUC-JP on the story"
nkf -W -j "$src" | cmp -s - jp_prose.newjis.txt || fail "nkf -j differs from iconv ISO-2022-JP on the story"
perl -0777 -pe 's/\e\$B/\e\$\@/g' jp_prose.newjis.txt | cmp -s - jp_prose.oldjis.txt ||
  fail "nkf -i@ does more than change the kanji-in escape"
for f in jp_prose.cp932.txt:CP932 jp_prose.eucjp.txt:EUC-JP jp_prose.newjis.txt:ISO-2022-JP \
         jp_prose.oldjis.txt:ISO-2022-JP; do
  iconv -f "${f#*:}" -t UTF-8 "${f%%:*}" | cmp -s - "$src" || fail "${f%%:*} does not decode back to the story"
done

# The traps: each converter's own answer, kept as it is (see README.md for what differs).
src=jp_traps.utf8.txt
iconv -f UTF-8 -t CP932 "$src" > jp_traps.cp932.txt
iconv -f UTF-8 -t EUC-JP-MS "$src" > jp_traps.eucjp-ms.txt
nkf -W -s "$src" > jp_traps.nkf-sjis.txt
nkf -W -e "$src" > jp_traps.nkf-euc.txt
nkf -W -j "$src" > jp_traps.nkf-jis.txt
nkf -W -j -x "$src" > jp_traps.nkf-jis-x.txt
to_necjis < jp_traps.nkf-jis.txt > jp_traps.nkf-necjis.txt
for enc in SHIFT_JIS EUC-JP ISO-2022-JP; do
  if iconv -f UTF-8 -t "$enc" "$src" > /dev/null 2>&1; then fail "iconv $enc now converts every trap"; fi
done
iconv -f CP932 -t UTF-8 jp_traps.cp932.txt | cmp -s - "$src" && fail "CP932 now round-trips every trap"

# CP932's duplicate codes: the NEC-selected IBM rows (ED, EE) and NEC row 13's copies of row 2 decode
# to the same characters as the IBM rows (FA-FC) and row 2, and come back as those.
printf 'NEC-selected IBM \xed\x40 \xee\xef / IBM \xfa\x5c \xfa\x40 / NEC \x87\x90 \x87\x9a / JIS \x81\xe0 \x81\xe6\r\n' \
  > jp_cp932_duplicates.bin
[ "$(iconv -f CP932 -t UTF-8 jp_cp932_duplicates.bin | iconv -f UTF-8 -t CP932 | od -An -tx1 | tr -d ' \n')" = \
  "$(printf 'NEC-selected IBM \xfa\x5c \xfa\x40 / IBM \xfa\x5c \xfa\x40 / NEC \x81\xe0 \x81\xe6 / JIS \x81\xe0 \x81\xe6\r\n' |
     od -An -tx1 | tr -d ' \n')" ] || fail "the CP932 duplicates no longer map as README.md says"

# Half-width katakana in EUC-JP (single shift 2), the one trap line that plain EUC-JP can hold.
grep 'ｱｲｳ' jp_traps.utf8.txt | iconv -f UTF-8 -t EUC-JP > jp_kana.eucjp.txt
# JIS Roman and JIS katakana designations: both end kanji on our terminal, which has no katakana set.
printf 'Roman \e(J\\ ~\e(B / ASCII \\ ~ / kana \e(I123\e(B / kanji \e$B4A;z\e(B\r\n' > jp_jis_designations.bin
iconv -f ISO-2022-JP -t UTF-8 jp_jis_designations.bin | grep -q 'Roman ¥ ‾ ' ||
  fail "iconv no longer reads ESC ( J as JIS Roman"

# ISO-2022-JP decoding: glibc passes the half-width katakana designation through, nkf converts it.
printf 'kana \e(I12\e(B end\r\n' > "$tmp/kana.jis"
iconv -f ISO-2022-JP -t UTF-8 "$tmp/kana.jis" | grep -q $'\e(I12' || fail "iconv no longer passes ESC ( I through"
echo "make_japanese.sh: done"
