#!/usr/bin/env bash
# The window device's printed messages and its HELP lines, with no display:
# the note for a display that cannot be opened, the write-mask refusal for
# functions 2, 6, 8, 9 and 14 (drawing unmasked), BYPASS_TRANSLATION, the
# HELP,/DEVICE listing with the window table, and PRINT_FILE without a
# printer.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY LPDEST PRINTER
mkdir -p "$work/bin"
# No printer: lpstat knows no default destination.
printf '#!/bin/sh\necho "no system default destination"\nexit 1\n' >"$work/bin/lpstat"
chmod +x "$work/bin/lpstat"
export PATH="$work/bin:$PATH"

for f in 2 6 8 9 14; do
  out=$(session "window, 0, xsize = 8, ysize = 8" "erase, color = '5AC33C'x" \
    "device, set_write_mask = '00FF00'x, set_graphics_function = $f" \
    "plots, [1, 1], [1, 1], /device, color = 'A5F00F'x" \
    "device, set_graphics_function = 3, set_write_mask = 'FFFFFF'x" \
    "p = long((tvrd(1, 1, 1, 1, true = 1))[*]) & print, p[0] + ishft(p[1], 8) + ishft(p[2], 16), format = '(Z6.6)'")
  expect "refusal $f" '^% PLOTS: Write-masking unavailable for this operation\.$' "$out"
  d=$((0x5AC33C)); s=$((0xA5F00F))
  case $f in
    2) want=$(( s & ~d )) ;; 6) want=$(( s ^ d )) ;; 8) want=$(( ~(s | d) )) ;;
    9) want=$(( ~s ^ d )) ;; 14) want=$(( ~(s & d) )) ;;
  esac
  expect "unmasked $f" "^$(printf '%06X' $(( want & 0xFFFFFF )))\$" "$out"
done

# A display that cannot be opened: the windows live in memory and the
# session says so once, as an informational message (no error state).
n=4000
while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
out=$(DISPLAY=:$n session "window, 0, xsize = 20, ysize = 10" "window, 1" "plots, [0, 5], [0, 0], /device" \
  "print, 'state', !d.window, !d.x_size, !error_state.code, tvrd(0, 0, 1, 1)")
expect "memory note" "^% Unable to open display :$n: windows are kept in memory\.\$" "$out"
same "$(grep -c '^% ' <<<"$out")" 1 "one note, no other message"
expect "windows in memory" '^state +1 +960 +0 +255$' "$out"

out=$(session "device, /bypass_translation")
expect bypass '^% DEVICE: Bypassing translation vector not supported\.$' "$out"

out=$(session "window, 0, xsize = 100, ysize = 50, retain = 2" "window, 3, /pixmap, xsize = 7, ysize = 9" \
  "device, set_graphics_function = 6" "help, /device")
want='Current graphics device: WIN
    Screen Resolution: 1920x1080
    Simultaneously displayable colors: 16777216
    Number of allowed color values: 16777216
    System colors reserved by Windows: 0
    KWO Color Table Entries: 256
    NOTE: this is a TrueColor device
    Using Decomposed color
    Graphics Function: 6 (xor)
    Current Font: DEJAVU SANS MONO,	Current TrueType Font: <default>
    Default Backing Store: None.
    Window Status:  (ID: Type(x, y, backing store))
         0: Window ( 100,  50,          Pixmap)
         3: Pixmap (   7,   9,            None)'
same "$(grep -v '^Available Graphics Devices' <<<"$out")" "$want" "HELP listing"

out=$(session "device, print_file = 'x.ps'")
expect "no printer" '^% DEVICE: No printer currently connected\.$' "$out"

# With a destination the file goes unchanged to lp, after "--".
printf '#!/bin/sh\necho "$@" > "$HOME/lp.args"\n[ -z "$LP_FAIL" ] || { echo "lp: Error - no such file" >&2; exit 1; }\n' >"$work/bin/lp"
chmod +x "$work/bin/lp"
echo '%!PS' >"$HOME/x ps"
out=$(LPDEST=office session "cd, '$HOME'" "device, print_file = 'x ps'" "print, 'sent'")
expect "sent" '^sent$' "$out"
same "$(cat "$HOME/lp.args")" "-d office -t x ps -- x ps" "lp arguments"
out=$(LPDEST=office LP_FAIL=1 session "cd, '$HOME'" "device, print_file = 'x ps'")
expect "lp failure" '^% lp: Error - no such file$' "$out"
finish
