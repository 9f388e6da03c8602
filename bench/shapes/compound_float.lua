-- compound_float: s = s + i * 0.5 (Lua has no +=), 3x10^6 rounds.
local function main()
  local s = 0.0
  for i = 0, 2999999 do s = s + i * 0.5 end
  print(string.format('%.14e', s))
end
main()
