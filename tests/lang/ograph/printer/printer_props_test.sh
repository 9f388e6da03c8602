#!/usr/bin/env bash
# KWOgrPrinter properties and refusals against the stub CUPS clients:
# defaults (600 dpi), UNITS conversions, bad UNITS and PRINT_QUALITY values,
# GAMMA of another class, the ALL structure, and the methods paper cannot
# have (-895).
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/../../lib/lpstub.sh"
. "$(dirname "$0")/../primitives/refusal_table.sh"
export STUB_DEST=office STUB_MEDIA=a4
new="p = obj_new('KWOgrPrinter')"
out=$(session "$new" \
  "p->getproperty, print_quality=q, n_copies=c, units=u, landscape=l, dimensions=d, offsets=o, printer_name=n" \
  "print, 'defaults ' + strjoin(strtrim(string([q, c, u, l, d, o]), 2), ' ') + ' ' + n" \
  "p->setproperty, units=1 & p->getproperty, dimensions=d & print, 'inches ', d" \
  "p->setproperty, units=2 & p->getproperty, dimensions=d & print, 'cm ', d" \
  "p->setproperty, units=3 & p->getproperty, dimensions=d & print, 'normal ', d" \
  "p->setproperty, n_copies=3 & p->getproperty, n_copies=c & print, 'copies ', c" \
  "p->getproperty, all=a & print, 'tags ' + strjoin(tag_names(a), ' ')" \
  "print, 'allvals ', a.printer_name, ' ', a.n_copies, a.units" \
  "p->setproperty, print_quality=1, units=0 & p->getproperty, print_quality=q, dimensions=d, resolution=r, units=u" \
  "print, 'low ' + strjoin(strtrim(string([q, u, d, r * 1e4]), 2), ' ')")
same "$(grep '^%' <<<"$out" | grep -v 'Error initializing graphics device')" "" "no messages"
# 600 dots per inch on A4, the page size truncated to whole pixels.
expect "defaults" '^defaults 2\.0+ 1\.0+ 0\.0+ 0\.0+ 4960\.00 7015\.00 0\.0+ 0\.0+ office$' "$out"
expect "inches" '^inches +8\.26[0-9]* +11\.69[0-9]*$' "$out"
expect "centimetres" '^cm +20\.99[0-9]* +29\.69[0-9]*$' "$out"
expect "normalized" '^normal +1\.0+ +1\.0+$' "$out"
expect "copies" '^copies +3$' "$out"
expect "ALL tags" '^tags COLOR_MODEL COMPONENT_VERSION DIMENSIONS FONT_SCALE GAMMA GRAPHICS_TREE LANDSCAPE LINE_QUALITY NAME N_COLORS N_COPIES PALETTE PRINTER_NAME PRINT_QUALITY QUALITY RESOLUTION UNITS$' "$out"
expect "ALL values" '^allvals office +3 +3$' "$out"
# 300 dots per inch: half the pixels, resolution 2540 / 300 / 1000 cm.
expect "low quality" '^low 1\.0+ 0\.0+ 2480\.00+ 3507\.00+ 84\.666[0-9]* 84\.666[0-9]*$' "$out"

refusal_table "$new" \
  "p->setproperty, units=5|-107|units|0|Illegal keyword value for UNITS" \
  "p->setproperty, print_quality=7|-107|print_quality|0|Illegal keyword value for QUALITY" \
  "p->setproperty, gamma=obj_new('KWOgrModel')|-559|gamma|0|Argument GAMMA should be of class type KWOgrPalette"

out=$(session "$new" "p->erase" "p->getdeviceinfo, max_viewport_dimensions=m" "x = p->pickdata(obj_new('KWOgrView'), obj_new('KWOgrModel'), [0,0], d)" \
  "x = p->read()" "x = p->select(obj_new('KWOgrView'), [0,0])" "print, 'alive', 1 + 1")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
for m in Erase GetDeviceInfo PickData Read Select; do
  u=$(tr a-z A-Z <<<"$m")
  expect "$m refused" "% KWOGRPRINTER::$u: $m not allowed on KWOgrPrinter devices\\." "$flat"
done
same "$(grep -c 'Execution halted' <<<"$out")" 5 "every refusal raises"
expect "usable" '^alive +2$' "$out"
finish
