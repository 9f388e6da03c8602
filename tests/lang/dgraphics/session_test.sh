#!/usr/bin/env bash
# The graphics session: HELP,/DEVICE, the preferred device at start-up and
# reset, .reset_session restoring the graphics defaults, the Z device's HELP
# lines, and a loadable driver found in the installation's drivers directory
# (and not in the working directory).
. "$(dirname "$0")/../lib/testlib.sh"
drv=$(cd "$(dirname "$KWO")/../test_drivers" 2>/dev/null && pwd)
[ -n "$drv" ] && [ -f "$drv/testdrv.so" ] || { echo "FAIL: test driver not built"; exit 1; }
unset KWO_DEVICE

out=$(session 'help, /device' "print, 'NAME=', !d.name, !d.n_colors" exit)
expect "device list" '^Available Graphics Devices: CGM HP METAFILE NULL PCL PS WIN Z$' "$out"
expect "WIN preferred" '^NAME=WIN +16777216$' "$out"

out=$(KWO_DEVICE=z session "print, 'NAME=', !d.name" exit)
expect "preference selects Z" '^NAME=Z$' "$out"
out=$(KWO_DEVICE=nosuch session "print, 'NAME=', !d.name" exit)
expect "unknown preference" 'Graphics device not available: nosuch\.' "$out"
expect "falls back to NULL" '^NAME=NULL$' "$out"

# .reset_session: every device back to its start, the defaults again.
out=$(session "set_plot, 'z'" 'device, set_resolution = [20, 10], set_pixel_depth = 24' \
  "!p.t[0] = 5 & !x.margin = [1, 1] & !p.font = 0 & !p.ticklen = 0.5 & !x.s = [3, 3]" \
  'tvlct, [1], [2], [3], 0' '.reset_session' "set_plot, 'z'" \
  "print, 'RES=', !d.x_size, !d.y_size, !d.n_colors" \
  "print, 'DEF=' + strjoin(strtrim(string([!p.t[0], !p.t[5], !p.t[1], !x.margin, !y.margin, !p.font, !p.ticklen, !x.s]), 2), ' ')" \
  'tvlct, r, g, b, /get' "print, 'MAP=', strjoin(strtrim(fix([r[0:1], g[0:1], b[0:1]]), 2), ' ')" 'help, /device' exit)
expect "Z reset" '^RES= +640 +480 +256$' "$out"
expect "defaults" '^DEF=1\.0+ 1\.0+ 0\.0+ 10\.0+ 3\.0+ 4\.0+ 2\.0+ -1\.0+ 0\.020+ 0\.0+ 1\.0+$' "$out"
expect "grey ramp" '^MAP=0 1 0 1 0 1$' "$out"
expect "Z help" $'^\tResolution: 640 x 480$' "$out"
expect "no buffers" $'^\tBuffers allocated: None \\(0 bytes\\)\\.\tZ Buffering: On\\.$' "$out"
expect "Z help font" $'^\tCurrent TrueType Font: <default>$' "$out"

out=$(session "set_plot, 'z'" 'device, set_resolution = [4, 3], set_pixel_depth = 24, decomposed = 0' \
  'erase' 'help, /device' exit)
expect "buffers" $'^\tBuffers allocated: \\(24-bit\\) Pixels and \\(16-bit\\) Z \\(60 total bytes\\)\\.\tZ Buffering: On\\.$' "$out"
expect "24-bit masks" $'^\tGraphics function: 3 \\(Copy\\), Write Mask: red: 255 \\(0xff\\) green: 255 \\(0xff\\) blue: 255 \\(0xff\\)\\.$' "$out"
expect "decomposed" $'^\tDecomposed: False\\.$' "$out"

# A loadable driver in <installation>/bin/bin.x86_64/drivers.
inst="$work/inst"
mkdir -p "$inst/bin/bin.x86_64/drivers"
cp "$drv/testdrv.so" "$inst/bin/bin.x86_64/drivers/"
: >"$inst/bin/bin.x86_64/drivers/noext"
# An object-graphics driver beside it is no device of SET_PLOT.
cp "$drv/testdrv.so" "$inst/bin/bin.x86_64/drivers/vrml_driver.so"
out=$(KWO_DIR="$inst" session 'help, /device' "set_plot, 'TestDrv'" \
  "print, 'D=', !d.name, !d.x_size, !p.color, !p.background" 'plots, [1, 5], [2, 7], /device, color = 3' \
  'erase' exit)
expect "driver listed" '^Available Graphics Devices: CGM HP METAFILE NULL PCL PS TESTDRV WIN Z$' "$out"
expect "driver selected" '^D=TESTDRV +100 +0 +15$' "$out"
expect "driver draws" '^TESTDRV line 1 2 5 7 color 3$' "$out"
expect "driver erases" '^TESTDRV erase 15$' "$out"

# The same library in the working directory is never loaded.
mkdir -p "$work/cwd"
cp "$drv/testdrv.so" "$work/cwd/"
out=$(cd "$work/cwd" && session "set_plot, 'testdrv'" "print, 'D=', !d.name" exit)
expect "not from the working directory" 'Graphics device not available: testdrv\.' "$out"
expect "device kept" '^D=WIN$' "$out"
finish
