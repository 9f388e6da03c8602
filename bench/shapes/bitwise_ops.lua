-- bitwise_ops: & | ~ (xor) ~ (not) on integers, 10^6 rounds.
local function main()
  local h, g, c = 0, 0, 0
  for i = 0, 999999 do
    h = (h ~ i) & 65535
    g = (g | (i & 255)) ~ h
    local m = (~h) & 4095
    c = c + m // 16
  end
  print(h, g, c)
end
main()
