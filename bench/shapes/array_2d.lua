-- array_2d: Gauss-Seidel sweeps on a 150 x 150 grid of tables, a[j][i], 50 sweeps.
local function main()
  local n = 150
  local a = {}
  for j = 0, n - 1 do
    local row = {}
    for i = 0, n - 1 do row[i] = (j == 0) and 1.0 or 0.0 end
    a[j] = row
  end
  for sweep = 1, 50 do
    for j = 1, n - 2 do
      for i = 1, n - 2 do
        a[j][i] = (a[j][i - 1] + a[j][i + 1] + a[j - 1][i] + a[j + 1][i]) * 0.25
      end
    end
  end
  print(string.format('%.14e %.14e', a[1][75], a[75][75]))
end
main()
