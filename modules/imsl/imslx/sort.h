// Sorting a data matrix by keys, with the cells and tables of the keys.
#ifndef KWO_IMSLX_SORT_H
#define KWO_IMSLX_SORT_H

#include "imslx.h"

namespace imslx::sort {
enum : int {
  ASCENDING = 10120,        // the default
  DESCENDING = 11180,
  FREQUENCIES = 11790,      // address: nobs frequencies, sorted with the rows
  INDICES_KEYS = 12310,     // address: nkeys int column indices (0-based), the keys in order
  LIST_CELLS_USER = 12810,  // addresses: int number of cells, the cells' key values (ncells x nkeys),
                            // the cells' counts
  N_VALUES_USER = 13510,    // addresses: nkeys ints, the number of distinct values of each key; the
                            // distinct values, key after key
  PERMUTATION_USER = 13760, // address: nobs ints, the original (0-based) row of each sorted row
  TABLE_USER = 14960,       // addresses: as N_VALUES_USER, then the counts of every combination of the
                            // keys' values (the last key varying fastest)
};
// The number of cells (distinct key combinations) and of distinct values of
// each key among the rows whose keys are not NaN; keys null means the first
// nkeys columns. False when a key index is outside [0, nvar).
bool sizes(int nobs, int nvar, const float *x, int nkeys, const int *keys, long *ncells, long *nvalues);
bool sizes(int nobs, int nvar, const double *x, int nkeys, const int *keys, long *ncells, long *nvalues);
}  // namespace imslx::sort

// Sorts the rows of x (nobs x nvar, row-major) in place by the keys, the
// first deciding, stably; a NaN key sorts after every number. Counts are
// sums of frequencies (1 each by default); rows with a NaN key are in no
// cell, value or table.
float *imsls_f_sort_data(int nobs, int nvar, float *x, int nkeys, imslx::OptionList options);
double *imsls_d_sort_data(int nobs, int nvar, double *x, int nkeys, imslx::OptionList options);

#endif
