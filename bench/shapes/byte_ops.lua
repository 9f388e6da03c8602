-- byte_ops: the BYTE loop, each result masked to 8 bits, 10^6 rounds.
local function main()
  local b, c, n = 0, 1, 0
  for i = 0, 999999 do
    b = (b + 7) & 255
    c = (c * 3) & 255
    local d = (b - c) & 255
    n = n + d // 5
    if b > c then n = n + 1 end
  end
  print(b, c, n)
end
main()
