-- complex_ops: z = z * w + c summed, the complex values as pairs of locals, 10^6.
local function main()
  local zr, zi = 0.0, 0.0
  local wr, wi = 0.0, 1.0
  local cr, ci = 1.0, 2.0
  local sr, si = 0.0, 0.0
  for i = 0, 999999 do
    zr, zi = zr * wr - zi * wi + cr, zr * wi + zi * wr + ci
    sr, si = sr + zr, si + zi
  end
  print(sr, si, zr, zi)
end
main()
