-- float_begin_end: x = x + 0.1; if x > 1000.0 then c = c + 1, 3x10^6 rounds
-- (double precision: the count differs from float32's by a few rounds).
local function main()
  local x = 0.0
  local c = 0
  for i = 0, 2999999 do
    x = x + 0.1
    if x > 1000.0 then c = c + 1 end
  end
  print(c)
end
main()
