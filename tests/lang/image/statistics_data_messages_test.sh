#!/usr/bin/env bash
# IMAGE_STATISTICS data messages use the return action: the message is
# printed, the statement ends without storing statistics, the session goes on.
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session 'l = [1.0] & m = -5 & image_statistics, [1.5, 2], lut = l, mean = m & print, "after", m' \
  'image_statistics, [0b, 2b], lut = l, mean = m & print, "after", m' \
  'image_statistics, [1LL, 2], mean = m & print, "after", m' \
  'z = [0, 0] & image_statistics, [1LL, 2], mask = z, count = c & print, "nothing read", c' \
  'exit')
expect "non-integer LUT data" '^% IMAGE_STATISTICS: LUT used with non-integer data\.$' "$out"
expect "LUT range" '^% IMAGE_STATISTICS: Data value outside LUT range\.$' "$out"
expect "bad type" '^% IMAGE_STATISTICS: Bad DATA/LUT data type\.$' "$out"
same "$(grep -c '^after *-5$' <<<"$out")" 3 "statistics not stored, statements go on"
expect "a mask that selects nothing reads no element" '^nothing read +0$' "$out"
finish
