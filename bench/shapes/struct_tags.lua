-- struct_tags: fields read and stored: st.x, st.v[k], r[k].x, r[k].y, 5x10^5.
local function main()
  local st = {x = 0, v = {}}
  for k = 1, 10 do st.v[k] = 0.0 end
  local r = {}
  for k = 1, 10 do r[k] = {x = 0, y = 0.0} end
  for i = 0, 499999 do
    local k = i % 10
    st.x = st.x + 1
    st.v[k + 1] = st.v[k + 1] + 0.5
    r[k + 1].x = r[k + 1].x + k
    r[k + 1].y = st.v[k + 1] * 2.0
  end
  print(st.x, r[10].x, st.v[4], r[10].y)
end
main()
