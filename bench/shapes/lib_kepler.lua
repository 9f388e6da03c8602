-- lib_kepler: Kepler's equation E - e sin E = M by bisection on [M - e, M + e]
-- to 1e-12, 3000 mean anomalies x 9 eccentricities.
local sin = math.sin
local function solve(m, e)
  local lo, hi = m - e, m + e
  local iters = 0
  while hi - lo > 1e-12 do
    local mid = 0.5 * (lo + hi)
    if mid - e * sin(mid) - m > 0.0 then hi = mid else lo = mid end
    iters = iters + 1
  end
  return 0.5 * (lo + hi), iters
end
local function main()
  local s, n = 0.0, 0
  for j = 1, 9 do
    local e = j * 0.1
    for k = 0, 2999 do
      local m = k * (2.0 * math.pi / 3000.0)
      local ea, it = solve(m, e)
      s = s + ea
      n = n + it
    end
  end
  print(n)
  print(string.format('%.14e', s))
end
main()
