-- mixed_types: the mixed-type loop (integers and floats, all exact), 5x10^5.
local function main()
  local b, n, l, d, q = 7, 300, 0, 0.0, 0
  for i = 0, 499999 do
    l = l + b * n
    local f = (i % 8) + 0.5
    d = d + f * 2.0
    d = d - n // 4
    q = q + l
  end
  print(l, q)
  print(string.format('%.14e', d))
end
main()
