-- string_concat: s = t .. 'def', 10^6 rounds.
local function main()
  local t = 'abc'
  local s
  for i = 0, 999999 do s = t .. 'def' end
  print(s, #s)
end
main()
