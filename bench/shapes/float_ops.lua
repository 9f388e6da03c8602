-- float_ops: the FLOAT loop (every value exact in float32 and float64), 10^6.
local function main()
  local s, c = 0.0, 0
  for i = 0, 999999 do
    local x = (i % 64) * 0.25
    local y = x * x - x / 2.0 + 1.0
    s = s + y
    if s > 1000.0 then
      s = s - 1000.0
      c = c + 1
    end
  end
  print(s, c)
end
main()
