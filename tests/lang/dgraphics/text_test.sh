#!/usr/bin/env bash
# Messages of the vector-text commands, printed while the statement goes on:
# too many saves, restore without save, !Z errors, a missing font (reported
# once, then font 3), a font number out of range, and a font file that is
# missing or damaged (a clear error, the session goes on).
. "$(dirname "$0")/../lib/testlib.sh"
z="set_plot, 'z'"
# Long messages are wrapped: join the lines for the file checks.
flat() { tr '\n' ' ' | tr -s ' '; }
nine=$(printf '!S%.0s' 1 2 3 4 5 6 7 8 9)
eight=$(printf '!S%.0s' 1 2 3 4 5 6 7 8)

out=$(session "$z" "xyouts, 10, 10, '${eight}a', /device" "xyouts, 10, 10, '${nine}a', /device" \
  "xyouts, 10, 10, 'a!Rb', /device" "print, 'GO ON'" exit)
expect "nine saves" '^% XYOUTS: Error using Hershey characters: Too many saves\.$' "$out"
same "$(grep -c 'Too many saves' <<<"$out")" 1 "eight saves are fine"
expect "restore" '^% XYOUTS: Error using Hershey characters: Restore without save\.$' "$out"
expect "session goes on" '^GO ON$' "$out"

out=$(session "$z" "xyouts, 10, 10, '!Z3b1', /device" "xyouts, 10, 10, '!Z(123456789)', /device" \
  "xyouts, 10, 10, '!Z(12345678)', /device" exit)
expect "parentheses" '^% XYOUTS: Error using Hershey characters: Parentheses required for !Z\.$' "$out"
expect "too large" '^% XYOUTS: Error using Hershey characters: !Z hexadecimal value too large\.$' "$out"
same "$(grep -c '^%' <<<"$out")" 2 "eight hex digits are fine"

out=$(session "$z" "xyouts, 10, 10, '!19a', /device, width = w1" "xyouts, 10, 10, '!19a', /device, width = w2" \
  "xyouts, 10, 10, '!3a', /device, width = w3" "print, 'SAME', w1 eq w3, w2 eq w3" \
  "xyouts, 10, 10, 'a!1b', /device" exit)
same "$(grep -c 'No such font: 19' <<<"$out")" 1 "missing font reported once"
expect "missing font message" '^% XYOUTS: No such font: 19$' "$out"
expect "font 3 instead" '^SAME +1 +1$' "$out"
expect "font out of range" '^% Invalid graphtext command: \.\.\.!1b$' "$out"

# The Z device's TrueType font appears in HELP, /DEVICE.
out=$(session "$z" "device, set_font = 'Times', /tt_font" 'help, /device' exit)
expect "help font" $'^\tCurrent TrueType Font: Times$' "$out"

# A missing font file, and damaged ones: clear errors, nothing read out of bounds.
fonts=$(cd "$(dirname "$KWO")/.." && pwd)/resource/fonts
inst="$work/inst"
mkdir -p "$inst/resource/fonts" "$inst/bin"
out=$(KWO_DIR="$inst" session "$z" "xyouts, 10, 10, 'a', /device" "print, 'GO ON'" exit)
expect "no font file" "% XYOUTS: Error using Hershey characters: unable to open the font file .*hersh1\.chr\." "$(flat <<<"$out")"
expect "session goes on" '^GO ON$' "$out"
head -c 100 "$fonts/hersh1.chr" >"$inst/resource/fonts/hersh1.chr"
out=$(KWO_DIR="$inst" session "$z" "xyouts, 10, 10, 'a', /device" exit)
expect "short file" 'is damaged \(short directory\)\.' "$(flat <<<"$out")"
head -c 1000 "$fonts/hersh1.chr" >"$inst/resource/fonts/hersh1.chr"
out=$(KWO_DIR="$inst" session "$z" "xyouts, 10, 10, 'a', /device" exit)
expect "cut file" 'is damaged \(stroke data outside the file\)\.' "$(flat <<<"$out")"
finish
