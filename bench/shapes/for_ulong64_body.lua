-- for_ulong64_body: a loop of 10^6 rounds with a body of three statements.
local function main()
  local s, t = 0, 0
  for i = 0, 999999 do
    s = s + (i & 15)
    t = t ~ i
    if i % 3 == 0 then s = s + 1 end
  end
  print(s, t)
end
main()
