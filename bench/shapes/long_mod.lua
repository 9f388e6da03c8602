-- long_mod: c = c + (i % 7), 5x10^6 rounds (i >= 0: % is MOD).
local function main()
  local c = 0
  for i = 0, 4999999 do c = c + (i % 7) end
  print(c)
end
main()
