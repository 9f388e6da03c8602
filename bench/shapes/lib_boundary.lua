-- lib_boundary: an 8-neighbour boundary walk (Moore tracing) round a slotted
-- disk on a 300 x 300 image, 200 times; the CASE on the direction as an if chain.
local function walk(img, x0, y0)
  local x, y, d, first, n, sumx, done = x0, y0, 7, -1, 0, 0, false
  local dx, dy
  repeat
    local k = (d + 5) % 8
    local found = false
    repeat
      if k == 0 then dx = 1; dy = 0
      elseif k == 1 then dx = 1; dy = 1
      elseif k == 2 then dx = 0; dy = 1
      elseif k == 3 then dx = -1; dy = 1
      elseif k == 4 then dx = -1; dy = 0
      elseif k == 5 then dx = -1; dy = -1
      elseif k == 6 then dx = 0; dy = -1
      else dx = 1; dy = -1 end
      if img[y + dy][x + dx] ~= 0 then found = true else k = (k + 1) % 8 end
    until found
    if first < 0 then first = k
    elseif x == x0 and y == y0 and k == first then done = true end
    if not done then
      x = x + dx
      y = y + dy
      d = k
      n = n + 1
      sumx = sumx + x
    end
  until done
  return n, sumx
end
local function main()
  local nx = 300
  local img = {}
  for y = 0, nx - 1 do
    local row = {}
    for x = 0, nx - 1 do
      if (x - 150) ^ 2 + (y - 150) ^ 2 <= 14400 and not (x > 140 and x < 160 and y < 150) then
        row[x] = 1
      else
        row[x] = 0
      end
    end
    img[y] = row
  end
  local x0, y0 = -1, -1
  for y = 0, nx - 1 do
    for x = 0, nx - 1 do
      if img[y][x] ~= 0 then x0 = x; y0 = y; break end
    end
    if y0 >= 0 then break end
  end
  local total, sx = 0, 0
  for rep = 1, 200 do
    local n
    n, sx = walk(img, x0, y0)
    total = total + n
  end
  print(x0, y0, total, sx)
end
main()
