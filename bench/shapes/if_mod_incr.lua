-- if_mod_incr: if i % 3 == 0 then c = c + 1, 5x10^6 rounds.
local function main()
  local c = 0
  for i = 0, 4999999 do
    if i % 3 == 0 then c = c + 1 end
  end
  print(c)
end
main()
