-- double_mul: s = s * 1.0000001, 3x10^6 rounds.
local function main()
  local s = 1.0
  for i = 0, 2999999 do s = s * 1.0000001 end
  print(string.format('%.14e', s))
end
main()
