// Parametric survival models by maximum likelihood, and survival
// probabilities and hazards from a fitted model.
//
// The response of a row is a time in column irt (default: the column after
// the covariates), with a censoring code in column icen (default: every
// time exact): 0 exact, 1 right-censored (alive at the time), 2 left-
// censored (failed before it), 3 interval-censored (failed between the time
// in column ilt and the time in column irt). The covariates are the
// n_continuous columns given by IMSL_SV_X_INDICES (default 0..n_continuous-1).
// Models (location-scale in y = log t, or t itself for 3, 5 and 7): 0
// exponential (extreme value, scale 1), 2 log-normal, 3 normal, 4 log-
// extreme value (Weibull), 5 extreme value, 6 log-logistic, 7 logistic.
// The parameters: the intercept (unless IMSL_SV_NO_INTERCEPT), one
// coefficient per covariate, then the scale (not for model 0).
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
  IMSL_SV_X_INDICES = 20240,        // int* class columns (unused, n_class is 0), int* covariate columns
  IMSL_SV_LOG_LIKELIHOOD = 20260,   // T*: receives the maximum log-likelihood
  IMSL_SV_COV = 20300,              // T* (parameters^2): the estimates' covariance matrix
  IMSL_SV_MEANS = 13130,            // T* (n_continuous): the covariates' means over the rows used
  IMSL_SV_COEF_STAT = 20330,        // T* (parameters x 4): estimate, standard error, z, p-value
  IMSL_SV_N_ROWS_MISSING = 20400,   // int*: receives the rows left out for a missing value
  // survival_estimates
  IMSL_SV_RETURN_USER = 14280,  // T* (npt x (1 + 2 n_predict)): time, then survival and hazard per row
  IMSL_SV_XBETA = 20686,        // T* (n_predict): the linear predictor of each row
};

// Answers the number of parameters estimated (0 after an error).
int imsls_f_survival_glm(int n_obs, int n_class, int n_continuous, int model, const float *x,
                         imslx::OptionList options);
int imsls_d_survival_glm(int n_obs, int n_class, int n_continuous, int model, const double *x,
                         imslx::OptionList options);

// Survival probabilities and hazard rates of the first n_predict rows of x
// (laid out as for the fit) at the npt times time, time + delta, ...
void imsls_f_survival_estimates(const void *model, int n_predict, const float *x, float time, int npt, float delta,
                                imslx::OptionList options);
void imsls_d_survival_estimates(const void *model, int n_predict, const double *x, double time, int npt,
                                double delta, imslx::OptionList options);

#endif
