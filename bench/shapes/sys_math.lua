-- sys_math: math.abs, math.sqrt, conversions, rounding (no .5 value here),
-- << and >>, 5x10^5 rounds.
local abs, sqrt, floor = math.abs, math.sqrt, math.floor
local function main()
  local s, t = 0, 0.0
  for i = 0, 499999 do
    local x = abs(i - 250000)
    local y = sqrt(x + 0.0)
    local k = i % 30000
    local l = floor(y)
    local m = (l << 2) + (k >> 1)
    s = s + m + floor(y + 0.5)
    t = t + (k + 0.0) * 0.5
  end
  print(s)
  print(string.format('%.14e', t))
end
main()
