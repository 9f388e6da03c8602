-- common_sysvar: file-level locals (the shared block), math.pi and an
-- upvalue holding !DTOR's value (pi / 180 rounded to single precision).
local DTOR = 0.01745329238474369
local count, total, bumps = 0, 0.0, 0
local function bump() bumps = bumps + 1 end
local function main()
  count, total, bumps = 0, 0.0, 0
  local f = 0.0
  for i = 0, 999999 do
    total = total + math.pi * (i % 360)
    count = count + 1
    if i % 1000 == 0 then bump() end
    f = f + DTOR
  end
  print(count, bumps)
  print(string.format('%.14e %.14e', total, f))
end
main()
