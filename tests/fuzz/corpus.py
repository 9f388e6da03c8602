#!/usr/bin/env python3
"""Seed corpus and dictionary for fuzzing, made from the language tests.

Every tests/lang/**/*.pro file is cut into statements: continuation lines
(ending with $) are joined, a block from a line ending in BEGIN to its
closing END... is joined into one line with '&' (the prompt's form), routine
headers and the closing END of routines are left out (their bodies run as
main-level statements; errors are fine). Consecutive statements of a file
are grouped into small seeds (one statement per line), so that a seed keeps
the variables its statements use.

With --programs it makes the seeds of the differential target instead:
program texts (see fuzz_diff.cpp), the programs of tests/fuzz/diff_programs/
and, from each test file, the routines that a run of its main-level
statements calls, with those statements as the main program of the file, as
prompt lines after it or as the body of a procedure (in turn). The assertion library's ASSERT and
ASSERT_EQ are replaced by routines that print the outcome, and the other
library routines a program calls are included. Programs that need a test's
fixtures or directory, windows, timers or other programs are left out, and
so are programs naming a clock or a memory figure.

Usage: corpus.py [--programs] OUT_DIR [DICT_FILE]
The dictionary holds the identifiers, keywords, system variables and
operators of the tests, for libFuzzer's -dict option.
"""
import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LANG = os.path.normpath(os.path.join(HERE, '..', 'lang'))
GROUP = 6          # statements per seed
MAX_SEED = 3000    # bytes per seed

_string_or_comment = re.compile(r"'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|;.*")


def strip_comment(line):
    """The line without its comment (a ';' outside string literals)."""
    out = []
    pos = 0
    for m in _string_or_comment.finditer(line):
        out.append(line[pos:m.start()])
        if not m.group(0).startswith(';'):
            out.append(m.group(0))
        pos = m.end()
    out.append(line[pos:])
    return ''.join(out).rstrip()


_opens = re.compile(r'\bbegin$', re.I)
_closes = re.compile(r'^(end|endif|endelse|endfor|endforeach|endwhile|endrep\b.*|endcase|endswitch)\b', re.I)
_header = re.compile(r'^(pro|function)\s', re.I)


def logical_lines(path):
    """The lines of one test file without comments, continuations joined."""
    with open(path, encoding='utf-8', errors='replace') as f:
        raw = f.read().splitlines()
    logical = []
    pending = ''
    for line in raw:
        s = strip_comment(line).strip()
        if s.endswith('$'):
            pending += s[:-1] + ' '
            continue
        s = (pending + s).strip()
        pending = ''
        if s:
            logical.append(s)
    return logical


def walk(path):
    """(kind, text) of every piece of one test file, in order: 'header' and
    'end' of a routine, 'body' for a statement inside one, 'main' for a
    main-level statement (blocks joined into one line with '&')."""
    block = []
    depth = 0
    in_routine = False
    for s in logical_lines(path):
        if depth == 0 and _header.match(s):
            in_routine = True
            yield 'header', s
            continue
        if depth == 0 and in_routine and re.fullmatch(r'end', s, re.I):
            in_routine = False
            yield 'end', s
            continue
        kind = 'body' if in_routine else 'main'
        if _opens.search(s):
            depth += 1
            block.append(s)
            continue
        if depth > 0:
            block.append(s)
            if _closes.match(s):
                depth -= 1
                if depth == 0:
                    # A routine's block keeps its lines (it goes to a file).
                    yield kind, ('\n' if in_routine else ' & ').join(block)
                    block = []
            continue
        yield kind, s


def statements(path):
    """The statements of one test file, in order (routine bodies as
    main-level statements)."""
    return [t.replace('\n', ' & ') for kind, t in walk(path) if kind in ('body', 'main')]


def seeds():
    """(name, text) of every seed, without duplicates."""
    seen = set()
    for root, _dirs, files in sorted(os.walk(LANG)):
        for name in sorted(files):
            if not name.endswith('.pro'):
                continue
            stmts = statements(os.path.join(root, name))
            for i in range(0, len(stmts), GROUP):
                text = '\n'.join(stmts[i:i + GROUP]) + '\n'
                text = text.encode('utf-8', errors='replace')[:MAX_SEED]
                digest = hashlib.sha1(text).hexdigest()
                if digest in seen:
                    continue
                seen.add(digest)
                yield digest, text


# Program seeds for the differential target (kwo_fuzz_diff): the routines
# of a test file with a run of its main-level statements, as the main
# program of the file (closed by END), as prompt lines after it, or as the
# body of a procedure called from the prompt, in turn.
PROGRAM_AREAS = ('arrays', 'calls', 'collections', 'common', 'control', 'debug', 'exec', 'execute', 'format',
                 'heap', 'interp', 'keywords', 'lambda', 'math', 'methods', 'numerics', 'objects', 'operators',
                 'strings', 'struct', 'subscripts', 'syntax', 'sysvar', 'values', 'valuemethods')
PROGRAM_CHUNK = 12   # main-level statements per program seed
MAX_PROGRAM = 6000   # bytes per program seed
# What a scratch session lacks: a test's fixtures and directory, windows,
# other programs and bridges.
_outside = re.compile(r"fixtures|filepath\s*\(|file_which|routine_filepath|getenv|setenv|spawn|widget_|python|"
                      r"java|kwo_test_tmp|breakpoint|^\s*(?:cd|journal|wait|window|wset|plot|device|tvscl|tv)\b|"
                      r"^\s*\.(?:step|continue|out|trace)|\btimer\.", re.I | re.M)
# The names the differential target does not compare (fuzz_diff.cpp).
_unpredictable = re.compile(r'\b(systime|tic|toc|memory|profiler|file_info|file_modtime)\b', re.I)
# The assertion library's checks, printing instead of counting.
STAND_INS = {
    'assert': """pro assert, cond, msg
  ok = 0
  if n_elements(cond) eq 1 then if cond[0] then ok = 1
  print, ok ? 'ok' : 'FAIL', ': ', n_elements(msg) ? msg : ''
end
""",
    'assert_eq': """pro assert_eq, got, want, msg
  help, got, want
  same = n_elements(got) eq n_elements(want) && size(got, /type) eq size(want, /type)
  if same then for i = 0L, n_elements(got) - 1 do if got[i] ne want[i] then same = 0
  print, same ? 'ok' : 'FAIL', ': ', n_elements(msg) ? msg : ''
end
""",
}


def routines_and_main(path):
    """([(name, text)] of the file's routines, [main-level statements])."""
    routines, main, current = [], [], None
    for kind, text in walk(path):
        if kind == 'header':
            name = re.match(r'(?:pro|function)\s+([A-Za-z_][\w$:]*)', text, re.I)
            current = [name.group(1).lower() if name else '', [text]]
        elif kind == 'body' and current:
            current[1].append(text)
        elif kind == 'end' and current:
            current[1].append('end')
            routines.append((current[0], '\n'.join(current[1]) + '\n'))
            current = None
        elif kind == 'main' and not re.match(r'(kwo_test_summary|kwo_test_init)\b', text, re.I):
            main.append(text)
    return routines, main


def library():
    """The test library's routines by name, the stand-ins in place of the checks."""
    table = dict(STAND_INS)
    lib = os.path.join(LANG, 'lib')
    for name in sorted(os.listdir(lib)):
        if name.endswith('.pro'):
            for rname, text in routines_and_main(os.path.join(lib, name))[0]:
                if rname not in table and rname not in ('kwo_test_init', 'kwo_test_summary'):
                    table[rname] = text
    return table


def used(routines, text):
    """The routines text calls, directly or through the others, in their
    order; a class's methods and definition count as used when its name is."""
    def key(name):
        return name.split('::')[0] if '::' in name else re.sub(r'__define$', '', name)
    chosen = set()
    grown = True
    while grown:
        grown = False
        for i, (name, body) in enumerate(routines):
            if i not in chosen and re.search(r'(?<![\w$])' + re.escape(key(name)) + r'(?![\w$])', text, re.I):
                chosen.add(i)
                text += body
                grown = True
    return [routines[i][1] for i in sorted(chosen)]


def programs():
    """(name, text) of every program seed, without duplicates: those of
    tests/fuzz/diff_programs/ (constructs the tests have few of, and
    reproductions of past findings), then those made from the tests."""
    seen = set()
    mine = os.path.join(HERE, 'diff_programs')
    for name in sorted(os.listdir(mine)):
        with open(os.path.join(mine, name), 'rb') as f:
            data = f.read()
        seen.add(hashlib.sha1(data).hexdigest())
        yield hashlib.sha1(data).hexdigest(), data
    lib = list(library().items())
    n = 0
    for area in PROGRAM_AREAS:
        folder = os.path.join(LANG, area)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            path = os.path.join(folder, name)
            if not name.endswith('.pro'):
                continue
            routines, main = routines_and_main(path)
            for i in range(0, len(main), PROGRAM_CHUNK):
                chunk = main[i:i + PROGRAM_CHUNK]
                own = used(routines, '\n'.join(chunk))
                helpers = used(lib, '\n'.join(chunk) + ''.join(own))
                text = ''.join(helpers + own)
                body = ''.join(s + '\n' for s in chunk)
                text += [body + 'end\n', body, 'pro kwo_fuzz_body\n' + body + 'end\nkwo_fuzz_body\n'][n % 3]
                n += 1
                data = text.encode('utf-8', errors='replace')
                if len(data) > MAX_PROGRAM or _outside.search(text) or _unpredictable.search(text):
                    continue
                digest = hashlib.sha1(data).hexdigest()
                if digest not in seen:
                    seen.add(digest)
                    yield digest, data


OPERATORS = ['++', '--', '->', '.', '[*]', '[0:*]', '[-1]', ':', '?', ' eq ', ' ne ', ' lt ', ' gt ', ' le ',
             ' ge ', ' and ', ' or ', ' xor ', ' mod ', ' not ', '~', '&&', '||', '#', '##', '^', '<', '>',
             '+=', '-=', '*=', '/=', '=', '(', ')', '[', ']', '{', '}', ',', '&', '$', "'", '"', '`', '!',
             '0LL', '1e308', '-2147483648L', '9223372036854775807LL', '!values.f_nan', '!null', 'self',
             ' then begin', ' do begin', ' endif', ' endfor', ' endwhile', 'catch, err', 'retall',
             '.compile', '.run', '.reset_session', '@', 'ptr_new(', 'obj_new(', 'hash(', 'list(', '::']


def dictionary():
    counts = {}
    word = re.compile(r"/?!?[A-Za-z_][A-Za-z0-9_$]*(?:::[A-Za-z_][A-Za-z0-9_$]*)?")
    for root, _dirs, files in os.walk(LANG):
        for name in files:
            if name.endswith('.pro'):
                with open(os.path.join(root, name), encoding='utf-8', errors='replace') as f:
                    for tok in word.findall(f.read()):
                        if len(tok) > 1:
                            counts[tok.lower()] = counts.get(tok.lower(), 0) + 1
    words = sorted(t for t, n in counts.items() if n >= 3)
    return OPERATORS + words


def main():
    args = sys.argv[1:]
    make = seeds
    if args[:1] == ['--programs']:
        make = programs
        args = args[1:]
    if len(args) not in (1, 2):
        sys.exit(__doc__)
    out = args[0]
    os.makedirs(out, exist_ok=True)
    n = 0
    for digest, text in make():
        path = os.path.join(out, 'seed-' + digest)
        if not os.path.exists(path):
            with open(path, 'wb') as f:
                f.write(text)
        n += 1
    if len(args) == 2:
        with open(args[1], 'w') as f:
            for tok in dictionary():
                esc = ''.join('\\\\' if c == '\\' else '\\"' if c == '"' else c for c in tok)
                f.write('"%s"\n' % esc)
    print('corpus.py: %d seeds in %s' % (n, out))


if __name__ == '__main__':
    main()
