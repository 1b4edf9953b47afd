#!/usr/bin/env bash
# Re-records the program fixtures of this folder (vttest screens, ls, vim, dialog, top) on a 24 x 80
# pseudo-terminal with TERM=vt100. Run by hand, never by the tests: the results depend on the installed
# programs' versions (see README.md), and top's numbers change from run to run.
#
#   tests/terminal/data/vt/record.sh BUILD_DIR     (BUILD_DIR holds tools/vtrecord/vtrecord)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: record.sh BUILD_DIR}
rec=$(cd "$build" && pwd)/tools/vtrecord/vtrecord
[ -x "$rec" ] || { echo "record.sh: $rec is missing (build the vtrecord target)" >&2; exit 1; }
for p in vttest vim dialog top ls; do
  command -v "$p" >/dev/null || { echo "record.sh: $p is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$here

run() {  # run SCRIPT PROGRAM ARGS...: record in $work with HOME there
  local script=$1
  shift
  (cd "$work/cwd" && HOME=$work/home "$rec" --rows 24 --cols 80 --term vt100 --script "$script" -- "$@")
}
mkdir -p "$work/cwd" "$work/home"

# vttest: one file per screen, each ending where the screen waits for Return. The 132-column passes
# are dropped: the reference (libvterm) has no 132-column mode.
{
  echo "until Enter choice number"
  echo "save $out/vttest_0_menu.bin"
  echo 'send 1\r'
  for s in "save $out/vttest_1_1_box.bin" drop "save $out/vttest_1_3_autowrap.bin" drop \
           "save $out/vttest_1_5_controls_in_esc.bin" "save $out/vttest_1_6_leading_zeros.bin"; do
    echo "until Push <RETURN>"; echo "$s"; echo 'send \r'
  done
  echo "until Enter choice number"; echo drop; echo 'send 2\r'
  for s in "save $out/vttest_2_01_wrap.bin" "save $out/vttest_2_02_tabs.bin" drop \
           "save $out/vttest_2_04_80col_light.bin" drop "save $out/vttest_2_06_80col_dark.bin" \
           "save $out/vttest_2_07_soft_scroll_region.bin" "save $out/vttest_2_08_soft_scroll_full.bin" \
           "save $out/vttest_2_09_jump_scroll_region.bin" "save $out/vttest_2_10_jump_scroll_full.bin" \
           "save $out/vttest_2_11_origin_region.bin" "save $out/vttest_2_12_origin_full.bin" \
           "save $out/vttest_2_13_sgr_dark.bin" "save $work/sgr_light_tail.bin" \
           "save $out/vttest_2_15_save_restore.bin"; do
    echo "until Push <RETURN>"; echo "$s"; echo 'send \r'
  done
  echo "until Enter choice number"; echo drop; echo 'send 3\r'
  echo "until Push <RETURN>"; echo "save $out/vttest_3_charsets.bin"; echo 'send \r'
  echo "until Enter choice number"; echo drop; echo 'send 0\r'
  echo exit; echo drop
} > "$work/vttest.rec"
run "$work/vttest.rec" /usr/bin/vttest
# The light-background screen only redraws the last row of the dark one: keep them together.
cat "$out/vttest_2_13_sgr_dark.bin" "$work/sgr_light_tail.bin" > "$out/vttest_2_14_sgr_light.bin"

# ls of a folder with Japanese names, fixed times, long and column listings.
d=$work/cwd/lsdir
mkdir -p "$d/データ"
printf 'こんにちは\n' > "$d/日本語ファイル.txt"
printf 'report\n' > "$d/報告書_2024年.txt"
printf '#!/bin/sh\necho 実行\n' > "$d/実行.sh"
chmod 755 "$d/実行.sh"
: > "$d/ﾊﾝｶｸｶﾅ.txt"
: > "$d/mixed名前 with space.txt"
ln -s 日本語ファイル.txt "$d/リンク"
head -c 1234 /dev/zero | tr '\0' x > "$d/大きい.bin"
touch -h -d '2024-04-01 09:30:00 UTC' "$d"/* "$d"
printf 'exit\nsave %s\n' "$out/ls_color_japanese.bin" > "$work/ls.rec"
(cd "$d" && HOME=$work/home "$rec" --rows 24 --cols 80 --term vt100 --script "$work/ls.rec" -- /bin/sh -c \
  'ls --color=always -l --time-style=long-iso; ls --color=always -C')

# vim on a small Japanese file: open, move, change, insert wide characters, delete a line, write, quit.
printf '# 設定メモ\n\n接続先: 港町通信室\n速度: 9600 bps\n漢字コード: Shift_JIS\n\n1. 電源を入れる\n2. モデムを確認する\n3. 相手を呼び出す\n' \
  > "$work/cwd/memo.txt"
cat > "$work/vim.rec" <<REC
until memo.txt
save $work/vim_open.bin
send 5G
quiet 300
send f_b
quiet 300
send cwEUC-JP\e
quiet 500
send 3G
quiet 300
send \$x
quiet 300
send a（本局）\e
quiet 500
send G
quiet 300
send o4. 切断する\e
quiet 500
send 2G
quiet 300
send dd
quiet 300
send gg
quiet 300
save $work/vim_edit.bin
send :wq\r
exit
save $work/vim_quit.bin
REC
run "$work/vim.rec" /usr/bin/vim -u NONE -U NONE -i NONE -N -n --noplugin \
  --cmd 'set ttimeout ttimeoutlen=10 ruler showmode' memo.txt
cp "$work/vim_open.bin" "$out/vim_open.bin"
cat "$work/vim_open.bin" "$work/vim_edit.bin" > "$out/vim_edit.bin"
cat "$work/vim_open.bin" "$work/vim_edit.bin" "$work/vim_quit.bin" > "$out/vim_session.bin"

# dialog: a message box and a menu moved down two items (ncurses draws the lines through SO and G1).
cat > "$work/dialog1.rec" <<REC
until 了解
quiet 500
save $out/dialog_msgbox.bin
send \r
exit
drop
REC
run "$work/dialog1.rec" /usr/bin/dialog --title "接続の確認" --ok-label "了解" \
  --msgbox "港町通信室へ接続しました。\n速度は 9600 bps、漢字コードは Shift_JIS です。" 9 50
cat > "$work/dialog2.rec" <<REC
until 漁協
quiet 500
send \eOB
quiet 400
send \eOB
quiet 400
save $out/dialog_menu.bin
send \r
exit
drop
REC
run "$work/dialog2.rec" /usr/bin/dialog --title "接続先" --menu "接続先を選んでください。" 14 50 4 \
  1 "港町通信室" 2 "島の役場" 3 "気象台（予報課）" 4 "漁協"

# top, one screen, showing only itself (no other process names leave this machine).
printf 'quiet 1500\nsave %s\nsend q\nexit\ndrop\n' "$out/top_one_screen.bin" > "$work/top.rec"
run "$work/top.rec" /bin/sh -c 'exec top -n 1 -p $$'
echo "record.sh: done; now run make_expected.sh"
