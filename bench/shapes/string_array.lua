-- string_array: subscript reads and stores of tables of strings and #, 10^6.
local function main()
  local names = {'alpha', 'beta', 'gamma', 'delta', 'epsilon'}
  local a = {}
  for k = 1, 100 do a[k] = '' end
  local n = 0
  for i = 0, 999999 do
    local k = i % 100 + 1
    a[k] = names[i % 5 + 1]
    n = n + #a[k]
  end
  print(n, a[100])
end
main()
