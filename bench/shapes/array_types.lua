-- array_types: subscript reads of five tables of integers and floats, 5x10^5.
local function main()
  local b, n, u, q, d = {}, {}, {}, {}, {}
  for k = 0, 255 do
    b[k + 1] = k; n[k + 1] = k - 128; u[k + 1] = k + 60000
    q[k + 1] = k * 1000000000; d[k + 1] = k * 0.25
  end
  local sb, sn, su, sq, sd = 0, 0, 0, 0, 0.0
  for i = 0, 499999 do
    local k = i % 256 + 1
    sb = sb + b[k]
    sn = sn + n[k]
    su = su + u[k]
    sq = sq + q[k]
    sd = sd + d[k]
  end
  print(sb, sn, su, sq)
  print(string.format('%.14e', sd))
end
main()
