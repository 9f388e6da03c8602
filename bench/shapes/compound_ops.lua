-- compound_ops: the compound assignments written out (Lua has none), 10^6.
local function main()
  local a, b, d, e, c, k = 0, 5000000, 1.0, 1.0, 0, 0
  for i = 0, 999999 do
    a = a + i % 10
    b = b - 3
    d = d * 1.0000001
    e = e / 1.00000005
    c = c + 1
    k = k - 1
  end
  print(a, b, c, k)
  print(string.format('%.14e %.14e', d, e))
end
main()
