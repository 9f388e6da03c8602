-- call_func: s = s + f(1.5), f returning x * 2.0, 3x10^6 calls.
local function f(x) return x * 2.0 end
local function main()
  local s = 0.0
  for i = 0, 2999999 do s = s + f(1.5) end
  print(s)
end
main()
