#!/usr/bin/env python3
"""Builds the LALR(1) tables of the statement grammar into grammar_tables.inc.

    python3 grammar_gen.py > grammar_tables.inc      (from core/compiler)
    python3 grammar_gen.py --check grammar_tables.inc

--check builds the tables and compares them with the file: it fails when the
file is not what this generator makes (the test suite runs it).

Conflicts are resolved as a classic parser generator does: shift over reduce,
the earlier rule among reduces, except the one choice `prefer` names. Every
conflict is reported on standard error; the conflicts the grammar is meant to
have are listed in EXPECTED_CONFLICTS, and any other one (or a listed one that
no longer occurs) makes the generator fail without writing tables. Each state
gets a default reduction (its most frequent reduce) used for every token
without an explicit action.
"""
import io
import sys
from collections import defaultdict

TERMINALS = """TK_NONE ( ) * , -> . : :: TK_ASSIGN ? [ ] ^ { } TK_ADDOP BEGIN TK_LOGOP CASE TK_CONST DO ELSE
TK_END TK_EOF TK_EOL FOR FOREACH TK_FUNCNAME TK_GOTO TK_IDENT IF TK_INCDEC TK_MULOP OF TK_DECL TK_RELOP
REPEAT TK_ANDAND SWITCH THEN UNTIL WHILE""".split()
assert len(TERMINALS) == 43

RULES_TEXT = """
unit : line_list TK_END
line_list : line
line_list : line_list line
line : label line
line : statement TK_EOL
line : TK_EOL
label : TK_IDENT :
statement : assignment_statement
statement : incdec_statement
statement : if_statement
statement : for_statement
statement : begin_mark unit
statement : declaration
statement : procedure_call
statement : while_statement
statement : repeat_statement
statement : TK_GOTO , TK_IDENT
statement : case_statement
statement : switch_statement
statement : foreach_statement
assignment_statement : assignment
assignment_statement : ( assignment )
assignment_statement : ( assignment ) TK_INCDEC
assignment_statement : TK_INCDEC ( assignment )
assignment : reference TK_ASSIGN expr
incdec_statement : reference TK_INCDEC
incdec_statement : TK_INCDEC reference
if_statement : if_head statement
if_statement : if_else_head statement
if_head : IF expr THEN
if_else_head : if_head statement ELSE
for_statement : FOR for_head statement
for_head : for_var expr DO
for_head : for_var expr , expr DO
for_var : assignment ,
begin_mark : BEGIN
foreach_statement : FOREACH foreach_head statement
foreach_head : foreach_vars DO
foreach_head : foreach_vars , primary DO
foreach_vars : primary , expr
routine_name : name
routine_name : name :: TK_IDENT
declaration : TK_DECL routine_name
declaration : TK_DECL routine_name , param_list
name : TK_IDENT
name : null_name
param_list : param
param_list : param_list , param
param : name
param : name TK_ASSIGN name
procedure_call : procedure_head
procedure_call : procedure_head , arg_list
procedure_head : reference -> routine_name
procedure_head : name
arg_list : arg_list , argument
arg_list : argument
argument : expr
argument : keyword_name TK_ASSIGN expr
argument : TK_MULOP keyword_name
keyword_name : TK_IDENT
keyword_name : BEGIN
keyword_name : TK_LOGOP
keyword_name : CASE
keyword_name : TK_END
keyword_name : DO
keyword_name : ELSE
keyword_name : FOR
keyword_name : FOREACH
keyword_name : TK_GOTO
keyword_name : IF
keyword_name : OF
keyword_name : TK_DECL
keyword_name : REPEAT
keyword_name : TK_RELOP
keyword_name : SWITCH
keyword_name : THEN
keyword_name : UNTIL
keyword_name : WHILE
while_statement : WHILE while_head DO statement
while_head : while_mark expr
repeat_statement : REPEAT repeat_mark statement UNTIL repeat_mark expr
while_mark :
repeat_mark :
case_statement : CASE selector case_clauses TK_END
selector : expr OF
case_clauses : case_clause
case_clauses : case_clauses case_clause
case_clause : clause_label line
case_clause : TK_EOL
clause_label : expr :
clause_label : ELSE :
switch_statement : SWITCH selector switch_clauses TK_END
switch_clauses : switch_clause
switch_clauses : switch_clauses switch_clause
switch_clause : clause_label line
switch_clause : TK_EOL
reference : reference_base
reference : tag_base . tag_list
reference : * reference
reference_base : name
reference_base : name ( subscript_list )
reference_base : ( expr )
reference_base : ( expr ) ( subscript_list )
reference_base : name [ subscript_list ]
reference_base : ( expr ) [ subscript_list ]
tag_base : reference_base
tag_list : reference_base
tag_list : tag_list . reference_base
subscript_list : subscript
subscript_list : subscript_list , subscript
subscript : subscript_part
subscript : subscript_part : subscript_part
subscript : subscript_part : subscript_part : subscript_part
subscript_part : *
subscript_part : expr
expr : andor_expr
expr : conditional_expr
conditional_expr : cond_then expr
cond_then : cond_head expr :
cond_head : expr ?
andor_expr : logical_expr
andor_expr : andor_head logical_expr
andor_head : andor_expr TK_ANDAND
logical_expr : relational_expr
logical_expr : logical_expr TK_LOGOP relational_expr
relational_expr : additive_expr
relational_expr : relational_expr TK_RELOP additive_expr
additive_expr : TK_ADDOP multiplicative_expr
additive_expr : multiplicative_expr
additive_expr : additive_expr TK_ADDOP multiplicative_expr
multiplicative_expr : power_expr
multiplicative_expr : multiplicative_expr mulop power_expr
power_expr : primary
power_expr : power_expr ^ primary
mulop : TK_MULOP
mulop : *
primary : reference
primary : TK_INCDEC reference
primary : reference TK_INCDEC
primary : TK_CONST
primary : ( expr )
primary : paren_assignment
primary : array_literal
primary : struct_literal
primary : function_call
paren_assignment : ( assignment )
paren_assignment : ( assignment ) TK_INCDEC
paren_assignment : TK_INCDEC ( assignment )
null_name : [ ]
null_name : { }
array_literal : array_open array_elements ]
array_open : [
array_elements : array_elements , array_element
array_elements : array_elements : array_element
array_elements : array_element
array_element : array_literal
array_element : expr
struct_literal : { name }
struct_literal : { name , struct_element_list }
struct_literal : { tag_element_list }
struct_element_list : struct_element
struct_element_list : struct_element_list , struct_element
tag_element_list : tag_element
tag_element_list : tag_element_list , tag_element
struct_element : tag_element
struct_element : expr
tag_element : name : expr
tag_element : name name
function_call : function_head ( arg_list )
function_call : function_head ( )
function_head : TK_FUNCNAME
function_head : reference -> routine_name
"""

rules = []
for line in RULES_TEXT.strip().splitlines():
    lhs, rhs = line.split(':', 1) if not line.startswith(':') else (None, None)
    lhs = lhs.strip()
    # the separator is the first " : " after the left side
    rhs = line[len(lhs):].strip()
    assert rhs.startswith(':')
    rhs = rhs[1:].split()
    rules.append((lhs, rhs))
assert len(rules) == 172, len(rules)

nonterms = []
for l, _ in rules:
    if l not in nonterms:
        nonterms.append(l)
for _, r in rules:
    for s in r:
        if s not in TERMINALS and s not in nonterms:
            raise SystemExit('unknown symbol ' + s)
assert len(nonterms) == 74, len(nonterms)

# symbol numbers: terminals 0..42, nonterminals 43.., "$accept" last
SYM = {t: i for i, t in enumerate(TERMINALS)}
for i, n in enumerate(nonterms):
    SYM[n] = 43 + i
ACCEPT = 43 + len(nonterms)
END_MARK = 'TK_EOF'  # end marker: the unit is reduced when the stack empties

# rule 0: $accept -> unit ; rules 1..172 as listed
R = [(ACCEPT, [SYM['unit']])] + [(SYM[l], [SYM[s] for s in r]) for l, r in rules]
NT = set(range(43, ACCEPT + 1))

nullable = set()
changed = True
while changed:
    changed = False
    for l, r in R:
        if l not in nullable and all(s in nullable for s in r):
            nullable.add(l)
            changed = True
FIRST = defaultdict(set)
for t in range(43):
    FIRST[t] = {t}
changed = True
while changed:
    changed = False
    for l, r in R:
        for s in r:
            before = len(FIRST[l])
            FIRST[l] |= FIRST[s] if s in NT else {s}
            if len(FIRST[l]) != before:
                changed = True
            if s not in nullable:
                break

def first_seq(seq, la):
    out = set()
    for s in seq:
        out |= FIRST[s] if s in NT else {s}
        if s not in nullable:
            return out
    out.add(la)
    return out

by_lhs = defaultdict(list)
for i, (l, r) in enumerate(R):
    by_lhs[l].append(i)

def closure0(items):
    res = set(items)
    stack = list(items)
    while stack:
        ri, d = stack.pop()
        r = R[ri][1]
        if d < len(r) and r[d] in NT:
            for rj in by_lhs[r[d]]:
                it = (rj, 0)
                if it not in res:
                    res.add(it)
                    stack.append(it)
    return res

states = [frozenset([(0, 0)])]
index = {states[0]: 0}
trans = {}
i = 0
while i < len(states):
    cl = closure0(states[i])
    moves = defaultdict(set)
    for ri, d in cl:
        r = R[ri][1]
        if d < len(r):
            moves[r[d]].add((ri, d + 1))
    for sym, kern in sorted(moves.items()):
        k = frozenset(kern)
        if k not in index:
            index[k] = len(states)
            states.append(k)
        trans[(i, sym)] = index[k]
    i += 1

HASH = -1  # dummy lookahead

def rule_text(ri):
    """The rule as written in RULES_TEXT (rule 0 is the start rule)."""
    if ri == 0:
        return '$accept : unit'
    lhs, rhs = rules[ri - 1]
    return ' '.join([lhs, ':'] + rhs)

# Reduce/reduce choices: the earlier rule, except that an array literal
# directly inside brackets is an element of the enclosing literal rather than
# a value.
NESTED_LITERAL = {'array_element : array_literal', 'primary : array_literal'}

def prefer(new, old):
    if {rule_text(new), rule_text(old)} == NESTED_LITERAL:
        return rule_text(new) == 'array_element : array_literal'
    return new < old

# The conflicts the grammar is meant to have, with their resolution: kind,
# the rules involved, the choice, and the lookahead tokens of the one state
# where each occurs. A conflict not listed here is a fault of the grammar.
EXPECTED_CONFLICTS = [
    # The dangling ELSE belongs to the nearest IF.
    ('shift/reduce', ('if_statement : if_head statement',), 'shift', ('ELSE',)),
    # a ? b : c ? d : e nests to the right.
    ('shift/reduce', ('conditional_expr : cond_then expr',), 'shift', ('?',)),
    # [[1, 2], [3, 4]]: a literal inside brackets is an element of the outer one.
    ('reduce/reduce', ('primary : array_literal', 'array_element : array_literal'),
     'array_element : array_literal', (',', ':', ']')),
    # (expr) is a reference base, so that (expr)[i], (expr).tag and (*p).x work;
    # as a value it means the same.
    ('reduce/reduce', ('reference_base : ( expr )', 'primary : ( expr )'), 'reference_base : ( expr )',
     (')', '*', ',', ':', '?', ']', '^', '}', 'TK_ADDOP', 'TK_LOGOP', 'DO', 'ELSE', 'TK_EOL', 'TK_MULOP', 'OF',
      'TK_RELOP', 'TK_ANDAND', 'THEN', 'UNTIL')),
]

def closure1(items):
    res = set(items)
    stack = list(items)
    while stack:
        ri, d, a = stack.pop()
        r = R[ri][1]
        if d < len(r) and r[d] in NT:
            for b in first_seq(r[d + 1:], a):
                for rj in by_lhs[r[d]]:
                    it = (rj, 0, b)
                    if it not in res:
                        res.add(it)
                        stack.append(it)
    return res

LA = {(s, it): set() for s, k in enumerate(states) for it in k}
LA[(0, (0, 0))].add(SYM[END_MARK])
prop = defaultdict(list)
for s, k in enumerate(states):
    for kit in k:
        for ri, d, a in closure1({(kit[0], kit[1], HASH)}):
            r = R[ri][1]
            if d < len(r):
                t = trans[(s, r[d])]
                tgt = (t, (ri, d + 1))
                if a == HASH:
                    prop[(s, kit)].append(tgt)
                else:
                    LA[tgt].add(a)
changed = True
while changed:
    changed = False
    for src, tgts in prop.items():
        for t in tgts:
            before = len(LA[t])
            LA[t] |= LA[src]
            if len(LA[t]) != before:
                changed = True

nstates = len(states)
action = [dict() for _ in range(nstates)]
sr = rr = 0
# (state, kind, rules, choice) -> lookahead tokens
conflicts = defaultdict(set)
for s, k in enumerate(states):
    items = set()
    for kit in k:
        for a in LA[(s, kit)]:
            items.add((kit[0], kit[1], a))
    cl = closure1(items)
    for ri, d, a in sorted(cl):
        r = R[ri][1]
        if d == len(r):
            if ri == 0:
                action[s][a] = ('acc', 0)
                continue
            cur = action[s].get(a)
            if cur is None:
                action[s][a] = ('r', ri)
            elif cur[0] == 'r':
                rr += 1
                keep = ri if prefer(ri, cur[1]) else cur[1]
                pair = tuple(rule_text(x) for x in sorted((cur[1], ri)))
                conflicts[(s, 'reduce/reduce', pair, rule_text(keep))].add(a)
                action[s][a] = ('r', keep)
    for t in range(43):
        if (s, t) in trans:
            cur = action[s].get(t)
            if cur is not None and cur[0] == 'r':
                sr += 1
                conflicts[(s, 'shift/reduce', (rule_text(cur[1]),), 'shift')].add(t)
            action[s][t] = ('s', trans[(s, t)])

# default reductions
default = [0] * nstates
for s in range(nstates):
    cnt = defaultdict(int)
    for a, (kind, v) in action[s].items():
        if kind == 'r':
            cnt[v] += 1
    if cnt:
        best = max(sorted(cnt), key=lambda v: cnt[v])
        default[s] = best
        for a in [a for a, (kind, v) in action[s].items() if kind == 'r' and v == best]:
            del action[s][a]

# Report every conflict; fail on one not expected or an expected one missing.
def norm(kind, rules_, choice, tokens):
    return (kind, tuple(sorted(rules_)), choice, tuple(sorted(tokens, key=lambda t: SYM[t])))

name_of = {v: k for k, v in SYM.items()}
found = sorted(norm(k, r, c, [name_of[t] for t in toks]) + (st,) for (st, k, r, c), toks in conflicts.items())
expected = [norm(*e) for e in EXPECTED_CONFLICTS]
unexpected = []
for f in found:
    tag = 'expected'
    if f[:4] in expected:
        expected.remove(f[:4])
    else:
        tag = 'UNEXPECTED'
        unexpected.append(f)
    print('%s %s conflict in state %d on %s: %s; resolved as %s' %
          (tag, f[0], f[4], ' '.join(f[3]), ' | '.join(f[1]), f[2]), file=sys.stderr)
for e in expected:
    print('MISSING expected %s conflict on %s: %s' % (e[0], ' '.join(e[3]), ' | '.join(e[1])), file=sys.stderr)
if unexpected or expected:
    sys.exit('grammar_gen.py: the conflicts differ from EXPECTED_CONFLICTS; no tables written')

out = io.StringIO()
out.write('// Generated by grammar_gen.py: LALR(1) tables of the statement grammar.\n')
out.write('// %d states, %d shift/reduce and %d reduce/reduce conflicts resolved.\n' % (nstates, sr, rr))
out.write('// clang-format off\n')
out.write('#define KWO_G_NSTATES %d\n#define KWO_G_NRULES %d\n#define KWO_G_NSYMS %d\n' % (nstates, len(R), ACCEPT + 1))
out.write('#define KWO_G_ACCEPT_SYM %d\n' % ACCEPT)
out.write('// per rule: left side symbol and right side length\n')
out.write('static const int16_t kRuleLhs[%d] = {%s};\n' % (len(R), ', '.join(str(l) for l, _ in R)))
out.write('static const int16_t kRuleLen[%d] = {%s};\n' % (len(R), ', '.join(str(len(r)) for _, r in R)))
out.write('// action: >0 shift to state-1, <0 reduce by -rule, 0 error, 32767 accept\n')
out.write('static const int16_t kAction[%d][43] = {\n' % nstates)
for s in range(nstates):
    row = []
    for t in range(43):
        a = action[s].get(t)
        if a is None:
            row.append(0)
        elif a[0] == 's':
            row.append(a[1] + 1)
        elif a[0] == 'r':
            row.append(-a[1])
        else:
            row.append(32767)
    out.write('    {%s},\n' % ', '.join(map(str, row)))
out.write('};\n')
out.write('static const int16_t kDefault[%d] = {%s};\n' % (nstates, ', '.join(map(str, default))))
out.write('// 1 when the state has no action but its default reduction\n')
out.write('static const uint8_t kDefaultOnly[%d] = {%s};\n' % (nstates, ', '.join('1' if default[s] and not action[s] else '0' for s in range(nstates))))
out.write('// goto on nonterminals (symbol - 43)\n')
out.write('static const int16_t kGoto[%d][%d] = {\n' % (nstates, len(nonterms)))
for s in range(nstates):
    row = [trans.get((s, 43 + j), -1) for j in range(len(nonterms))]
    out.write('    {%s},\n' % ', '.join(map(str, row)))
out.write('};\n')
out.write('// symbol numbers of the nonterminals\n')
for n in nonterms:
    out.write('#define NT_%s %d\n' % (n, SYM[n]))
print('states %d sr %d rr %d' % (nstates, sr, rr), file=sys.stderr)

args = sys.argv[1:]
if args[:1] == ['--check'] and len(args) == 2:
    with open(args[1]) as f:
        current = f.read()
    if current != out.getvalue():
        sys.exit('%s is not what grammar_gen.py makes: regenerate it with '
                 'python3 grammar_gen.py > grammar_tables.inc' % args[1])
    print('%s is current' % args[1], file=sys.stderr)
elif not args:
    sys.stdout.write(out.getvalue())
else:
    sys.exit('usage: grammar_gen.py [--check grammar_tables.inc]')
