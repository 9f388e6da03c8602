-- sys_nelements: # in a while condition over a table of 1000, 10^4 times.
local function main()
  local a = {}
  for k = 0, 999 do a[k + 1] = k end
  local s = 0
  for k = 0, 9999 do
    local i = k % 7
    while i < #a do
      s = s + a[i + 1]
      i = i + 7
    end
  end
  print(s)
end
main()
