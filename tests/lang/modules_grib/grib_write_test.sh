#!/usr/bin/env bash
# GRIB_WRITE_MESSAGE to a file that cannot take the message: the write
# error is printed and the call returns, so the program goes on (the
# statements after it run, !ERROR_STATE holds the message); the file is
# closed. GRIB_MULTI_WRITE's failure still ends the call.
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session "!quiet = 1" "h = grib_new_from_samples('GRIB2')" \
  "grib_write_message, '/dev/full', h & print, 'went on ', !error_state.code" \
  "print, !error_state.msg" \
  "grib_write_message, '$work/ok.grib', h & print, grib_count('$work/ok.grib')" \
  "m = grib_multi_new() & grib_multi_append, h, 4, m" \
  "grib_multi_write, '/dev/full', m & print, 'multi went on'")
same "$out" "% GRIB_WRITE_MESSAGE: Error encountered writing to file. File: /dev/full
went on         -249
GRIB_WRITE_MESSAGE: Error encountered writing to file. File: /dev/full
           1
% GRIB_MULTI_WRITE: Error encountered writing to file. File: /dev/full
% Execution halted at: \$MAIN\$          " "a failed write returns"
finish
