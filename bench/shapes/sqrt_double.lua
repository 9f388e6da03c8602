-- sqrt_double: s = s + sqrt(i + 0.0), 3x10^6 rounds.
local sqrt = math.sqrt
local function main()
  local s = 0.0
  for i = 0, 2999999 do s = s + sqrt(i + 0.0) end
  print(string.format('%.14e', s))
end
main()
