// Parametric survival models by maximum likelihood, and survival
// probabilities and hazards from a fitted model.
//
// The response of a row is a time in column irt (default: the column after
// the variables), with a censoring code in column icen (default: every
// time exact): 0 exact, 1 right-censored (alive at the time), 2 left-
// censored (failed before it), 3 interval-censored (failed between the time
// in column ilt and the time in column irt). The variables are the n_class
// class variables, then the n_continuous continuous ones, in the columns
// IMSL_SV_X_INDICES gives (default: 0 onwards, in that order). The design
// is that of the categorical models: the intercept, then for each effect
// (default: every variable alone) the products of its variables' columns,
// a class variable giving indicator columns of its distinct values (sorted)
// but the last; in estimates a value the fit did not see counts as the last.
// Models (location-scale in y = log t, or t itself for 3, 5 and 7): 0
// exponential (extreme value, scale 1), 2 log-normal, 3 normal, 4 log-
// extreme value (Weibull), 5 extreme value, 6 log-logistic, 7 logistic.
// The parameters: the design's coefficients, then the scale (not for model
// 0). A row's log-likelihood counts its frequency times; the fixed part
// of a row is added to its linear predictor. Rows with a NaN in a column
// used are left out (status 1), rows of frequency 0 too (status 2).
#ifndef KWO_IMSLX_SURVIVAL_H
#define KWO_IMSLX_SURVIVAL_H

#include "imslx.h"

enum : int {
  IMSL_SV_X_COL_DIM = 15470,        // int: the columns of a row of x
  IMSL_SV_RESPONSE_COLUMNS = 20680, // int icen, int ilt, int irt (-1: the default)
  IMSL_SV_INFO = 20684,             // void**: receives the fitted model (free with imsl_free_allocated_memory)
  IMSL_SV_INITIAL_EST = 11380,      // T* (parameters): starting values
  IMSL_SV_MAX_ITERATIONS = 12970,   // int: Newton iterations allowed (default 30)
  IMSL_SV_NO_INTERCEPT = 13350,     // no value
  IMSL_SV_X_INDICES = 20240,        // int* class columns (n_class), int* continuous columns (n_continuous)
  IMSL_SV_LOG_LIKELIHOOD = 20260,   // T*: receives the maximum log-likelihood
  IMSL_SV_COV = 20300,              // T* (parameters^2): the estimates' covariance matrix
  IMSL_SV_MEANS = 13130,            // T* (n_continuous): the continuous variables' means over the rows used
                                    // (counted by frequency)
  IMSL_SV_COEF_STAT = 20330,        // T* (parameters x 4): estimate, standard error, z, p-value
  IMSL_SV_N_ROWS_MISSING = 20400,   // int*: receives the rows left out for a missing value
  IMSL_SV_EFFECTS = 20210,          // int n_effects, int* the effects: each its number of variables, then
                                    // their numbers (from 1, the class variables first)
  IMSL_SV_EFFECTS_LENGTH = 20230,   // int: the words of the effects list (needed with IMSL_SV_EFFECTS)
  IMSL_SV_MAX_CLASS = 20150,        // int: the most values a class variable may have (default 1000)
  IMSL_SV_FREQ_COLUMN = 20130,      // int: the column of whole frequencies (default: none)
  IMSL_SV_FIXED_COLUMN = 20170,     // int: the column of a fixed part of the linear predictor (default: none)
  IMSL_SV_MAX_HALVINGS = 20120,     // int: step halvings allowed per iteration (default 40)
  IMSL_SV_TOLERANCES = 20682,       // T* xtol, T* ftol: stop when the parameters' largest change relative to
                                    // 1 + |p| is below xtol (default 1e-10) or the log-likelihood's relative
                                    // change is at most ftol (default 1e-14); the scale in log
  IMSL_SV_CRITERION = 20290,        // T*: receives -2 times the maximum log-likelihood
  IMSL_SV_ITERATIONS = 20370,       // int*: receives the Newton iterations used
  IMSL_SV_OBS_STATUS = 12690,       // int* (n_obs): 0 used, 1 left out for a NaN, 2 for frequency 0
  IMSL_SV_CLASS_INFO = 20200,       // int room, T* (room): receives the class variables' values in turn,
                                    // int* (n_class): receives their numbers of values
  // survival_estimates
  IMSL_SV_RETURN_USER = 14280,  // T* (npt x (1 + 2 n_predict)): time, then survival and hazard per row
  IMSL_SV_XBETA = 20686,        // T* (n_predict): the linear predictor of each row
};

// Answers the number of parameters estimated (0 after an error).
int imsls_f_survival_glm(int n_obs, int n_class, int n_continuous, int model, const float *x,
                         imslx::OptionList options);
int imsls_d_survival_glm(int n_obs, int n_class, int n_continuous, int model, const double *x,
                         imslx::OptionList options);

namespace imslx {
// The number of parameters the fit would estimate with these options (only
// those that shape the design are read: X_COL_DIM, RESPONSE_COLUMNS,
// NO_INTERCEPT, X_INDICES, EFFECTS, EFFECTS_LENGTH, MAX_CLASS, FREQ_COLUMN,
// FIXED_COLUMN) and the number of class values; -1 when the fit would
// refuse the data. Reports nothing.
int survival_parameters(int n_obs, int n_class, int n_continuous, int model, const float *x, OptionList options,
                        long *n_levels);
int survival_parameters(int n_obs, int n_class, int n_continuous, int model, const double *x, OptionList options,
                        long *n_levels);
}  // namespace imslx

// Survival probabilities and hazard rates of the first n_predict rows of x
// (laid out as for the fit) at the npt times time, time + delta, ...
void imsls_f_survival_estimates(const void *model, int n_predict, const float *x, float time, int npt, float delta,
                                imslx::OptionList options);
void imsls_d_survival_estimates(const void *model, int n_predict, const double *x, double time, int npt,
                                double delta, imslx::OptionList options);

#endif
