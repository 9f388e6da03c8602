# PREF_GET(/STRUCTURE) after a session reset: the description structure it
# built before the reset is still whole (it is kept for the process's life).
. "$(dirname "$0")/../lib/testlib.sh"

for reset in .reset_session .full_reset_session; do
  out=$(session "s = pref_get('KWO_THEME', /structure)" "$reset" \
    "s = pref_get('KWO_THEME', /structure)" "print, s.name, n_tags(s)" \
    "t = pref_get('KWO_MORE', /structure)" "print, t.name")
  expect "$reset" '^KWO_THEME +16$' "$out"
  expect "$reset" '^KWO_MORE$' "$out"
  reject "$reset" '^%|ERROR' "$out"
done
finish
