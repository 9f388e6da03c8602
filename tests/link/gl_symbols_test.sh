#!/bin/sh
# libkwo reaches OpenGL and OSMesa only through the renderer's entry-point
# table: it must import no gl* or OSMesa* symbol (GLU is opened on its first
# call, through trampolines inside the library).
# Usage: gl_symbols_test.sh path/to/libkwo.so
lib=${1:?usage: gl_symbols_test.sh libkwo.so}
[ -f "$lib" ] || { echo "FAIL: no library at $lib"; exit 1; }
undef=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//') || { echo "FAIL: nm failed"; exit 1; }
# The list is read right: the glyph outlines' FreeType imports are in it.
echo "$undef" | grep -q '^FT_New_Face$' || { echo "FAIL: FT_New_Face not among the imports: nm output not understood"; exit 1; }
bad=$(echo "$undef" | grep -E '^(gl[A-Z_]|OSMesa)' | sort -u)
if [ -n "$bad" ]; then
  echo "FAIL: libkwo imports OpenGL or OSMesa symbols directly:"
  echo "$bad"
  exit 1
fi
echo "1 passed, 0 failed"
