// Generalised linear models for categorical data of the statistics half:
// Poisson counts (model 0, log link), negative binomial counts (model 1,
// log link, its size theta estimated), and successes out of trials with
// the logit (2), probit (3), complementary log-log (4) and log-log (5)
// links, fitted by maximum likelihood (iteratively reweighted least
// squares with step halving).
//
// The data are n_obs rows of ncol values (row-major): n_class
// classification variables, n_cont continuous ones and the response (with,
// for models 2 to 5, the number of trials in the column after it). A
// classification variable enters the design through indicator columns of
// its distinct values but the last (sorted); an effect is the product of
// its variables' columns. Rows with a NaN in a column used are left out.
#ifndef KWO_IMSLX_EXACT_GLM_H
#define KWO_IMSLX_EXACT_GLM_H

#include <string>
#include <vector>

#include "imslx.h"

namespace imslx::catglm {

struct Glm {
  int n_obs = 0, n_class = 0, n_cont = 0, model = 0, ncol = 0;
  const double *x = nullptr;
  // Columns (from 0): by default the classification variables come first,
  // then the continuous ones, then the response.
  const int *class_cols = nullptr, *cont_cols = nullptr;
  int y_col = -1;
  int freq_col = -1;  // a column of frequencies, or -1
  bool intercept = true;
  int max_iter = 30, max_halvings = 10, max_class = 1000;
  double eps = 1e-8;
  // Effects: n_effects groups, each its number of variables then their
  // numbers (from 1, classification variables first); by default every
  // variable is a main effect.
  int n_effects = -1;
  const int *effects = nullptr;
  int effects_len = 0;
  const double *init = nullptr;  // n_coef starting coefficients, or null
};

// The design the data give: the number of coefficients, the distinct
// values of each classification variable. Answers false with a reason.
struct Layout {
  int n_coef = 0;
  std::vector<std::vector<double>> levels;
  std::vector<std::vector<int>> terms;  // the effects' variables (from 0)
};
bool layout(const Glm &g, Layout &l, std::string &why);
// The design row (l.n_coef values) of observation i: the intercept's 1,
// then each effect's columns.
void design_row(const Glm &g, const Layout &l, int i, double *row);

// Results, each written when not null.
struct Fit {
  double *coef_stat = nullptr;      // n_coef (plus one for theta, model 1) rows: estimate, s.e., z, p-value
  double *cov = nullptr;            // n_coef x n_coef
  double *means = nullptr;          // n_coef: the design columns' means
  double *criterion = nullptr;      // -2 log likelihood
  double *case_analysis = nullptr;  // n_obs rows: fitted mean, residual, Pearson residual, leverage
  int *obs_status = nullptr;        // n_obs: 0 used, 1 left out for a missing value
  int *iterations = nullptr;
};
// Fits the model; answers the number of rows left out, -1 after an error
// (reported).
int fit(const char *function, const Glm &g, const Layout &l, Fit &f);

}  // namespace imslx::catglm

#endif
