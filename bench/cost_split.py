#!/usr/bin/env python3
# Splits the instructions per iteration of one benchmark row by where in the
# source they come from: the interpreter loop's entries by their label, other
# code by the function it is written in, or with --files by source file
# (inlined code counts where it is written). The run with one iteration is
# subtracted from the long one, as bench/decoded_callgrind.sh does.
# Usage: cost_split.py [--files] long.cg short.cg iterations [rows]
import collections, os, re, subprocess, sys

def annotate(cg):
    out = subprocess.run(['callgrind_annotate', '--auto=yes', '--threshold=100', '--show-percs=no',
                          '--context=0', cg], capture_output=True, text=True, check=True).stdout
    cost, path, line = collections.Counter(), None, 0
    # The table of functions first: it names the code of files whose source
    # is not at hand (built elsewhere), which gets no line annotation.
    table, seen = collections.Counter(), set()
    for row in out.split('-- Auto-annotated source:')[0].splitlines():
        m = re.match(r'\s*([\d,]+)\s+(/[^:]*|\?\?\?):(.*?)(?: \[.*\])?$', row)
        if m:
            table[(m.group(2), m.group(3))] += int(m.group(1).replace(',', ''))
    for row in out.splitlines():
        m = re.match(r'-- Auto-annotated source: (.*)', row)
        if m:
            path = os.path.normpath(m.group(1)); line = 0; continue
        m = re.match(r'-- line (\d+) -', row)
        if m:
            line = int(m.group(1)); continue
        m = re.match(r'\s*([\d,]+|\.)\s(.*)$', row)
        if not path or not m or row.startswith('--') or 'annotated' in row:
            continue
        if m.group(2).lstrip().startswith('=>'):
            continue   # a call's inclusive cost, counted where it is spent
        if m.group(1) != '.':
            cost[(path, line)] += int(m.group(1).replace(',', ''))
            seen.add(path)
        line += 1
    for (path, function), v in table.items():
        if os.path.normpath(path) not in seen:
            cost[(path, function)] += v
    return cost

label = re.compile(r'^\s*([DL]_\w+):')
definition = re.compile(r'^(?:[A-Za-z_][\w:<>,*&\s]*?\s[*&]*)?([\w:~]+)\s*\([^;]*$')
regions = {}
def region_of(path, line):
    if by_files:
        return os.path.basename(path)
    if isinstance(line, str):   # a function of a file without its source
        return f'{os.path.basename(path)} {line.split("(")[0].split("::")[-1]}'
    if path not in regions:
        names = [None]
        try:
            src = open(path, errors='replace').read().splitlines()
        except OSError:
            src = []
        cur = None
        for text in src:
            m = label.match(text)
            if m:
                cur = m.group(1)
            elif text[:1].isalpha() and not text.startswith(('namespace', 'using', 'struct', 'class',
                                                              'enum', 'typedef', 'extern', 'static_assert')):
                d = definition.match(re.sub(r'__attribute__\(\(.*?\)\)\s*', '', text))
                if d:
                    cur = d.group(1)
            names.append(cur)
        regions[path] = names
    names = regions[path]
    where = names[line] if 0 < line < len(names) else None
    return f'{os.path.basename(path)} {where or "?"}'

args = sys.argv[1:]
by_files = args[:1] == ['--files']
args = args[1:] if by_files else args
big, small, per = annotate(args[0]), annotate(args[1]), float(args[2])
rows = int(args[3]) if len(args) > 3 else 25
split = collections.Counter()
for key, v in big.items():
    split[region_of(*key)] += (v - small.get(key, 0)) / per
shown = [(v, k) for k, v in split.most_common() if v >= 0.5]
for v, k in shown[:rows]:
    print(f'  {v:7.1f}  {k}')
print(f'  {sum(v for v, _ in shown):7.1f}  all places of 0.5 or more')
