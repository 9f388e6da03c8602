-- float_array_update: a[i] = a[i] + 1.0 over a table of 1000 floats, 10^4 times.
local function main()
  local a = {}
  for i = 1, 1000 do a[i] = 0.0 end
  for k = 1, 10000 do
    for i = 1, 1000 do a[i] = a[i] + 1.0 end
  end
  local t = 0.0
  for i = 1, 1000 do t = t + a[i] end
  print(a[1], a[1000], t)
end
main()
