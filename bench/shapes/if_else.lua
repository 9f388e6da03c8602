-- if_else: an if / elseif / else chain on a float, 10^6 rounds.
local function main()
  local s = 0.0
  for i = 0, 999999 do
    local x = (i % 1000) * 0.01
    if x < 2.5 then s = s + x elseif x < 5.0 then s = s - x else s = s + 1.0 end
  end
  print(string.format('%.14e', s))
end
main()
