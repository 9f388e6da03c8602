-- for_float_step: a float for loop stepping by 0.5, 2x10^5 rounds, 10 times.
local function main()
  local s, c = 0.0, 0
  for k = 0, 9 do
    for x = 0.0, 99999.5, 0.5 do
      s = s + x
      if x >= 50000.0 then c = c + 1 end
    end
  end
  print(s, c)
end
main()
