-- call_by_name: functions called through their names in a table and a
-- method through its name in the object, 3x10^5 rounds of the three.
local fns = {}
function fns.sq(x) return x * x end
function fns.cube(x) return x * x * x end
function fns.put(n) return n + 1 end
local Obj = {}
Obj.__index = Obj
function Obj:get(k) return self.base + k end
local function main()
  local names = {'sq', 'cube'}
  local o = setmetatable({base = 10}, Obj)
  local s, t, u = 0, 0, 0
  for i = 0, 299999 do
    s = s + fns[names[i % 2 + 1]](i % 30)
    local r = fns['put'](i % 7)
    t = t + r
    u = u + o['get'](o, i % 3)
  end
  print(s, t, u)
end
main()
