#!/usr/bin/env bash
# The colour scheme at start-up: with KWO_THEME=1 the dark colours come from
# <dist>/resource/colors/darkmodecolors.txt; a damaged file there prints one
# warning naming the file and the line, and the session goes on with the
# built-in dark colours. The light scheme (0) and the desktop's (99, light
# without a display) do not read the file; the installed file is sound.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY KWO_THEME
# Without blanks and line ends: the message system wraps long messages,
# also inside a long file name.
bare() { tr -d ' \n' <<<"$1"; }
dist=$work/dist
mkdir -p "$dist/resource/colors"
colors=$dist/resource/colors/darkmodecolors.txt

# Damaged files: content, then the reason the warning gives.
while IFS='|' read -r content why; do
  printf "$content" >"$colors"
  out=$(KWO_DIR=$dist KWO_THEME=1 session "print, 'alive', 1 + 1")
  expect "session goes on [$content]" '^alive +2$' "$out"
  want="% Warning: the colour file $colors is damaged (line $why); the built-in dark colours are used."
  grep -F -q -- "$(bare "$want")" <<<"$(bare "$out")" || fail "warning [$content]: want [$want] in:"$'\n'"$out"
  same "$(grep -c '^% ' <<<"$out")" 1 "one message [$content]"
done <<'CASES'
COLOR_WINDOW=0x12\nCOLOR_MENU=0xQQ\n|2: the value of COLOR_MENU holds "Q", not a hexadecimal digit
# comment\r\n\r\nCOLOR_WINDOW=0x\r\n|3: the value of COLOR_WINDOW is not 1 to 6 hexadecimal digits
COLOR_BTNFACE=0x1000000|1: the value of COLOR_BTNFACE is not 1 to 6 hexadecimal digits
COLOR_WINDOW=0x10\n\0\n|2: it holds a NUL byte
CASES

# Lines the reader passes over are no damage.
printf 'COLOR_3DFACE=0x102030\nCOLOR_WINDOW =0x1\nCOLOR_NOSUCH=0xZZ\nCOLOR_MENU=123\n/ note\nCOLOR_WINDOW=0X2D2D2D\n' >"$colors"
out=$(KWO_DIR=$dist KWO_THEME=1 session "print, 'alive'")
same "$out" "alive" "odd lines pass"

# Light and desktop schemes never read the file (the desktop's is light
# without a display); nor does dark without one.
printf 'COLOR_MENU=0xQQ\n' >"$colors"
for theme in 0 99; do
  out=$(KWO_DIR=$dist KWO_THEME=$theme session "print, 'alive'")
  same "$out" "alive" "theme $theme reads no file"
done
rm "$colors"
out=$(KWO_DIR=$dist KWO_THEME=1 session "print, 'alive'")
same "$out" "alive" "no colour file: light, no message"

# The installed colour file.
out=$(KWO_THEME=1 session "print, 'alive'")
same "$out" "alive" "the installed file is sound"
finish
