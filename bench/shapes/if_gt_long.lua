-- if_gt_long: if i > 5000000 then c = c + 1, 10^7 rounds.
local function main()
  local c = 0
  for i = 0, 9999999 do
    if i > 5000000 then c = c + 1 end
  end
  print(c)
end
main()
