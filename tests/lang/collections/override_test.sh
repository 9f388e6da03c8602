#!/usr/bin/env bash
# A subclass that overrides only _VALIDATEKEY is honoured by a plain h[key]
# read and store (GET stays the built-in one), and a method compiled after
# the class was first used gives a subscript the same answer as a call by
# name (both follow the method resolver).
. "$(dirname "$0")/../lib/testlib.sh"

mkdir -p "$work/src"
cat > "$work/src/lateh__define.pro" <<'PRO'
pro lateh::_validatekey, key
  if isa(key, 'string') && key[0] eq 'bad' then message, 'refused by the subclass'
  self.hash::_validatekey, key
end
pro lateh__define
  void = {lateh, inherits hash}
end
PRO
cat > "$work/src/late_get.pro" <<'PRO'
function lateh::get, key, _extra=ex
  return, 'over:' + strtrim(string(self.hash::get(key, _extra=ex)), 2)
end
PRO
out=$(cd "$work/src" && printf '%s\n' \
  "p = hash('a', 5) & print, 'plain: ', p['a']" \
  "h = obj_new('lateh') & h['a'] = 1" \
  "print, 'before: ', h['a']" \
  "x = h['bad']" \
  "h['bad'] = 3" \
  "print, 'count: ', h.count()" \
  ".compile late_get" \
  "print, 'after: ', string(h['a']) eq string(h.get('a'))" | \
  KWO_PATH="$work/src:<KWO_DEFAULT>" timeout 60 "$KWO" -quiet 2>&1)
expect "a plain HASH" '^plain:        5$' "$out"
expect "built-in GET" '^before:        1$' "$out"
n=$(grep -c 'refused by the subclass' <<<"$out")
same "$n" "2" "the _VALIDATEKEY override on read and store"
expect "the refused store left nothing" '^count:            1$' "$out"
expect "subscript and call by name agree" '^after:    1$' "$out"
finish
