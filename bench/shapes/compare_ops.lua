-- compare_ops: == ~= < <= > >= on integers and floats as if conditions, 5x10^5.
local function main()
  local c = 0
  for i = 0, 499999 do
    local j = i % 17
    local x = j * 0.5
    if j == 3 then c = c + 1 end
    if j ~= 5 then c = c + 2 end
    if x < 4.0 then c = c + 3 end
    if x <= 4.0 then c = c + 4 end
    if j > 12 then c = c + 5 end
    if x >= 6.5 then c = c + 6 end
  end
  print(c)
end
main()
