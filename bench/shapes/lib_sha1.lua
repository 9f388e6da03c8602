-- lib_sha1: SHA-1 of a 128000-byte message over 32-bit words (masked), written
-- out: padding, the schedule, the 80 rounds.
local M = 0xFFFFFFFF
local function rotl(x, n) return ((x << n) | (x >> (32 - n))) & M end
local function digest(msg)
  local n = #msg
  local len = ((n + 8) // 64 + 1) * 64
  local p = {}
  for k = 1, len do p[k] = 0 end
  for k = 1, n do p[k] = msg[k] end
  p[n + 1] = 128
  local bits = n * 8
  for k = 0, 7 do p[len - k] = (bits >> (8 * k)) & 255 end
  local h0, h1, h2, h3, h4 = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0
  local w = {}
  for blk = 0, len - 1, 64 do
    for t = 0, 15 do
      local k = blk + 4 * t + 1
      w[t] = (p[k] << 24) | (p[k + 1] << 16) | (p[k + 2] << 8) | p[k + 3]
    end
    for t = 16, 79 do w[t] = rotl(w[t - 3] ~ w[t - 8] ~ w[t - 14] ~ w[t - 16], 1) end
    local a, b, c, d, e = h0, h1, h2, h3, h4
    for t = 0, 79 do
      local f, kc
      if t < 20 then
        f = (b & c) | ((~b & M) & d)
        kc = 0x5A827999
      elseif t < 40 then
        f = b ~ c ~ d
        kc = 0x6ED9EBA1
      elseif t < 60 then
        f = (b & c) | (b & d) | (c & d)
        kc = 0x8F1BBCDC
      else
        f = b ~ c ~ d
        kc = 0xCA62C1D6
      end
      local tmp = (rotl(a, 5) + f + e + kc + w[t]) & M
      e = d
      d = c
      c = rotl(b, 30)
      b = a
      a = tmp
    end
    h0 = (h0 + a) & M
    h1 = (h1 + b) & M
    h2 = (h2 + c) & M
    h3 = (h3 + d) & M
    h4 = (h4 + e) & M
  end
  return 'sha1:' .. string.format('%08x%08x%08x%08x%08x', h0, h1, h2, h3, h4)
end
local function main()
  local msg = {}
  for i = 0, 127999 do msg[i + 1] = i % 251 end
  print(digest(msg))
end
main()
