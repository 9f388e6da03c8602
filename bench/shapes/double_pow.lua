-- double_pow: ^ on floats (Lua's ^ always gives a float, so c is a float
-- here: exact at this size), 10^6 rounds.
local function main()
  local s, c = 0.0, 0
  for i = 1, 1000000 do
    local x = i * 1e-3
    s = s + x ^ 2 - x ^ 0.5
    c = c + (i % 50) ^ 2
  end
  print(string.format('%.14e', s))
  print(string.format('%d', c))
end
main()
