-- logical_ops: and, or, not in if conditions, 10^6 rounds.
local function main()
  local c1, c2, c3 = 0, 0, 0
  for i = 0, 999999 do
    local j = i % 15
    if j % 3 == 0 and j % 5 == 0 then c1 = c1 + 1 end
    if j == 1 or j == 7 then c2 = c2 + 1 end
    if not (j < 10) then c3 = c3 + 1 end
  end
  print(c1, c2, c3)
end
main()
