-- int_ops: the INT loop (values inside 16 bits, all non-negative), 5x10^5 rounds.
local function main()
  local h, t = 0, 0
  for j = 0, 99 do
    for i = 0, 4999 do
      h = (h * 3 + i) % 1000
      local d = i // 7
      local e = i - d * 7
      t = (t + e + h) % 30000
      if e > 3 then t = t - 1 end
    end
  end
  print(h, t)
end
main()
