-- long_ops: the LONG generator (no value leaves 32 bits or goes negative), 10^6.
local function main()
  local x, y, z = 1, 0, 0
  for i = 0, 999999 do
    x = (x * 1103 + 12345) % 65536
    y = x // 13
    z = (z + x * 2 - y) % 1000003
  end
  print(x, y, z)
end
main()
