#!/usr/bin/env bash
# The XML module beside Python: DOM LOAD of a generated document (about
# 100 MB, 3.7 million elements with attributes and text) against lxml's
# etree.parse and ElementTree's parse, and SAX PARSEFILE with only
# STARTELEMENT overridden (counting elements) against xml.sax with a counting
# handler. Best of three; kwo times come from SYSTIME inside the interpreter.
# Usage: bench/xml_bench.sh [path/to/kwo [megabytes]]
mb=${2:-100}
prefix=xml
. "$(dirname "$0")/lib.sh" "${1:-}"

$py - "$tmp/doc.xml" "$mb" <<'PY'
import random, sys
random.seed(1)
size = int(sys.argv[2]) * 1048576
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n')
    n, i = 0, 0
    while n < size:
        rec = ('<item id="%d" kind="k%d"><name>item %d</name><price cur="EUR">%.2f</price>'
               '<tags><t>a%d</t><t>b</t></tags></item>\n') % (i, i % 7, i, random.random() * 100, i % 13)
        f.write(rec)
        n += len(rec)
        i += 1
    f.write('</catalog>\n')
PY

cat >"$tmp/xmlbench_count__define.pro" <<'EOF2'
pro xmlbench_count::startelement, uri, local, qname, names, values
  self.n = self.n + 1
end
function xmlbench_count::count
  return, self.n
end
pro xmlbench_count__define
  void = {xmlbench_count, inherits kwoffxmlsax, n: 0LL}
end
EOF2

kd=(); ks=(); ld=(); ed=(); ps=()
for _ in $(seq $tries); do
  out=$(KWO_PATH="$tmp:<KWO_DEFAULT>" "$kwo" -quiet -e "!quiet = 1 & t0 = systime(1) & d = obj_new('KWOFFXMLDOMDOCUMENT', filename = '$tmp/doc.xml', validation_mode = 0) & t1 = systime(1) & obj_destroy, d & o = obj_new('xmlbench_count', validation_mode = 0) & t2 = systime(1) & o->parsefile, '$tmp/doc.xml' & t3 = systime(1) & print, t1 - t0, t3 - t2, o->count(), format = '(2F12.6, I12)'" 2>&1)
  read -r a b n <<<"$out"
  kd+=("$a"); ks+=("$b")
  read -r l e s pn <<<"$($py - "$tmp/doc.xml" <<'PY'
import sys, time, xml.sax
import xml.etree.ElementTree as ET
from lxml import etree
f = sys.argv[1]
t0 = time.perf_counter(); etree.parse(f); t1 = time.perf_counter()
ET.parse(f); t2 = time.perf_counter()
class Count(xml.sax.ContentHandler):
    n = 0
    def startElement(self, name, attrs):
        self.n += 1
h = Count()
t3 = time.perf_counter(); xml.sax.parse(f, h); t4 = time.perf_counter()
print(t1 - t0, t2 - t1, t4 - t3, h.n)
PY
)"
  ld+=("$l"); ed+=("$e"); ps+=("$s")
  [ "$n" = "$pn" ] || { echo "element counts differ: kwo $n, xml.sax $pn" >&2; exit 1; }
done
a=$(min "${kd[@]}"); b=$(min "${ld[@]}"); c=$(min "${ed[@]}"); d=$(min "${ks[@]}"); e=$(min "${ps[@]}")
printf '%-44s %9s %9s %9s\n' "$mb MB, $n elements (seconds)" kwo reference "ref/kwo"
printf '%-44s %9.3f %9.3f %9.2f\n' "  DOM LOAD / lxml etree.parse" "$a" "$b" "$(calc "$b / $a")"
printf '%-44s %9.3f %9.3f %9.2f\n' "  DOM LOAD / ElementTree.parse" "$a" "$c" "$(calc "$c / $a")"
printf '%-44s %9.3f %9.3f %9.2f\n' "  SAX PARSEFILE / xml.sax (STARTELEMENT)" "$d" "$e" "$(calc "$e / $d")"
