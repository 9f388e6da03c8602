-- case_stmt: CASE as an if / elseif chain on the selector computed once, 10^6.
local function main()
  local a, b, c = 0, 0, 0
  for i = 0, 999999 do
    local k = i % 6
    if k == 0 then a = a + 1
    elseif k == 1 then b = b + 2
    elseif k == 2 then a = a - 1
    elseif k == 3 then b = b - 1; a = a + 3
    else c = c + 1 end
  end
  print(a, b, c)
end
main()
