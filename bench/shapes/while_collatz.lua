-- while_collatz: the Collatz steps of 1 to 15000 in a while loop.
local function main()
  local steps = 0
  for n0 = 1, 15000 do
    local n = n0
    while n ~= 1 do
      if n % 2 == 0 then n = n // 2 else n = 3 * n + 1 end
      steps = steps + 1
    end
  end
  print(steps)
end
main()
