// The statistics half's built-in data sets: published tables, kept as
// printed (observations by rows).
#include <cstdlib>

#include "constants.h"

namespace imslx {
namespace {

// Hald (1952): cement hardening; x1..x4 ingredients (percent), y heat
// (calories per gram).
const double kHald[13 * 5] = {
    7,  26, 6,  60, 78.5,  1,  29, 15, 52, 74.3,  11, 56, 8,  20, 104.3, 11, 31, 8,  47, 87.6,
    7,  52, 6,  33, 95.9,  11, 55, 9,  22, 109.2, 3,  71, 17, 6,  102.7, 1,  31, 22, 44, 72.5,
    2,  54, 18, 22, 93.1,  21, 47, 4,  26, 115.9, 1,  40, 23, 34, 83.8,  11, 66, 9,  12, 113.3,
    10, 68, 8,  12, 109.4};

// Longley (1967): GNP deflator, GNP, unemployed, armed forces, population
// over 14, year, employed.
const double kLongley[16 * 7] = {
    83.0,  234.289, 235.6, 159.0, 107.608, 1947, 60.323, 88.5,  259.426, 232.5, 145.6, 108.632, 1948, 61.122,
    88.2,  258.054, 368.2, 161.6, 109.773, 1949, 60.171, 89.5,  284.599, 335.1, 165.0, 110.929, 1950, 61.187,
    96.2,  328.975, 209.9, 309.9, 112.075, 1951, 63.221, 98.1,  346.999, 193.2, 359.4, 113.270, 1952, 63.639,
    99.0,  365.385, 187.0, 354.7, 115.094, 1953, 64.989, 100.0, 363.112, 357.8, 335.0, 116.219, 1954, 63.761,
    101.2, 397.469, 290.4, 304.8, 117.388, 1955, 66.019, 104.6, 419.180, 282.2, 285.7, 118.734, 1956, 67.857,
    108.4, 442.769, 293.6, 279.8, 120.445, 1957, 68.169, 110.8, 444.546, 468.1, 263.7, 121.950, 1958, 66.513,
    112.6, 482.704, 381.3, 255.2, 123.366, 1959, 68.655, 114.2, 502.601, 393.1, 251.4, 125.368, 1960, 69.564,
    115.7, 518.173, 480.6, 257.2, 127.852, 1961, 69.331, 116.9, 554.894, 400.7, 282.7, 130.081, 1962, 70.551};

// Box and Jenkins (1976), series G: monthly international airline
// passengers (thousands), January 1949 to December 1960.
const double kAirline[144] = {
    112, 118, 132, 129, 121, 135, 148, 148, 136, 119, 104, 118, 115, 126, 141, 135, 125, 149, 170, 170,
    158, 133, 114, 140, 145, 150, 178, 163, 172, 178, 199, 199, 184, 162, 146, 166, 171, 180, 193, 181,
    183, 218, 230, 242, 209, 191, 172, 194, 196, 196, 236, 235, 229, 243, 264, 272, 237, 211, 180, 201,
    204, 188, 235, 227, 234, 264, 302, 293, 259, 229, 203, 229, 242, 233, 267, 269, 270, 315, 364, 347,
    312, 274, 237, 278, 284, 277, 317, 313, 318, 374, 413, 405, 355, 306, 271, 306, 315, 301, 356, 348,
    355, 422, 465, 467, 404, 347, 305, 336, 340, 318, 362, 348, 363, 435, 491, 505, 404, 359, 310, 337,
    360, 342, 406, 396, 420, 472, 548, 559, 463, 407, 362, 405, 417, 391, 419, 461, 472, 535, 622, 606,
    508, 461, 390, 432};

// The copy loop takes rows times columns values on trust, so both numbers must match the length of
// the table behind the pointer; the struct refers to the table and does not own it.
struct DataSet {
  const double *values;
  int rows, columns;
};
// The position here is the public number of a set, counted from 1: number 2 is the 16 x 7 table. A
// new set belongs at the end, since inserting one earlier would renumber those after it for every
// caller. The series of 144 values is kept as a single column.
const DataSet kSets[] = {{kHald, 13, 5}, {kLongley, 16, 7}, {kAirline, 144, 1}};
constexpr int kCount = sizeof kSets / sizeof kSets[0];

// Checks the options and the number before it looks at any table, so a refused call allocates
// nothing and returns null after the error is reported.
template <typename T>
T *data_sets(const char *name, int which, OptionList options) {
  begin(Half::Stat);
  static const OptionSpec table[] = {{IMSLS_RETURN_USER, "a"}};
  Options o(Half::Stat, name, table, 1, options);
  if (!o.ok()) return nullptr;
  if (which < 1 || which > kCount) {
    report(Half::Stat, TERMINAL, code::STAT_ILLEGAL_OPTION_VALUE, name,
           "The data set number %d is not between 1 and %d.", which, kCount);
    return nullptr;
  }
  const DataSet &d = kSets[which - 1];
  // The element count of the result, 16 * 7 = 112 for set 2. An array supplied by the caller must
  // hold that many elements of T, not of double.
  const std::size_t n = static_cast<std::size_t>(d.rows) * static_cast<std::size_t>(d.columns);
  const Word *w = o.find(IMSLS_RETURN_USER);
  // Without a caller's array the result comes from malloc, so ownership passes to the caller, who
  // releases it with free.
  T *out = w ? static_cast<T *>(w->p) : static_cast<T *>(std::malloc(sizeof(T) * n));
  if (!out) {
    report(Half::Stat, FATAL, code::STAT_INADEQUATE_SPACE, name, "Not enough memory.");
    return nullptr;
  }
  // The tables are kept in double only; the float version rounds each value here.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<T>(d.values[i]);
  return out;
}

}  // namespace
}  // namespace imslx

// Lets a caller size an array before asking for the data. An unknown number gives false, reports
// no error and leaves both outputs untouched; otherwise both addresses are written, so neither may
// be null.
bool imsls_data_set_shape(int which, int *rows, int *columns) {
  if (which < 1 || which > imslx::kCount) return false;
  *rows = imslx::kSets[which - 1].rows;
  *columns = imslx::kSets[which - 1].columns;
  return true;
}
float *imsls_f_data_sets(int which, imslx::OptionList options) {
  return imslx::data_sets<float>("imsls_f_data_sets", which, options);
}
double *imsls_d_data_sets(int which, imslx::OptionList options) {
  return imslx::data_sets<double>("imsls_d_data_sets", which, options);
}
