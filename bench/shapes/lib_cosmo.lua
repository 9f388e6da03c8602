-- lib_cosmo: comoving distance by midpoint summation (5000 steps) for 100
-- redshifts, luminosity distance and distance modulus.
local sqrt, log = math.sqrt, math.log
local function dc(z, om, ol, h0, nstep)
  local ok = 1.0 - om - ol
  local dz = z / nstep
  local s = 0.0
  for k = 0, nstep - 1 do
    local zp = 1.0 + (k + 0.5) * dz
    s = s + 1.0 / sqrt(om * zp ^ 3 + ok * zp ^ 2 + ol)
  end
  return 299792.458 / h0 * s * dz
end
local function main()
  local mu, d1 = 0.0, 0.0
  for i = 1, 100 do
    local z = i * 0.02
    local d = dc(z, 0.3, 0.7, 70.0, 5000)
    local dl = (1.0 + z) * d
    mu = mu + 5.0 * log(dl, 10) + 25.0
    if i == 50 then d1 = d end
  end
  print(string.format('%.14e %.14e', d1, mu))
end
main()
