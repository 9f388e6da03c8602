#!/usr/bin/env bash
# Cross-checks of the statistics procedures against statsmodels on data
# made with a fixed seed: GLMs (MATHSTAT_282), the exponential survival
# model (284) as a Poisson GLM with an offset, AR and ARMA fits (103),
# autocorrelations (255), partial autocorrelations (262), Ljung-Box (264),
# Box-Cox (251), ANOVA tables (101, 102) and stepwise selection (192) run
# on refitted models; see fixtures/make_statsmodels.py.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
needs statsmodels python3-statsmodels
make_cases make_statsmodels.py
run_cases 66
finish
