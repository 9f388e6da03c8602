-- for_byte_nested: a counter of 0 to 199 inside a loop of 2x10^4 rounds.
local function main()
  local s = 0
  for k = 0, 19999 do
    for b = 0, 199 do s = s + b end
  end
  print(s)
end
main()
