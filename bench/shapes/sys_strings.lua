-- sys_strings: tostring, trimming, #, find, sub and gsub of whitespace runs, 2x10^5.
local function main()
  local n, c = 0, 0
  local v
  for i = 0, 199999 do
    local t = tostring(i):match('^%s*(.-)%s*$')
    n = n + #t
    local p = t:find('7', 1, true)
    if p then c = c + p - 1 end
    local u = t:sub(2, 3)
    n = n + #u
    v = ('  a  ' .. t .. '   b '):gsub('%s+', ' ')
    n = n + #v
  end
  print(n, c, v .. '.')
end
main()
