-- array_compound: a[i] = a[i] + x into three tables of 1000, 1000 passes.
local function main()
  local ia, la, fa = {}, {}, {}
  for i = 1, 1000 do ia[i] = 0; la[i] = 0; fa[i] = 0.0 end
  for k = 0, 999 do
    for i = 1, 1000 do
      ia[i] = ia[i] + 1
      la[i] = la[i] + k
      fa[i] = fa[i] + 0.5
    end
  end
  print(ia[8], la[8], fa[8])
end
main()
