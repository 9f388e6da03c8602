-- lib_distort: a 2-D distortion polynomial of degree 3, term by term, on a
-- 250 x 250 grid; the mean shift.
local function main()
  local n = 4
  local kx, ky = {}, {}
  for i = 0, n - 1 do
    kx[i], ky[i] = {}, {}
    for j = 0, n - 1 do
      kx[i][j] = 1e-3 / (1.0 + i + 2.0 * j)
      ky[i][j] = -2e-3 / (2.0 + i + j)
    end
  end
  kx[0][1] = 1.0
  ky[1][0] = 1.0
  local sx, sy = 0.0, 0.0
  for yy = 0, 249 do
    for xx = 0, 249 do
      local u = xx / 250.0
      local v = yy / 250.0
      local xs, ys, vp = 0.0, 0.0, 1.0
      for i = 0, n - 1 do
        local up = 1.0
        for j = 0, n - 1 do
          xs = xs + kx[i][j] * up * vp
          ys = ys + ky[i][j] * up * vp
          up = up * u
        end
        vp = vp * v
      end
      sx = sx + (xs - u)
      sy = sy + (ys - v)
    end
  end
  print(string.format('%.14e %.14e', sx / 62500.0, sy / 62500.0))
end
main()
