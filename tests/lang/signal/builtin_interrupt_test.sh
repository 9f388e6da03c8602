#!/usr/bin/env bash
# Ctrl-C (SIGINT) while a long built-in runs: each one below is given an
# input on which it runs for seconds, the signal comes a moment after it
# started, and it stops between blocks of its work with "Interrupt
# encountered." instead of running to its end: its result is not assigned
# and the statement after it on the line does not run. The session goes on
# (the next statement prints). The session's time limit is a hang guard.
. "$(dirname "$0")/../lib/testlib.sh"
export INTERRUPT_AFTER=0.3

# setup | call (assigns r)
cases=(
  "x = randomu(1, 1.5e8)|r = median(x)"
  "x = randomu(1, 4000, 4000)|r = median(x, 25)"
  "cpu, tpool_nthreads = 1 & x = complex(randomu(1, 2LL^26))|r = fft(x)"
  "s = string(lindgen(1.5e7)) + 'abcdefghij'|r = stregex(s, '(a|b)+c.*j\$', /extract)"
  "s = string(lindgen(1.5e7)) + 'abcdefghij'|r = strtrim(s, 2)"
  "x = randomu(1, 3e7)|r = string(x)"
  "cpu, tpool_nthreads = 1 & a = randomu(1, 6000, 6000)|r = a # a"
  "cpu, tpool_nthreads = 1 & a = randomu(1, 6000, 6000)|r = a ## a"
  "z = randomu(1, 200, 200) & v = findgen(15000) / 80|r = interpolate(z, v, v, /grid, cubic = -0.5)"
  "seed = 5L & r = randomu(seed, 1) & delvar, r & kept = seed|r = randomn(seed, 3e8)"
)
for c in "${cases[@]}"; do
  setup=${c%%|*} call=${c#*|}
  interrupt_once "$work/out" "$setup" "print, 'running' & $call & print, 'ran on'" -- \
    "print, 'after', n_elements(r)" "print, 'next'"
  out=$(cat "$work/out")
  expect "$call: stopped" '^% Interrupt encountered\.$' "$out"
  reject "$call: not a stop between statements" 'Interrupted at:' "$out"
  reject "$call: the line did not go on" '^ran on$' "$out"
  expect "$call: nothing assigned" '^after +0$' "$out"
  expect "$call: the session goes on" '^next$' "$out"
done

# The seed of an interrupted draw is as it was; Python code waiting in a
# system call is stopped too.
interrupt_once "$work/out" "seed = 5L & d = randomu(seed, 1) & kept = seed" \
  "print, 'running' & r = randomu(seed, 3e8) & print, 'ran on'" -- \
  "print, 'seed kept', array_equal(seed, kept)"
expect "RANDOMU: the seed is kept" '^seed kept +1$' "$(cat "$work/out")"
interrupt_once "$work/out" "python_init, '', ''" \
  "print, 'running' & r = python_run('import time; time.sleep(600)') & print, 'ran on'" -- \
  "print, 'after', n_elements(r)" "print, python_run('6 * 7')"
out=$(cat "$work/out")
expect "python_run: stopped" '^% Interrupt encountered\.$' "$out"
expect "python_run: nothing assigned" '^after +0$' "$out"
expect "python_run: Python goes on" '^42$' "$out"
finish
