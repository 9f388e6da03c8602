#!/usr/bin/env bash
# The search paths at start-up: '+' entries of KWO_PATH become the
# directories that hold routine files (subdirectories first), <KWO_DEFAULT>
# names the installation's own directories, routines are found there, and
# the expansion fills the path cache (a file added later is seen only after
# PATH_CACHE, /CLEAR); module description files on the module path are read.
. "$(dirname "$0")/../lib/testlib.sh"
p=$work/p
d=$work/dist
mkdir -p "$p/a" "$p/data" "$p/CVS" "$d/lib/sub" "$d/lib/notes" "$d/examples" "$d/help"
printf 'function fa\n  return, 11\nend\n' >"$p/a/fa.pro"
printf 'function fb\n  return, 22\nend\n' >"$p/fb.pro"
printf 'function fc\n  return, 33\nend\n' >"$p/CVS/fc.pro"
echo x >"$p/data/d.txt"
printf 'function fd\n  return, 44\nend\n' >"$d/lib/sub/fd.pro"
echo x >"$d/lib/notes/n.txt"
printf 'pro ex\nend\n' >"$d/examples/ex.pro"

out=$(printf '%s\n' "print, '!PATH=' + !path, format = '(a)'" "print, 'FA', fa(), fb()" \
  "r = execute('x = fc()', 1, 1) & print, 'FC', r" \
  "openw, u, '$p/a/late.pro', /get_lun & printf, u, 'function late' & printf, u, 'return, 5' & printf, u, 'end' & free_lun, u" \
  "r = execute('x = late()', 1, 1) & print, 'LATE1', r" \
  "path_cache, /clear" "print, 'LATE2', late()" |
  KWO_PATH="+$p:$work/missing" KWO_DIR=/nonexistent timeout 60 "$KWO" -quiet 2>&1)
expect path "^!PATH=$p/a:$p:$work/missing\$" "$out"
expect found '^FA +11 +22$' "$out"
expect cvs-skipped '^FC +0$' "$out"
expect cache-first '^LATE1 +0$' "$out"
expect cache-cleared '^LATE2 +5$' "$out"

mkdir -p "$d/bin/bin.x86_64/mods"
echo 'MODULE NOTLOADED' >"$d/bin/bin.x86_64/mods/nl.dlm"
out=$(printf '%s\n' "print, '!PATH=' + !path, format = '(a)'" "print, 'FD', fd()" \
  "print, 'HELP=' + !help_path, format = '(a)'" \
  "print, 'EP=' + expand_path('<KWO_DEFAULT>'), format = '(a)'" \
  "print, 'EPD=' + expand_path('<kwo_default>', /dlm), format = '(a)'" \
  "print, 'EPH=' + expand_path('<KWO_DEFAULT_HELP>:<KWO_DEFAULT_DLM>', /help), format = '(a)'" \
  "print, 'DLM=' + !dlm_path, format = '(a)'" "help, /dlm" |
  KWO_DIR="$d" KWO_PATH='<KWO_DEFAULT>' timeout 60 "$KWO" -quiet 2>&1)
expect default-path "^!PATH=$d/lib/sub:$d/examples\$" "$out"
expect default-found '^FD +44$' "$out"
expect default-help "^HELP=$d/help:$d/help/online_help\$" "$out"
expect ep-default "^EP=$d/lib/sub:$d/examples\$" "$out"
expect ep-default-dlm "^EPD=$d/bin/bin.x86_64/mods\$" "$out"
expect dlm-path "^DLM=$d/bin/bin.x86_64/mods\$" "$out"
expect module-read '^\*\* NOTLOADED' "$out"
expect ep-default-help "^EPH=$d/help:$d/help/online_help\$" "$out"
finish
