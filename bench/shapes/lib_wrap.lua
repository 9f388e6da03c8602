-- lib_wrap: greedy text wrapping with find and sub, widths 20 to 79 of a
-- 4000-word text.
local function lines(text, width)
  local n, pos, len, line = 0, 1, #text, ''
  while pos <= len do
    local q = text:find(' ', pos, true)
    if not q then q = len + 1 end
    local word = text:sub(pos, q - 1)
    if line == '' then line = word
    elseif #line + 1 + #word <= width then line = line .. ' ' .. word
    else
      n = n + 1
      line = word
    end
    pos = q + 1
  end
  if line ~= '' then n = n + 1 end
  return n, line
end
local function main()
  local vocab = {'the', 'quick', 'brown', 'fox', 'jumps', 'over', 'a', 'lazy',
    'dog', 'while', 'seventeen', 'aardvarks', 'watch'}
  local words = {}
  for i = 0, 3999 do words[i + 1] = vocab[(i * 7) % 13 + 1] end
  local text = table.concat(words, ' ')
  local total, last = 0, nil
  for width = 20, 79 do
    local n
    n, last = lines(text, width)
    total = total + n
  end
  print(total, last)
end
main()
