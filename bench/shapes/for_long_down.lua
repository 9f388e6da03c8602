-- for_long_down: a loop counting down, 10^6 rounds, three statements.
local function main()
  local s, m = 0, 0
  for i = 999999, 0, -1 do
    s = s + i % 100
    if i % 1000 == 999 then m = m + 1 end
    s = s - 1
  end
  print(s, m)
end
main()
