-- long_array_store: a[i % 1000] = i into a table of 1000 integers, 3x10^6.
local function main()
  local a = {}
  for k = 1, 1000 do a[k] = 0 end
  for i = 0, 2999999 do a[i % 1000 + 1] = i end
  print(a[1], a[501], a[1000])
end
main()
