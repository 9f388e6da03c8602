// Random processes, samples and structures of the statistics half, drawn
// from its one generator (random.h): the same option and seed give the same
// results.
#ifndef KWO_IMSLX_RANDPROC_H
#define KWO_IMSLX_RANDPROC_H

#include "imslx.h"

namespace imslx::randproc {

// Order statistics ifirst to ilast (1 <= ifirst <= ilast <= n) of a sample
// of n uniform (0, 1) or standard normal values, drawn in increasing order
// without drawing the sample (beta and power-of-uniform spacings).
void order_statistics(const char *function, int ifirst, int ilast, int n, bool normal, double *out);

// A random nrow x ncol table (row-major) of counts with the given row and
// column totals (equal sums), every arrangement of the observations equally
// likely (the hypergeometric table distribution).
void table_twoway(const char *function, int nrow, int ncol, const int *rows, const int *cols, int *table);

// A simple random sample of nsamp of the nrow rows of pop (nrow x nvar,
// row-major), kept in population order, into samp (nsamp x nvar).
void sample(const char *function, int nrow, int nvar, const double *pop, int nsamp, double *samp);
// Sampling a population that comes in parts: the first part starts the
// sample (index gets the chosen rows, numbered from 1, *npop the rows
// seen), each further part continues it (reservoir sampling), so after the
// last part samp is a simple random sample of the whole population.
void sample_part(const char *function, bool first, int nrow, int nvar, const double *pop, int nsamp, int *index,
                 int *npop, double *samp);

// A random n x n orthogonal matrix (Haar distribution, row-major). With
// eigenvalues (n) the result is Q diag(eigenvalues) Q'; with a (n x n) it
// is then premultiplied by a.
void orthogonal(const char *function, int n, const double *eigenvalues, const double *a, double *out);

// A sample of n points resembling the nsamp points of x (nsamp x ndim):
// each is a random combination of a random point's k nearest neighbours
// (Taylor and Thompson), distances measured in standard deviations.
void from_data(const char *function, int n, int ndim, int nsamp, const double *x, int k, double *out);

// A series w of length n of the ARMA model
//   w[t] = constant + sum phi[i] w[t - ar_lag[i]] + a[t] - sum theta[j] a[t - ma_lag[j]]
// with normal innovations of variance var (or the innovations given: n plus
// the largest MA lag values, the earliest first). Values before the series
// are w_init (the largest AR lag of them, the earliest first) or the
// process mean. Unless accept is set the AR part must be stationary and the
// MA part invertible.
struct Arma {
  int n = 0, p = 0, q = 0;
  const double *phi = nullptr, *theta = nullptr;
  const int *ar_lags = nullptr, *ma_lags = nullptr;  // default 1..p, 1..q
  double constant = 0, var = 1;
  const double *w_init = nullptr, *input_noise = nullptr;
  double *output_noise = nullptr;  // n plus the largest MA lag values, when not null
  bool accept = false;
};
void arma(const char *function, const Arma &m, double *w);
// The largest lag of a model part.
int max_lag(int k, const int *lags);

}  // namespace imslx::randproc

#endif
