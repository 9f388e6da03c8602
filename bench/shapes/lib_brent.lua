-- lib_brent: Brent's root finder calling its function by name (a table of
-- functions), the roots of cos(x) = c x on [0, pi/2] for 20000 values of c.
local abs, cos = math.abs, math.cos
local fns = {}
function fns.f(x, c) return cos(x) - c * x end
local function root(fname, a, b, c, tol)
  local fa = fns[fname](a, c)
  local fb = fns[fname](b, c)
  if abs(fa) < abs(fb) then a, b = b, a; fa, fb = fb, fa end
  local cc, fc, d, mflag, iters = a, fa, 0.0, true, 0
  while fb ~= 0.0 and abs(b - a) >= tol do
    local s
    if fa ~= fc and fb ~= fc then
      s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc))
        + cc * fa * fb / ((fc - fa) * (fc - fb))
    else
      s = b - fb * (b - a) / (fb - fa)
    end
    local q = (3.0 * a + b) / 4.0
    if (s - q) * (s - b) >= 0.0 or (mflag and abs(s - b) >= abs(b - cc) / 2.0)
      or (not mflag and abs(s - b) >= abs(cc - d) / 2.0) or (mflag and abs(b - cc) < tol)
      or (not mflag and abs(cc - d) < tol) then
      s = (a + b) / 2.0
      mflag = true
    else
      mflag = false
    end
    local fs = fns[fname](s, c)
    d = cc
    cc = b
    fc = fb
    if fa * fs < 0.0 then b = s; fb = fs else a = s; fa = fs end
    if abs(fa) < abs(fb) then a, b = b, a; fa, fb = fb, fa end
    iters = iters + 1
  end
  return b, iters
end
local function main()
  local s, n = 0.0, 0
  for k = 0, 19999 do
    local c = 0.1 + k * 2.5e-4
    local r, it = root('f', 0.0, math.pi / 2.0, c, 1e-12)
    s = s + r
    n = n + it
  end
  print(n)
  print(string.format('%.14e', s))
end
main()
