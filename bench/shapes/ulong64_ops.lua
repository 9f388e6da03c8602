-- ulong64_ops: the ULONG64 generator (Lua's integers wrap at 2^64), 10^6 rounds.
local function main()
  local x, c = 1, 0
  for i = 0, 999999 do
    x = x * 6364136223846793005 + 1442695040888963407
    c = c + (x >> 60)
  end
  print(x >> 11, c)
end
main()
