-- self_tags: a method reading and storing self's fields, 6x10^5 calls.
local Particle = {}
Particle.__index = Particle
function Particle.new(a) return setmetatable({x = 0.0, v = 0.0, a = a, n = 0}, Particle) end
function Particle:step(dt)
  self.v = self.v + self.a * dt
  self.x = self.x + self.v * dt
  if self.x > 100.0 then
    self.x = self.x - 100.0
    self.n = self.n + 1
  end
end
function Particle:pos() return self.x end
function Particle:laps() return self.n end
local function main()
  local p = Particle.new(2.0)
  for i = 0, 599999 do p:step(0.01) end
  print(string.format('%d %.14e', p:laps(), p:pos()))
end
main()
