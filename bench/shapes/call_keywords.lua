-- call_keywords: Lua has no keywords: the same parameters by position, 10^6.
local function f(x, scale, offset, neg)
  local y = x * scale + offset
  if neg then y = -y end
  return y
end
local function main()
  local s = 0.0
  for i = 0, 999999 do
    if i % 2 == 0 then s = s + f(1.5, 2.0, 0.25, nil)
    else s = s + f(0.5, 3.0, 1.0, true) end
  end
  print(string.format('%.14e', s))
end
main()
