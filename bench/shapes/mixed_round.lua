-- mixed_round: one loop of 2x10^5 rounds mixing %, table reads and stores,
-- fields read and stored, if, while and if/elseif (CASE), a call (Lua has
-- no keywords: the factor by position) and sqrt.
local sqrt = math.sqrt
local function scale(x, factor) return x * factor end
local function main()
  local a = {}
  for k = 1, 100 do a[k] = 0.0 end
  local st = {count = 0, total = 0.0}
  for i = 0, 199999 do
    local k = i % 100 + 1
    local v = a[k] + sqrt(i + 0.0)
    if v > 1000.0 then v = v - 1000.0 end
    local n = i % 13
    while n > 3 do n = n - 3 end
    if n == 0 then st.count = st.count + 1
    elseif n == 1 then st.total = st.total + v
    elseif n == 2 then a[k] = scale(v, 0.5)
    else a[k] = v end
  end
  local t = 0.0
  for k = 1, 100 do t = t + a[k] end
  print(string.format('%d %.14e %.14e', st.count, st.total, t))
end
main()
