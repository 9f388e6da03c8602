// Descriptive statistics of the statistics half: simple statistics of the
// columns of a data matrix.
#ifndef KWO_IMSLX_FREQ_H
#define KWO_IMSLX_FREQ_H

#include "imslx.h"

namespace imslx::freq {
enum : int {
  RETURN_USER = 14280,           // address: the result, rows x nvar, row-major
  CONFIDENCE_MEANS = 10890,      // address: the confidence level in percent
  CONFIDENCE_VARIANCES = 10920,  // address: the confidence level in percent
  FREQUENCIES = 11790,           // address: nobs frequencies
  WEIGHTS = 15400,               // address: nobs weights
  MISSING_LISTWISE = 18011,      // an observation with a NaN is dropped from every column
  MEDIAN = 13150,                // adds the median as row 15
  MEDIAN_AND_SCALE = 13160,      // adds the median and the scaled MAD as rows 15 and 16
  // Ranks and scores: how ties are ranked (one at most) and which score
  // replaces the rank (one at most).
  AVERAGE_TIE = 10160,
  BLOM_SCORES = 10260,
  EXPECTED_NORMAL_SCORES = 11560,
  FUZZ = 11880,  // address: values this close count as tied
  HIGHEST = 12190,
  LOWEST = 12860,
  RANDOM_SPLIT = 14080,
  RANKS = 14120,
  SAVAGE_SCORES = 14390,
  TUKEY_SCORES = 15100,
  VAN_DER_WAERDEN_SCORES = 15300,
  // Frequency tables: how the intervals are made (one at most; by default
  // nx equal intervals from the smallest to the largest value).
  CLASS_MARKS = 10630,        // addresses: the increasing class marks (nx, then ny)
  CUTPOINTS = 11090,          // addresses: the nondecreasing cutpoints (nx - 1, then ny - 1)
  KNOWN_BOUNDS = 12620,       // one-way: two reals, the lower and upper bound
  KNOWN_BOUNDS_TWOWAY = 20954,  // addresses: x lower, x upper, y lower, y upper
};
// The rows of the result: 14, 15 with MEDIAN, 16 with MEDIAN_AND_SCALE.
int simple_statistics_rows(bool median, bool median_and_scale);
}  // namespace imslx::freq

// Per column of x (nobs x nvar, row-major): mean, variance, standard
// deviation, skewness, excess kurtosis (both from the biased moments),
// minimum, maximum, range, coefficient of variation, count, the t interval
// of the mean and the chi-squared interval of the variance; NaN values are
// left out of their column (of all columns under MISSING_LISTWISE).
float *imsls_f_simple_statistics(int nobs, int nvar, const float *x, imslx::OptionList options);
double *imsls_d_simple_statistics(int nobs, int nvar, const double *x, imslx::OptionList options);

// The rank of each of the n values (1 for the smallest), or its score;
// NaN values get NaN. Ties (neighbours in sorted order no more than the
// fuzz apart, chained) share their average rank (AVERAGE_TIE), the highest
// or lowest, or are split in a pseudo-random order (RANDOM_SPLIT, from the
// layer's own stream). A score of the tied ranks is averaged over them.
float *imsls_f_ranks(int n, const float *x, imslx::OptionList options);
double *imsls_d_ranks(int n, const double *x, imslx::OptionList options);

// Frequency tables of n observations: nx counts (one-way) or nx x ny counts
// (two-way, row-major, x indexing rows). Every interval is closed on the
// right: interval k holds the values above cutpoint k - 1 and not above
// cutpoint k; the first and last are open-ended. Equal intervals between
// the data's extremes by default; KNOWN_BOUNDS makes the first interval the
// values not above the lower bound, the last those above the upper and
// nx - 2 equal ones between; CLASS_MARKS cut midway between marks. NaN
// values are not counted.
float *imsls_f_table_oneway(int n, const float *x, int nx, imslx::OptionList options);
double *imsls_d_table_oneway(int n, const double *x, int nx, imslx::OptionList options);
float *imsls_f_table_twoway(int n, const float *x, const float *y, int nx, int ny, imslx::OptionList options);
double *imsls_d_table_twoway(int n, const double *x, const double *y, int nx, int ny, imslx::OptionList options);

#endif
