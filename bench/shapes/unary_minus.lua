-- unary_minus: unary minus on floats and integers, 10^6 rounds.
local function main()
  local x, k, s = 1.0, 5, 0.0
  for i = 0, 999999 do
    x = -x
    k = -k + 1
    s = s + x * (i % 10) - (-k)
  end
  print(x, k)
  print(string.format('%.14e', s))
end
main()
