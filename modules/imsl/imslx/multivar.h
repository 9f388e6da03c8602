// Multivariate analysis: principal components of a covariance or
// correlation matrix, k-means clustering (Lloyd's iteration from the given
// seeds), factor analysis (principal components, principal factors or
// unweighted least squares, maximum likelihood) and linear or quadratic
// discriminant analysis. Arrays are
// row-major.
#ifndef KWO_IMSLX_MULTIVAR_H
#define KWO_IMSLX_MULTIVAR_H

#include <vector>

#include "imslx.h"

enum : int {
  IMSL_MV_RETURN_USER = 14280,
  // principal_components
  IMSL_MV_CORRELATION_MATRIX = 15820,  // no value: the input is a correlation matrix
  IMSL_MV_COVARIANCE_MATRIX = 11030,   // no value: the input is a covariance matrix (the default)
  IMSL_MV_EIGENVECTORS = 15780,        // T* (nvar x nvar): the eigenvectors, one per column
  IMSL_MV_CORRELATIONS = 15790,        // T* (nvar x nvar): correlation of variable i with component j
  IMSL_MV_CUM_PERCENT = 15800,         // T* (nvar): cumulative share of the total variance
  IMSL_MV_DF = 15810,                  // int df, T* (nvar): standard errors of the eigenvalues
  // cluster_k_means
  IMSL_MV_X_COL_DIM = 15470,          // int: the columns of a row of x (default nvar)
  IMSL_MV_WEIGHTS = 15400,            // T* (nobs): weights of the observations (default 1)
  IMSL_MV_FREQUENCIES = 11790,        // T* (nobs): whole frequencies of the observations (default 1)
  IMSL_MV_CLUSTER_VARIABLES = 15750,  // int* (nvar): 0-based columns of x to use (default 0..nvar-1)
  IMSL_MV_CLUSTER_MEANS = 15740,      // T* (k x nvar): receives the cluster means
  IMSL_MV_CLUSTER_SSQ = 10670,        // T* (k): receives the within-cluster sums of squares
  IMSL_MV_CLUSTER_COUNTS = 15770,     // int* (k): receives the cluster sizes (weighted by frequency)
  IMSL_MV_MAX_ITERATIONS = 12970,     // int: iterations allowed (default 30)
  // discriminant_analysis (with IMSL_MV_X_COL_DIM)
  IMSL_MV_X_INDICES = 20443,        // int igrp, int* ind (nvar), int ifrq, int iwt: the columns of the
                                    // group, the variables, the frequency and the weight (-1: none)
  IMSL_MV_METHOD = 13170,           // int: 1 linear (pooled covariance, the default), 2 quadratic
  IMSL_MV_PRIOR_EQUAL = 20460,      // no value: equal priors (the default)
  IMSL_MV_PRIOR_PROPORTIONAL = 20444,  // no value: priors proportional to the group sizes
  IMSL_MV_PRIOR_INPUT = 20445,      // T* (ng): the priors
  IMSL_MV_PRIOR_OUTPUT = 20447,     // T* (ng): receives the priors used
  IMSL_MV_GROUP_COUNTS = 12100,     // int* (ng): receives the groups' sizes
  IMSL_MV_MEANS = 13130,            // T* (ng x nvar): receives the group means
  IMSL_MV_COV = 20300,              // T* ((ng + 1) x nvar x nvar): the groups' covariances, then the pooled one
  IMSL_MV_COEF = 20449,             // T* (ng x (nvar + 1)): linear discriminant functions, constant first
  IMSL_MV_CLASS_MEMBERSHIP = 20451, // int* (n_rows): the group each row is assigned to (0: not classified)
  IMSL_MV_CLASS_TABLE = 20453,      // T* (ng x ng): rows by known group, columns by assigned group
  IMSL_MV_PROB = 20459,             // T* (n_rows x ng): posterior probabilities
  IMSL_MV_MAHALANOBIS = 20455,      // T* (ng x ng): squared distances of the means (pooled covariance)
  IMSL_MV_N_ROWS_MISSING = 20400,   // int*: receives the number of rows with a missing value
  IMSL_MV_STATS = 20457,            // T* (4 + 2 (ng + 1)): Box's M = (N - ng) ln|S_pooled| - sum (n_k - 1)
                                    // ln|S_k|, its chi-squared approximation (1 - c) M (NaN for one group),
                                    // the degrees of freedom nvar (nvar + 1) (ng - 1) / 2 and the p-value;
                                    // then ln|S_k| of each group and the pooled one (NaN when singular),
                                    // the groups' sums of frequency x weight and their total. N and n_k
                                    // count frequencies; c = (2 nvar^2 + 3 nvar - 1) / (6 (nvar + 1)
                                    // (ng - 1)) (sum 1 / (n_k - 1) - 1 / (N - ng)).
  // factor_analysis
  IMSL_MV_MAXIMUM_LIKELIHOOD = 12900,  // int df: maximum likelihood, df the covariance's degrees of freedom
  IMSL_MV_PRINCIPAL_COMPONENT = 13890, // no value: principal components (the default)
  IMSL_MV_PRINCIPAL_FACTOR = 13880,    // no value: iterated principal factors
  IMSL_MV_UNWEIGHTED_LS = 15240,       // no value: unweighted least squares (the principal-factor fixed point)
  IMSL_MV_UNIQUE_INPUT = 15210,        // T* (nvar): starting unique variances
  IMSL_MV_FA_MAX_ITERATIONS = 12970,   // int: iterations allowed (default 60)
  IMSL_MV_CONVERGENCE_EPS = 20015,     // T*: convergence tolerance of the iterations (default 1e-6)
  IMSL_MV_UNIQUE_OUTPUT = 15220,       // T* (nvar): receives the unique variances
  IMSL_MV_FA_EIGENVALUES = 11310,      // T* (nvar): eigenvalues of the last matrix factored
  IMSL_MV_CHI_SQUARED_TEST = 10510,    // int* df, T* chi-squared, T* p-value (maximum likelihood)
  IMSL_MV_TUCKER = 15080,              // T*: Tucker's reliability coefficient (the methods with df)
  IMSL_MV_N_ITERATIONS = 13430,        // int*: receives the iterations used
  IMSL_MV_FUNCTION_MIN = 11860,        // T*: receives the criterion at the solution
  IMSL_MV_IMAGE = 12280,               // no value: image factoring
  IMSL_MV_GENERALIZED_LS = 11940,      // int df: generalized least squares, df as for maximum likelihood
  IMSL_MV_ALPHA = 10070,               // int df: alpha factoring, df as for maximum likelihood
  IMSL_MV_MAX_EVALUATIONS = 13080,     // int: criterion evaluations allowed to ML and GLS (default
                                       // 200 x the iterations allowed, at most 1000000)
  IMSL_MV_CRITERION_EPS = 20016,       // T*: ML and GLS stop when the criterion changes by less (default 1e-16)
  IMSL_MV_GRADIENT = 12690,            // T* (nvar): receives the criterion's gradient in the unique variances
                                       // (ML, GLS, ULS), by central differences
};

namespace imslx {
// Eigenvalues (descending) and eigenvectors (columns of v, n x n row-major)
// of the symmetric n x n matrix a, by cyclic Jacobi rotations; each vector's
// component of largest magnitude is made positive.
void jacobi_eigen(int n, std::vector<double> a, std::vector<double> &values, std::vector<double> &v);

// The address an option's value word holds, as T* (null without the option).
template <typename T>
T *value_at(const Word *w) {
  return w ? static_cast<T *>(w->p) : nullptr;
}
// Reports STAT_ARG_OUT_OF_DOMAIN (terminal) with the text.
void domain_error(const char *function, const char *text);
}  // namespace imslx

// Eigenvalues (descending) of the covariance or correlation matrix.
void imsls_f_principal_components(int nvar, const float *cov, imslx::OptionList options);
void imsls_d_principal_components(int nvar, const double *cov, imslx::OptionList options);

// Cluster membership (1-based, nobs ints) of the nobs observations of x
// after k-means from the k x nvar seeds.
void imsls_f_cluster_k_means(int nobs, int nvar, const float *x, int k, const float *seeds,
                             imslx::OptionList options);
void imsls_d_cluster_k_means(int nobs, int nvar, const double *x, int k, const double *seeds,
                             imslx::OptionList options);

// Unrotated loadings (nvar x nf) of nf factors of the covariance matrix.
// Maximum likelihood minimises sum_{j>nf} (t_j - ln t_j - 1) over the
// unique variances, t the eigenvalues (descending) of Psi^-1/2 S Psi^-1/2;
// generalized least squares, 1/2 tr (I - S^-1 Sigma)^2 with the loadings
// concentrated out, minimises 1/2 sum_{j>nf} (1/t_j - 1)^2; both take the
// loadings Psi^1/2 v_j sqrt(t_j - 1) of the nf largest t and keep each
// unique variance within 0.005 and 1 times its variance. Principal factors
// (unweighted least squares) iterate the nf leading eigenpairs of S - Psi;
// alpha factoring iterates those of H^-1/2 (S - Psi) H^-1/2, H the
// communalities diag S - Psi, scaled back by H^1/2. Image factoring takes D
// = diag(S^-1)^-1, the eigenpairs (t, v) of D^-1/2 S D^-1/2 and theta the
// mean of the nvar - nf smallest t: loadings D^1/2 v_j sqrt(t_j - theta),
// Psi = theta D. With degrees of freedom (ML, GLS, alpha) the chi-squared
// test is (df - (2 nvar + 5)/6 - 2 nf/3) times the criterion (for alpha,
// the ML discrepancy of its fit) on ((nvar - nf)^2 - nvar - nf)/2 degrees
// of freedom.
void imsls_f_factor_analysis(int nvar, const float *cov, int nf, imslx::OptionList options);
void imsls_d_factor_analysis(int nvar, const double *cov, int nf, imslx::OptionList options);

// Discriminant analysis of the n_rows rows of x (n_rows x x_col_dim), whose
// group column holds the numbers 1..ng. Rows with a NaN in a variable, the
// group, the frequency or the weight are left out of the fit (and counted
// as missing); every row whose variables are all numbers is classified.
void imsls_f_discriminant_analysis(int n_rows, int nvar, const float *x, int ng, imslx::OptionList options);
void imsls_d_discriminant_analysis(int n_rows, int nvar, const double *x, int ng, imslx::OptionList options);

#endif
