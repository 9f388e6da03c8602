-- call_proc_args: a function of a float, an integer and a string; the
-- output argument is its result, 10^6 calls.
local function acc(x, n, tag) return x * 2.0 + n end
local function main()
  local s = 0.0
  for i = 0, 999999 do
    local r = acc(0.5, i % 10, 'ab')
    s = s + r
  end
  print(string.format('%.14e', s))
end
main()
