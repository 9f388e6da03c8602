-- struct_tag_read: s = s + st.x, a field of a table, 3x10^6 rounds.
local function main()
  local st = {x = 1.5, y = 2}
  local s = 0.0
  for i = 0, 2999999 do s = s + st.x end
  print(s)
end
main()
