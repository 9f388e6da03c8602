// Dates, machine constants and vector norms (math half), and the data
// sets of the statistics half.
#ifndef KWO_IMSLX_CONSTANTS_H
#define KWO_IMSLX_CONSTANTS_H

#include "imslx.h"

// Days from 1 January 1900 (negative before it). The Julian calendar runs
// to 4 October 1582, the Gregorian from 15 October 1582; there is no year
// 0 (year -1 is 1 BC). An invalid date is a terminal error (answer 0).
int imsl_date_to_days(int day, int month, int year);
void imsl_days_to_date(int days, int *day, int *month, int *year);

// Integer machine constants: 1 bits per integer, 2 characters per integer,
// 3 the integer base, 4 its digits, 5 the largest integer, 6 the floating
// base, 7 to 9 FLOAT's digits and smallest and largest exponents, 10 to 12
// DOUBLE's; 0 answers the number of these constants (12).
int imsl_i_machine(int n);
// Real machine constants: 1 the smallest positive normalized number, 2 the
// largest, 3 the smallest relative spacing, 4 the largest, 5 log10 of the
// base, 6 NaN, 7 +Inf, 8 -Inf.
float imsl_f_machine(int n);
double imsl_d_machine(int n);

// The Euclidean norm of x (or of x - y with IMSL_SECOND_VECTOR 10325 and the
// address of y); IMSL_ONE_NORM 10323 the sum of magnitudes; IMSL_INF_NORM
// 10324 with the address of an int the largest magnitude and its index.
float imsl_f_vector_norm(int n, const float *x, imslx::OptionList options);
double imsl_d_vector_norm(int n, const double *x, imslx::OptionList options);

// A named constant in SI units, or converted to the given units (null: SI).
// Names and unit names are matched without regard to case; units are unit
// names joined by '*' and '/', each with an optional integer power
// ("meter/second", "kg*m^2/s^2"). An unknown name, unknown units or units of
// another dimension are terminal errors (answer 0).
float imsl_f_constant(const char *name, const char *units);
double imsl_d_constant(const char *name, const char *units);

enum : int { IMSL_ONE_NORM = 10323, IMSL_INF_NORM = 10324, IMSL_SECOND_VECTOR = 10325 };

// Built-in data sets, observations by rows (row-major):
//   1 Hald's cement data: 13 by 5 (four ingredients in percent, the heat
//     evolved in calories per gram);
//   2 Longley's economic data, 1947-1962: 16 by 7 (GNP deflator, GNP,
//     unemployed, armed forces, population over 14, year, employed);
//   3 monthly airline passengers, 1949-1960, in thousands: 144 by 1.
// The shape of set `which`: false (and nothing stored) when there is none.
bool imsls_data_set_shape(int which, int *rows, int *columns);
// Set `which` into the array given by IMSLS_RETURN_USER 14280 (address:
// rows times columns reals), or a new one. An unknown number is a terminal
// error (null answered).
float *imsls_f_data_sets(int which, imslx::OptionList options);
double *imsls_d_data_sets(int which, imslx::OptionList options);

enum : int { IMSLS_RETURN_USER = 14280 };

#endif
