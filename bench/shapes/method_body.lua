-- method_body: two methods with real bodies (a running mean), 10^6 calls.
local Acc = {}
Acc.__index = Acc
function Acc.new() return setmetatable({total = 0.0, count = 0}, Acc) end
function Acc:add(v)
  self.total = self.total + v
  self.count = self.count + 1
  return self.total / self.count
end
function Acc:reset()
  self.total = 0.0
  self.count = 0
end
local function main()
  local o = Acc.new()
  local m = 0.0
  for i = 0, 999999 do
    m = m + o:add(i % 100)
    if i % 1000 == 999 then o:reset() end
  end
  print(string.format('%.14e', m))
end
main()
