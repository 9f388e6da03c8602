#!/usr/bin/env bash
# Random deviates and the generator (MATHSTAT_181, MATHSTAT_182): each of
# the 26 distributions drawn at a fixed seed and checked against
# scipy.stats, the minimal-standard stream, the same option and seed giving
# the same stream, seeds read back resuming it, and the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
# line181 <status> <code> <n> <index> <output> [<position>=<value> ...]:
# a MATHSTAT_181 call with every other argument an undefined variable.
line181() {
  local s=$1 code=$2 n=$3 idx=$4 out=$5 i args=()
  shift 5
  for ((i = 2; i < 36; i++)); do args[i]=nix; done
  args[2]=$n args[9]=$out args[35]=$idx
  for kv in "$@"; do args[${kv%%=*}]=${kv#*=}; done
  local IFS=,
  echo "MATHSTAT_181, $code, $s, ${args[*]:2}"
}
# opt182 <status> <option> <seed> <seed out> <option out> <substream>
opt182() { echo "MATHSTAT_182, 3L, $1, $2, $3, $4, $5, $6"; }

# Every distribution at one seed, written to one file each.
{
  echo "s = 7L"
  echo "$(opt182 s 1L 123457L nix nix nix)"
  draw() { # name code n index type extra...
    local name=$1 code=$2 n=$3 idx=$4 ty=$5
    shift 5
    echo "o = make_array($n, type=$ty)"
    line181 s "$code" "${n}L" "${idx}L" o "$@"
    echo "openw, 1, '$work/$name.txt' & printf, 1, o, format='(e24.16)' & close, 1"
  }
  N=20000
  draw d1 5L $N 1 5; draw d2 5L $N 2 5; draw d2inv 5L $N 2 5 27=1L; draw d3 5L $N 3 5
  draw s2 4L $N 2 4
  draw d4 5L $N 4 3 8=3.5d; draw d5 5L $N 5 5 3=2.5d; draw d6 5L $N 6 5 6=2d 7=3d
  echo "o = dblarr(40000L) & $(line181 s 5L 20000L 7L o 5=2L '4=[1d,0.5,0,2]')"
  echo "openw, 1, '$work/d7.txt' & printf, 1, o, format='(e24.16)' & close, 1"
  echo "openw, 1, '$work/d7first.txt' & printf, 1, o[0:*:2], format='(e24.16)' & close, 1"
  draw d8 5L $N 8 5; draw d9 5L $N 9 5; draw d10 5L $N 10 5 10=4.5d; draw d11 5L $N 11 5 11=2d
  draw d12 5L $N 12 5 12=0.3d 13=0.7d; draw d13 5L $N 13 5 3=1.7d 14=2d; draw d14 5L $N 14 5 10=5d
  draw d15 5L $N 15 5 15=1d 16=3d 17=0.3d; draw d16 5L $N 16 3 18=6L; draw d17 5L $N 17 3 19=0.3d
  draw d18 5L $N 18 3 3=0.6d; draw d19 5L $N 19 3 20=3.5d 21=0.4d
  draw d20 5L $N 20 3 23=10L 22=7L 24=30L; draw d21 5L $N 21 3 26=12L 25=0.35d
  draw d22 5L 50 22 3
  echo "o = dblarr(60000L) & $(line181 s 5L 20000L 23L o 28=3L)"
  echo "openw, 1, '$work/d23.txt' & printf, 1, o, format='(e24.16)' & close, 1"
  echo "openw, 1, '$work/d23z.txt' & printf, 1, o[2:*:3], format='(e24.16)' & close, 1"
  draw d24 5L 10 24 3 29=100L
  draw d25a 5L $N 25 5 30=2d 31=0d; draw d25b 5L $N 25 5 30=1d 31=0d
  echo "o = lonarr(60000L) & $(line181 s 5L 20000L 26L o 33=10L 34=3L '32=[0.2d,0.3,0.5]')"
  echo "openw, 1, '$work/d26.txt' & printf, 1, o, format='(i0)' & close, 1"
  echo "print, 'STATUS', s"
} >"$work/draw.txt"
out=$(timeout 120 "$KWO" -quiet <"$work/draw.txt" 2>&1)
expect "every draw ran" "STATUS +0 *$" "$out"
reject "no error while drawing" "% [^L]" "$out"
out=$(/usr/bin/python3 -W ignore "$here/stat_random_check.py" "$work" 2>&1)
reject "every distribution matches" "BAD|Error" "$out"
expect "every case checked" "CHECKED 31$" "$out"

# The minimal-standard stream: option 1 from seed 1 gives 16807, 282475249,
# 1622650073, and its 10000th value is 1043618065.
out=$(flat "s = 7L & $(opt182 s 1L 1L nix nix nix)" "u = dblarr(10000) & $(line181 s 5L 10000L 1L u)" \
  "print, 'V', round(u[[0, 1, 2, 9999]] * 2147483647d), s")
expect "minimal standard" "V +16807 +282475249 +1622650073 +1043618065 +0" "$out"
# The same option and seed give the same stream; options give different
# streams; a seed read back resumes the stream (options 1, 3, 5).
prog=("s = 7L & r = 0L & a = dblarr(5) & b = dblarr(5) & c = dblarr(5)")
for opt in 1 2 3 4 5 6 7 9 10; do
  prog+=("$(opt182 s ${opt}L 99L nix nix nix) & $(line181 s 5L 5L 2L a)"
         "$(opt182 s ${opt}L 99L nix nix nix) & $(line181 s 5L 5L 2L b)"
         "print, 'OPT $opt SAME', array_equal(a, b), ' FIRST ', a[0], format='(a,i0,a,f0.12)'")
done
for opt in 1 3 5; do
  prog+=("$(opt182 s ${opt}L 4242L nix nix nix) & $(line181 s 5L 5L 1L a) & $(opt182 s nix nix r nix nix)"
         "$(line181 s 5L 5L 1L b) & $(opt182 s nix r nix nix nix) & $(line181 s 5L 5L 1L c)"
         "print, 'RESUME $opt', array_equal(b, c), format='(a,i2)'")
done
prog+=("o = 0L & $(opt182 s 9L nix nix nix nix) & $(opt182 s nix nix nix o nix) & print, 'OPTGET', o")
prog+=("r = 0L & $(opt182 s nix 5L r nix nix) & r2 = 0L & $(opt182 s nix nix r2 nix nix) & print, 'OLDNEW', r, r2")
prog+=("r = 0L & $(opt182 s nix nix r nix 1L) & print, 'SUB', r")
out=$(session "${prog[@]}")
for opt in 1 2 3 4 5 6 7 9 10; do expect "option $opt repeats" "OPT $opt SAME1 " "$out"; done
n=$(grep -Eo 'FIRST [-0-9.]+' <<<"$out" | sort -u | wc -l)
same "$n" 9 "the nine options give nine streams"
for opt in 1 3 5; do expect "option $opt resumes from its seed" "RESUME $opt 1" "$out"; done
expect "option read back" "OPTGET +9" "$out"
expect "the seed read is the one before the call" "OLDNEW +[0-9]+ +5$" "$out"
sub=$(/usr/bin/python3 -c 'print(pow(16807, 100000, 2**31 - 1))')
expect "substream seed" "SUB +$sub" "$out"

# Refusals and edges.
out=$(flat "s = 7L & $(opt182 s 1L 0L nix nix nix) & print, 'S', s")
expect "seed 0 refused" "The seed must lie from 1 to 2147483646; 0 was given" "$out"
# Without an option to set, the library is not asked for errors: the status
# argument is left as it was and a refused seed is not raised (nor set).
out=$(flat "s = 9L & $(opt182 s nix 5L nix nix nix) & r = 0L & $(opt182 s nix nix r nix nix) & print, 'S9', s, r" \
  "$(opt182 s nix 0L nix nix nix) & $(opt182 s nix nix r nix nix) & print, 'Z', s, r" \
  "$(opt182 s 1L nix nix nix nix) & print, 'S0', s")
expect "status kept without an option" "S9 +9 +5 Z +9 +5 S0 +0 *$" "$out"
out=$(flat "s = 7L & $(opt182 s 8L nix nix nix nix) & print, 'S', s")
expect "option 8 refused" "The generator option must be 1 to 7, 9 or 10; 8 was given" "$out"
out=$(flat "s = 7L & $(opt182 s nix nix nix nix 3L)")
expect "substream needs an output" "argument 4 \(seed\) must be given with a substream seed" "$out"
for idx in 0 27 -1; do
  out=$(flat "s = 7L & o = dblarr(3) - 9 & $(line181 s 5L 3L ${idx}L o) & print, 'S', s, min(o eq -9)")
  expect "index $idx does nothing" "S +0 +1" "$out"
done
out=$(flat "s = 7L & o = fltarr(3) & $(line181 s 5L 3L 2L o)")
expect "output of the wrong type" "argument 9 \(deviates\) must be of type DOUBLE" "$out"
out=$(flat "s = 7L & o = dblarr(2) & $(line181 s 5L 3L 1L o)")
expect "output too small" "argument 9 \(deviates\) must hold at least 3 elements" "$out"
out=$(flat "s = 7L & o = lonarr(3) - 9 & $(line181 s 5L 3L 21L o 26=5L 25=1.5d)" "print, 'S', min(o eq -9)")
expect "binomial p above 1" "p must lie in \[0, 1\].* S +1" "$out"
out=$(flat "s = 7L & o = dblarr(3) & $(line181 s 5L 3L 5L o 3=-1d)")
expect "gamma shape not positive" "The shape parameter must be positive" "$out"
out=$(flat "s = 7L & o = lonarr(3) & $(line181 s 5L 3L 24L o 29=2L)")
expect "sample larger than population" "The population must not be smaller than the sample" "$out"
out=$(flat "s = 7L & o = lonarr(6) & $(line181 s 5L 2L 26L o 33=4L 34=3L '32=[0.5d,0.6,0.1]')")
expect "probabilities not summing to 1" "must sum to 1" "$out"
out=$(flat "s = 7L & o = fltarr(3) & $(line181 s 4L 3L 7L o 5=2L '4=[1.0,0]')")
expect "factor too small" "argument 4 \(Cholesky factor\) must hold at least 4 elements" "$out"
finish
