#!/usr/bin/env bash
# Golden texts of PRINT and implied print of the collections: nested
# collections, empty ones, escaped strings, numeric keys, DICTIONARY keys,
# a collection that contains itself, and the HELP line.
. "$(dirname "$0")/../lib/testlib.sh"

out=$(session \
  "h = orderedhash('a', 1, 'b', 'x', 'c', [1, 2, 3], 'd', !null, 'e', list(1, 'q'))" \
  "print, h" \
  "h" \
  "l = list(1, 'two', [3, 4], !null)" \
  "print, l" \
  "l" \
  "e = hash()" \
  "print, e" \
  "e" \
  "(list())" \
  "o = orderedhash('t\"ab', indgen(2, 3), 5, 'tab' + string(9b))" \
  "o" \
  "d = dictionary('k', 1)" \
  "d" \
  "s = orderedhash('x', 1) & s['self'] = s" \
  "s" \
  "z = list(1) & z.add, z" \
  "z" \
  "g = hash('a', 1, 'b', 2) & help, g")
want='a:        1
b: x
c:        1       2       3
d: !NULL
e: LIST  <ID=1  NELEMENTS=2>
{
    "a": 1,
    "b": "x",
    "c": [1, 2, 3],
    "d": null,
    "e": [
        1,
        "q"
    ]
}
       1
two
       3       4
!NULL
[
    1,
    "two",
    [3, 4],
    null
]

{
}
[
]
{
    "t\"ab": [[0, 1], [2, 3], [4, 5]],
    5: "tab\t"
}
{
    "k": 1
}
{
    "x": 1,
    "self": "ORDEREDHASH  <ID=12  NELEMENTS=2>"
}
[
    1,
    "LIST  <ID=14  NELEMENTS=2>"
]
G               HASH  <ID=15  NELEMENTS=2>'
same "$out" "$want" "golden print texts"
finish
