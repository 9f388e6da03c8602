-- str_compare: string concatenation and ==, <, ~= on strings, 5x10^5 rounds.
local function main()
  local words = {'apple', 'banana', 'cherry', 'date'}
  local c1, c2, c3 = 0, 0, 0
  local s
  for i = 0, 499999 do
    local w = words[i % 4 + 1]
    if w == 'banana' then c1 = c1 + 1 end
    if w < 'c' then c2 = c2 + 1 end
    s = w .. '_' .. w
    if s ~= 'date_date' then c3 = c3 + 1 end
  end
  print(c1, c2, c3, s)
end
main()
