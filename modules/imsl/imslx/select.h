// Regressor generation, best-subset selection and stepwise regression.
#ifndef KWO_IMSLX_SELECT_H
#define KWO_IMSLX_SELECT_H

#include "imslx.h"

namespace imslx::select {
enum : int {
  // Regressors for a general linear model.
  REGRESSORS = 16000,        // address of a T*: receives the malloc'd n x R regressor matrix
  X_CLASS_COLUMNS = 16030,   // address: the nclass (0-based) columns of the classification variables
  INDICES_EFFECTS = 12300,   // int number of effects, address: the number of variables of each,
                             // address: their indices, effect after effect
  MODEL_ORDER = 13210,       // int: every effect of up to this many variables (default 1)
  DUMMY = 11270,             // int: 1 a dummy for every level (default), 2 leave out the last level,
                             // 3 sum to zero (the last level -1 in every dummy)
  // Best subsets and stepwise regression.
  SILENT = 15660,            // no printed results (the layer never prints: accepted)
  WEIGHTS = 15400,           // address: n weights
  FREQUENCIES = 11790,       // address: n frequencies
  R_SQUARED = 14370,         // int: the largest subset size (default every size), R^2 the criterion
  ADJ_R_SQUARED = 10050,     // adjusted R^2 the criterion reported
  MALLOWS_CP = 12890,        // Mallows' Cp the criterion reported
  MAX_N_BEST = 13040,        // int: the best subsets of each size reported (default 1)
  MAX_N_GOOD_SAVED = 13050,  // int: of those, how many have their variables and coefficients kept
  INPUT_COV = 15670,         // int observations, address: the (m + 1) square matrix of corrected sums
                             // of squares and cross products of the candidates and y (x, y unused)
  CRITERIONS = 16065,        // addresses: int starts per size (sizes + 1), the criterion values
  INDEPENDENT_VARIABLES = 16066,  // addresses: int starts per kept subset (+ 1), the variables (0-based)
  COEF_STATISTICS = 16067,   // addresses: int starting rows per kept subset (+ 1), rows of
                             // (variable, coefficient, standard error, t, p-value)
  ALL_STEPS = 10060, FIRST_STEP = 11630, INTERMEDIATE_STEP = 12410, LAST_STEP = 12680,  // accepted: one call
                                                                                      // runs every step
  BACKWARD = 10200, FORWARD = 11770, STEPWISE = 14860,  // the method (default stepwise)
  FORCE = 11760,             // int: the first this many candidates are entered first and never leave
  LEVELS = 15680,            // address: m ints; 0 never enters, lower levels are tried first
  N_STEPS = 13490,           // int: the most steps to take (default until no change)
  P_VALUE_IN = 20007,        // address: the p-value to enter (default 0.05)
  P_VALUE_OUT = 20008,       // address: the p-value to leave (default 0.10)
  TOLERANCE = 15050,         // address: the smallest tolerance 1 - R^2 of a variable entering
  ANOVA_TABLE_USER = 10090,  // address: the 15 values of the final model's analysis of variance
  COEF_T_TESTS_USER = 10720, // address: m x 4 (coefficient, standard error, t, p-value); for a
                             // variable out of the model, those it would have if entered next
  COEF_VIF_USER = 10740,     // address: m variance inflation factors (0 for a variable out)
  HISTORY_USER = 15880,      // address: m values: the step that last entered the variable, minus
                             // the step that removed it, 0 never in; 0.5 for a forced variable
  IEND = 15890,              // address of an int: 1 when no variable can enter or leave, else 0
  COV_SWEPT_USER = 15900,    // address: (m + 1) square, the corrected cross products swept on the
                             // variables in the model
  N_STEPS_TAKEN = 15910,     // address of an int: the steps taken
};
// The sizes of the results of a selection over m candidates up to subsets
// of maxsize variables: criterion values, kept subsets, their variables and
// their coefficient rows.
void selection_sizes(int m, int maxsize, int nbest, int ngood, long *ncrit, long *nkept, long *nvars);
}  // namespace imslx::select

// Answers the number of regressors R generated from n observations of
// nclass classification and ncont continuous variables (x is n x (nclass +
// ncont) row-major): for each effect, the products of its classification
// variables' dummies (the first variable's varying fastest) and its
// continuous variables. A classification value that is NaN makes its
// row's regressors NaN. Returns -1 after an error.
int imsls_f_regressors_for_glm(int n, const float *x, int nclass, int ncont, imslx::OptionList options);
int imsls_d_regressors_for_glm(int n, const double *x, int nclass, int ncont, imslx::OptionList options);

// The best subsets of m candidate regressors for y (n observations, x n x m
// row-major) by the residual sum of squares of every subset of each size,
// with an intercept; m at most 20.
void imsls_f_regression_selection(int n, int m, const float *x, const float *y, imslx::OptionList options);
void imsls_d_regression_selection(int n, int m, const double *x, const double *y, imslx::OptionList options);

// Stepwise (forward, backward) regression of y on m candidates by sweeping
// the corrected cross-products matrix, entering the candidate of smallest
// p-value below P_VALUE_IN and removing the one of largest p-value above
// P_VALUE_OUT.
void imsls_f_regression_stepwise(int n, int m, const float *x, const float *y, imslx::OptionList options);
void imsls_d_regression_stepwise(int n, int m, const double *x, const double *y, imslx::OptionList options);

#endif
