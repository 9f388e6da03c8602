-- fib_int: recursive fib(30), printed as the 16-bit INT the KWO sums wrap to
-- (wrapping at the end gives the same as wrapping each sum).
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local function main()
  local x = fib(30)
  print(((x + 32768) & 0xFFFF) - 32768)
end
main()
