-- for_int_body: two nested for loops (200 x 5000) with a body of four statements.
local function main()
  local s, t, z = 0, 0, 0
  for j = 0, 199 do
    for i = 0, 4999 do
      local k = i % 7
      s = s + k
      if k == 0 then z = z + 1 end
      t = t + j
    end
  end
  print(s, t, z)
end
main()
