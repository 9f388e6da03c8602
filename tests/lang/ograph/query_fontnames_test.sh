#!/usr/bin/env bash
# GETFONTNAMES: the faces of a family (trailing blanks cut), one style, the
# two sources apart, the vector fonts with the distribution's fonts, a sorted
# list without repeats, and the empty string when no source is asked.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20,10])" \
  "print, 'arimo|', strjoin(b->GetFontNames('Arimo'), '|')" \
  "print, 'blanks|', strjoin(b->GetFontNames('Arimo   '), '|')" \
  "print, 'bold|', strjoin(b->GetFontNames('Arimo', STYLES='Bold'), '|')" \
  "print, 'system|', strjoin(b->GetFontNames('Arimo', KWO_FONTS=2), '|')" \
  "h = b->GetFontNames('hershey*', KWO_FONTS=1) & print, 'vector ', n_elements(h), ' ', h[0], ' ', h[-1]" \
  "h = b->GetFontNames('Hershey*', KWO_FONTS=2) & print, 'no vector |', h, '|'" \
  "h = b->GetFontNames('Hershey*', STYLES='Bold') & print, 'no styles ', total(strpos(h, 'Hershey') eq 0)" \
  "a = b->GetFontNames('*') & s = a[sort(a)] & print, 'sorted ', array_equal(a, s), total(a[1:*] eq a[0:-2]) eq 0, n_elements(a) gt 20" \
  "print, 'none |', b->GetFontNames('Arimo', KWO_FONTS=3), '| ', size(b->GetFontNames('Arimo', KWO_FONTS=3), /n_dimensions)" \
  "message, /reset & x = b->GetFontNames(5)" "print, 'code ', !error_state.code")
reject "no unexpected error" "^% .*(GETFONTNAMES: [^S]|Error initializing)" "$(grep -v 'String expression\|Error initializing' <<<"$out")"
expect "the four Arimo faces" "^arimo\|Arimo\|Arimo Bold\|Arimo Bold Italic\|Arimo Italic$" "$out"
expect "trailing blanks cut" "^blanks\|Arimo\|Arimo Bold\|Arimo Bold Italic\|Arimo Italic$" "$out"
expect "one style" "^bold\|Arimo Bold$" "$out"
expect "installed fonts alone" "^system\|Arimo\|Arimo Bold\|Arimo Bold Italic\|Arimo Italic$" "$out"
expect "the vector fonts with the distribution's" "^vector +18 Hershey\*10 Hershey\*9$" "$out"
expect "no vector fonts among the installed" "^no vector \|\|$" "$out"
expect "vector fonts have no styles" "^no styles +0.0+$" "$out"
expect "sorted, no repeats" "^sorted +1 +1 +1$" "$out"
expect "no source: the empty scalar" "^none \|\| +0$" "$out"
expect "the family must be a string" "^code +-192$" "$out"
finish
