-- goto_loop: a label and goto, 3x10^6 rounds.
local function main()
  local i, s = 0, 0
  ::top::
  s = s + (i % 11)
  i = i + 1
  if i < 3000000 then goto top end
  print(s)
end
main()
