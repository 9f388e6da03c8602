-- array_offsets: a[i + 1], a[i + 2] and a[#a] on a table of 1000, 1000 passes.
local function main()
  local a = {}
  for k = 0, 999 do a[k + 1] = k % 97 end
  for k = 1, 1000 do
    for i = 1, 998 do a[i] = (a[i + 1] + a[i + 2] + a[#a]) % 1000 end
    a[#a] = a[1]
  end
  print(a[1], a[501], a[#a])
end
main()
