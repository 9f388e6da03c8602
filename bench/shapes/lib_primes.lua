-- lib_primes: primes below 2x10^5 by trial division by the primes found so
-- far, the table in upvalues (the COMMON block), loops with goto.
local primes, nprimes
local function init()
  primes = {}
  for k = 1, 20000 do primes[k] = 0 end
  primes[1] = 2
  nprimes = 1
end
local function isprime(n)
  local k = 0
  ::next::
  local p = primes[k + 1]
  if p * p > n then return 1 end
  if n % p == 0 then return 0 end
  k = k + 1
  if k < nprimes then goto next end
  return 1
end
local function main()
  init()
  local n = 3
  ::candidate::
  if isprime(n) == 1 then
    primes[nprimes + 1] = n
    nprimes = nprimes + 1
  end
  n = n + 2
  if n < 200000 then goto candidate end
  local t = 0
  for k = 1, 20000 do t = t + primes[k] end
  print(nprimes, primes[nprimes], t)
end
main()
