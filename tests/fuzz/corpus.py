#!/usr/bin/env python3
"""Seed corpus and dictionary for fuzzing, made from the language tests.

Every tests/lang/**/*.pro file is cut into statements: continuation lines
(ending with $) are joined, a block from a line ending in BEGIN to its
closing END... is joined into one line with '&' (the prompt's form), routine
headers and the closing END of routines are left out (their bodies run as
main-level statements; errors are fine). Consecutive statements of a file
are grouped into small seeds (one statement per line), so that a seed keeps
the variables its statements use.

Usage: corpus.py OUT_DIR [DICT_FILE]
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


def statements(path):
    """The statements of one test file, in order."""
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
    out = []
    block = []
    depth = 0
    in_routine = False
    for s in logical:
        if depth == 0 and _header.match(s):
            in_routine = True
            continue
        if depth == 0 and in_routine and re.fullmatch(r'end', s, re.I):
            in_routine = False
            continue
        if _opens.search(s):
            depth += 1
            block.append(s)
            continue
        if depth > 0:
            block.append(s)
            if _closes.match(s):
                depth -= 1
                if depth == 0:
                    out.append(' & '.join(block))
                    block = []
            continue
        out.append(s)
    return out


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
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    n = 0
    for digest, text in seeds():
        path = os.path.join(out, 'seed-' + digest)
        if not os.path.exists(path):
            with open(path, 'wb') as f:
                f.write(text)
        n += 1
    if len(sys.argv) == 3:
        with open(sys.argv[2], 'w') as f:
            for tok in dictionary():
                esc = ''.join('\\\\' if c == '\\' else '\\"' if c == '"' else c for c in tok)
                f.write('"%s"\n' % esc)
    print('corpus.py: %d seeds in %s' % (n, out))


if __name__ == '__main__':
    main()
