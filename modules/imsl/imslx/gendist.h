// General distributions of the statistics half: events of a Poisson
// process of given intensity, tables of continuous and discrete
// distributions and deviates from them, binomial probabilities and
// coefficients. Deviates come from the half's one generator (random.h).
// A NaN from a caller's function stops the work (the function failed).
#ifndef KWO_IMSLX_GENDIST_H
#define KWO_IMSLX_GENDIST_H

#include <vector>

#include "imslx.h"

namespace imslx::gendist {

using Fn = double (*)(double, void *);

// Event times in (tbegin, tend] of the Poisson process of intensity
// theta(t), with tmin <= theta <= tmax (tmax > 0), by thinning (Lewis and
// Shedler; theta is not called for a point tmin accepts). At most neub
// times are written; more is a warning and the first neub are kept.
// Answers the number written.
int npp(const char *function, double tbegin, double tend, Fn theta, void *context, double tmin, double tmax, int neub,
        double *times);

// The table of a continuous distribution: ndata rows (row-major) of 5
// values, x (increasing) and F(x) (increasing in [0, 1]: computed from
// cdf when iopt is 1, given otherwise), then the three coefficients of the
// monotone cubic that gives x as a function of F on the row's interval.
void continuous_table(const char *function, Fn cdf, void *context, int iopt, int ndata, double *table);
// n deviates by inversion of such a table; a uniform below the first F
// (above the last) gives the first (last) x.
void general_continuous(const char *function, int n, int ndata, const double *table, double *out);

// The table of a discrete distribution on imin, imin + 1, ...: the
// cumulative probabilities of the nmass points (when nmass <= 0 they are
// counted, the probabilities taken until their sum reaches 1 - del, and
// *nmass set), normalised to end at 1, followed by an index of nndx
// entries: entry k is the first point (from 1) whose cumulative
// probability reaches k / nndx. Answers false after an error.
bool discrete_table(const char *function, double (*prob)(long, void *), void *context, double del, int nndx, int imin, int *nmass,
                    long max_mass, std::vector<double> &table);
// n deviates from nmass probabilities of imin, imin + 1, ... (Walker's
// alias method), or from the cumulative table of discrete_table when
// cumulative is set (guided by its index when nndx > 0).
void general_discrete(const char *function, int n, int imin, int nmass, const double *p, bool cumulative, int nndx,
                      int *out);

double binomial_pdf(const char *function, int k, int n, double p);
double binomial_coefficient(const char *function, int n, int m);

}  // namespace imslx::gendist

#endif
