-- long64_ops: the hash modulo a prime (inside 63 bits), 10^6 rounds.
local function main()
  local h, g = 0, 0
  for i = 0, 999999 do
    h = (h * 31 + i) % 1000000007
    g = g + h // 1000
  end
  print(h, g)
end
main()
