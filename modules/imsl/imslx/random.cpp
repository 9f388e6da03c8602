// The process-wide generator of the statistics half (see random.h).
#include "random.h"

#include <cstdint>
#include <random>

#include "imslx.h"

using imslx::Half;

namespace {

// Keeps one process-wide random stream whose algorithm is picked by an option number: plain or
// shuffled congruential, a shift-register generator, or a 32- or 64-bit Mersenne Twister. Draws,
// whether direct or through the GSL adapter, go through one function that advances the shared
// state. Setting the option or the seed restarts the stream and marks the tables stale; they are
// refilled from the congruential state on first use. A saved table must therefore be restored
// after the option and seed are set, or the restart discards it.
constexpr std::int64_t kModulus = 2147483647;  // 2^31 - 1
constexpr int kShuffle = 128;
constexpr int kGfsrP = 250, kGfsrQ = 103;

struct State {
  int option = 1;
  // Congruential steps overwrite this, so for options 1 to 7 reading the seed back gives the
  // current state, while options 9 and 10 leave it as set.
  std::int64_t seed = 1;    // the congruential state (options 1 to 7) or the set seed
  std::int64_t table[kShuffle] = {};
  std::int64_t last = 0;    // the shuffle table's last output
  bool table_full = false;
  std::uint32_t gfsr[kGfsrP] = {};
  int gfsr_at = 0;
  bool gfsr_full = false;
  std::mt19937 mt{1};
  std::mt19937_64 mt64{1};
};
State g;

std::int64_t multiplier(int option) {
  switch (option) {
    case 3: case 4: return 397204094;
    case 5: case 6: return 950706376;
    default: return 16807;
  }
}

// a x mod (2^31 - 1) without a division: 2^31 is 1 modulo the modulus, so
// the product's high bits fold onto its low ones (a, x < 2^31).
std::int64_t step(std::int64_t a) {
  // The multipliers are below 2^30, so the product fits in 64 bits and the folded sum stays under
  // twice the modulus; one subtraction is enough. For a = 16807 and seed 282475249 the product is
  // 4747561509943: high part 2210 plus low part 1622647863 gives 1622650073.
  const std::int64_t p = a * g.seed;
  std::int64_t r = (p & kModulus) + (p >> 31);
  if (r >= kModulus) r -= kModulus;
  return g.seed = r;
}

// Consumes 129 congruential steps: 128 for the table and one for the output that selects the first
// slot.
void fill_shuffle(std::int64_t a) {
  for (auto &t : g.table) t = step(a);
  g.last = step(a);
  g.table_full = true;
}

void fill_gfsr() {
  for (auto &w : g.gfsr) w = static_cast<std::uint32_t>(step(16807));
  g.gfsr_at = 0;
  g.gfsr_full = true;
}

// Leaves the seed itself alone, so changing the option continues from the present congruential
// state, not from the seed first set.
void restart() {
  g.table_full = g.gfsr_full = false;
  g.mt.seed(static_cast<std::uint32_t>(g.seed));
  g.mt64.seed(static_cast<std::uint64_t>(g.seed));
}

// The next value of the stream, from 1 to 2^31 - 2 (congruential options)
// or 1 to 2^31 - 1.
std::int64_t next() {
  switch (g.option) {
    case 1: case 3: case 5: return step(multiplier(g.option));
    case 2: case 4: case 6: {
      const std::int64_t a = multiplier(g.option);
      if (!g.table_full) fill_shuffle(a);
      // The previous output chooses the slot: 300 picks 300 % 128 = 44. That entry is returned and
      // its place refilled with a fresh step, which breaks up the serial order of the stream.
      const int j = static_cast<int>(g.last % kShuffle);
      g.last = g.table[j];
      g.table[j] = step(a);
      return g.last;
    }
    case 7: {
      if (!g.gfsr_full) fill_gfsr();
      // Each word is replaced by itself XOR the word 103 places back in the ring; adding 250 first
      // keeps the index nonnegative. For k = 0, j is 147.
      const int k = g.gfsr_at, j = (k + kGfsrP - kGfsrQ) % kGfsrP;
      g.gfsr[k] ^= g.gfsr[j];
      g.gfsr_at = (k + 1) % kGfsrP;
      const std::int64_t v = g.gfsr[k] & 0x7fffffff;
      return v ? v : next();
    }
    case 9: {
      std::uint32_t v;
      // The shift keeps the upper 31 bits, and redrawing zeros keeps the result at 1 or more.
      do v = g.mt() >> 1; while (v == 0);
      return v;
    }
    default: {
      std::uint64_t v;
      do v = g.mt64() >> 33; while (v == 0);
      return static_cast<std::int64_t>(v);
    }
  }
}

unsigned long type_get(void *) { return static_cast<unsigned long>(next() - 1); }
double type_get_double(void *) { return static_cast<double>(next()) / static_cast<double>(kModulus); }
// Seeding through GSL is ignored, so allocating the adapter cannot disturb the shared stream; the
// seed is changed by imsls_random_seed_set.
void type_set(void *, unsigned long) {}

const gsl_rng_type kType = {"kwo-stat", 2147483645UL, 0, sizeof(int), type_set, type_get, type_get_double};

bool seed_ok(const char *function, long seed) {
  // Zero is excluded because a multiplicative generator would stay at zero for ever, and the
  // modulus is congruent to zero.
  if (seed >= 1 && seed < kModulus) return true;
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function,
                "The seed must lie from 1 to 2147483646; %ld was given.", seed);
  return false;
}

}  // namespace

namespace imslx::random {
gsl_rng *rng() {
  static gsl_rng *r = gsl_rng_alloc(&kType);
  return r;
}
double uniform() { return type_get_double(nullptr); }
}  // namespace imslx::random

void imsls_random_option(int option) {
  imslx::begin(Half::Stat);
  if (option < 1 || option > 10 || option == 8) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "imsls_random_option",
                  "The generator option must be 1 to 7, 9 or 10; %d was given.", option);
    return;
  }
  g.option = option;
  restart();
}

int imsls_random_option_get() { return g.option; }

void imsls_random_seed_set(int seed) {
  imslx::begin(Half::Stat);
  if (!seed_ok("imsls_random_seed_set", seed)) return;
  g.seed = seed;
  restart();
}

int imsls_random_seed_get() { return static_cast<int>(g.seed); }

int imsls_random_seed_substream_get(int seed) {
  imslx::begin(Half::Stat);
  if (!seed_ok("imsls_random_seed_substream_get", seed)) return 0;
  std::int64_t x = seed;
  // Steps a local copy 100000 times with multiplier 16807, leaving the shared stream untouched.
  // The result is the state that option 1 reaches after 100000 draws from this seed. The product
  // stays below 2^46.
  for (int k = 0; k < 100000; ++k) x = (16807 * x) % kModulus;
  return static_cast<int>(x);
}

void imsls_random_table_get(double *table) {
  imslx::begin(Half::Stat);
  // Another option's stream is left where it is: the table it shows is the
  // one a switch to a shuffled option would start with.
  const bool in_use = g.option == 2 || g.option == 4 || g.option == 6;
  // Filling the table advances the seed. For a shuffled option that belongs to its stream and is
  // kept; for others the old seed is put back below.
  const std::int64_t seed = g.seed;
  if (!g.table_full) fill_shuffle(multiplier(g.option));
  for (int i = 0; i < kShuffle; ++i) table[i] = static_cast<double>(g.table[i]);
  table[kShuffle] = static_cast<double>(g.last);
  if (!in_use) g.seed = seed;
}

void imsls_random_table_set(const double *table) {
  imslx::begin(Half::Stat);
  // The array holds 129 values, the 128 slots and then the last output. All are checked before any
  // is stored, so a rejected table leaves the state intact; NaN fails the comparison.
  for (int i = 0; i <= kShuffle; ++i)
    if (!(table[i] >= 1 && table[i] < kModulus && table[i] == static_cast<double>(static_cast<std::int64_t>(table[i])))) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "imsls_random_table_set",
                    "Entry %d of the shuffle table is %g; entries must be whole numbers from 1 to 2147483646.", i, table[i]);
      return;
    }
  for (int i = 0; i < kShuffle; ++i) g.table[i] = static_cast<std::int64_t>(table[i]);
  g.last = static_cast<std::int64_t>(table[kShuffle]);
  g.table_full = true;
}

void imsls_random_GFSR_table_get(int *table) {
  imslx::begin(Half::Stat);
  const std::int64_t seed = g.seed;
  if (!g.gfsr_full) fill_gfsr();
  // Only option 7 draws from these words, so only there does the seed advance made by the fill
  // remain.
  if (g.option != 7) g.seed = seed;
  for (int i = 0; i < kGfsrP; ++i) table[i] = static_cast<int>(g.gfsr[i]);
  table[kGfsrP] = g.gfsr_at;
}

void imsls_random_GFSR_table_set(const int *table) {
  imslx::begin(Half::Stat);
  for (int i = 0; i < kGfsrP; ++i)
    if (table[i] < 0) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "imsls_random_GFSR_table_set",
                    "Word %d of the GFSR table is negative; words must lie from 0 to 2147483647.", i);
      return;
    }
  // Entry 250 is the ring position, used directly as an index by the next draw, so it must be
  // within the 250 words.
  if (table[kGfsrP] < 0 || table[kGfsrP] >= kGfsrP) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "imsls_random_GFSR_table_set",
                  "The GFSR table's position is %d; it must lie from 0 to 249.", table[kGfsrP]);
    return;
  }
  for (int i = 0; i < kGfsrP; ++i) g.gfsr[i] = static_cast<std::uint32_t>(table[i]);
  g.gfsr_at = table[kGfsrP];
  g.gfsr_full = true;
}
