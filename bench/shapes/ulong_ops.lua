-- ulong_ops: the ULONG generator masked to 32 bits, 10^6 rounds.
local function main()
  local x, c = 1, 0
  for i = 0, 999999 do
    x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
    local y = x // 65536
    c = c + y % 7
  end
  print(x, c)
end
main()
