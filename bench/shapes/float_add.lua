-- float_add: s = s + 1.5, 3x10^6 rounds (exact in float32 and float64 alike).
local function main()
  local s = 0.0
  for i = 0, 2999999 do s = s + 1.5 end
  print(s)
end
main()
