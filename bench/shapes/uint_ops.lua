-- uint_ops: the UINT generator masked to 16 bits, 10^6 rounds.
local function main()
  local u, t = 1, 0
  for i = 0, 999999 do
    u = (u * 25173 + 13849) & 0xFFFF
    local v = u // 3
    t = t + v % 100
  end
  print(u, t)
end
main()
