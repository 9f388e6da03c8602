-- dcomplex_ops: z = z * w; s = s + z / (z + 2), the complex values as pairs
-- of locals, 10^6 rounds.
local function main()
  local zr, zi = 1.0, 0.0
  local wr, wi = math.cos(1e-3), math.sin(1e-3)
  local sr, si = 0.0, 0.0
  for i = 0, 999999 do
    zr, zi = zr * wr - zi * wi, zr * wi + zi * wr
    local dr, di = zr + 2.0, zi
    local d = dr * dr + di * di
    sr, si = sr + (zr * dr + zi * di) / d, si + (zi * dr - zr * di) / d
  end
  print(string.format('%.14e %.14e %.14e %.14e', sr, si, zr, zi))
end
main()
