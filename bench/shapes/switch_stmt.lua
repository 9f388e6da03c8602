-- switch_stmt: SWITCH's fall-through written out as an if / elseif chain, 10^6.
local function main()
  local a, b, c, d, e = 0, 0, 0, 0, 0
  for i = 0, 999999 do
    local k = i % 5
    if k == 0 then a = a + 1; b = b + 1
    elseif k == 1 then b = b + 1
    elseif k == 2 then c = c + 1; d = d + 1; e = e + 1
    elseif k == 3 then d = d + 1; e = e + 1
    else e = e + 1 end
  end
  print(a, b, c, d, e)
end
main()
