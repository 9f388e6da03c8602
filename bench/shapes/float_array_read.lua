-- float_array_read: s = s + a[i % 1000] over a table of 1000 floats, 3x10^6.
local function main()
  local a = {}
  for k = 0, 999 do a[k + 1] = (k % 8) / 8 end
  local s = 0.0
  for i = 0, 2999999 do s = s + a[i % 1000 + 1] end
  print(s)
end
main()
