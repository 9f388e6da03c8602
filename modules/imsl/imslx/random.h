// The statistics half's random-number generator: one process-wide stream
// that every deviate function draws from, through a gsl_rng whose type is
// ours (so every gsl_ran_* function uses it).
//
// Generator options:
//   1, 3, 5  multiplicative congruential x <- a x mod (2^31 - 1) with
//            a = 16807, 397204094, 950706376;
//   2, 4, 6  the same with a 128-entry shuffle table;
//   7        a GFSR generator (x[k] = x[k-250] xor x[k-103] over 31-bit
//            words), its table filled from the 16807 generator;
//   9, 10    MT19937 and its 64-bit twin, seeded with the seed.
// The seed is a number from 1 to 2147483646; for options 1 to 6 the seed
// read back is the congruential state itself, so reading it and setting it
// later resumes the stream (the shuffle table is refilled from it).
#ifndef KWO_IMSLX_RANDOM_H
#define KWO_IMSLX_RANDOM_H

#include <gsl/gsl_rng.h>

namespace imslx::random {
// The generator every deviate draws from.
gsl_rng *rng();
// A uniform deviate in (0, 1).
double uniform();
}  // namespace imslx::random

// Sets the generator option (1 to 7, 9 or 10); restarts it from the seed.
void imsls_random_option(int option);
int imsls_random_option_get();
// Sets the seed (1 to 2147483646) and restarts the generator from it.
void imsls_random_seed_set(int seed);
int imsls_random_seed_get();
// The seed that starts the substream 100000 draws of the 16807 generator
// after the given seed.
int imsls_random_seed_substream_get(int seed);
// The shuffle table of options 2, 4 and 6: 128 congruential states and the
// last output (129 values, whole numbers from 1 to 2147483646); reading it
// before any draw fills it as the first draw would.
void imsls_random_table_get(double *table);
void imsls_random_table_set(const double *table);
// The GFSR table of option 7: 250 words below 2^31 and the position of the
// next word (0 to 249).
void imsls_random_GFSR_table_get(int *table);
void imsls_random_GFSR_table_set(const int *table);

#endif
