#!/usr/bin/env bash
# Generating the largest RSA key takes minutes: an interrupt ends the
# search for its primes with the interrupt's message, and the session goes
# on (a smaller key is made afterwards).
. "$(dirname "$0")/../lib/testlib.sh"
out=$work/rsa_int.out
INTERRUPT_AFTER=1 interrupt_once "$out" "print, 'running' & k = rsa_private_key(16384) & print, 'made'" -- \
  "k = rsa_private_key(1024) & print, 'then', strpos(k, 'PRIVATE KEY') gt 0"
got=$(cat "$out")
expect "the interrupt's message" '^% Interrupt encountered\.$' "$got"
reject "no key of the interrupted size" '^made$' "$got"
expect "the session goes on" '^then +1$' "$got"
finish
