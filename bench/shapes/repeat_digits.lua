-- repeat_digits: the digit sums of 1 to 3x10^5 in repeat ... until.
local function main()
  local s = 0
  for i = 1, 300000 do
    local n = i
    repeat
      s = s + n % 10
      n = n // 10
    until n == 0
  end
  print(s)
end
main()
