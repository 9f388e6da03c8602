// The checks the GRIB module makes of a message's grid before ecCodes walks
// it (its iterator, nearest points, coordinate keys) or decodes its values:
// ecCodes trusts what a message says of its grid, and an inconsistent grid
// ends the process inside it or keeps it computing.
#ifndef KWO_GRIB_GEOMETRY_H
#define KWO_GRIB_GEOMETRY_H

#include <eccodes.h>

#include <string>

namespace kwo_grib {

// Why ecCodes could not walk the message's grid or hold its values: a grid
// whose parts disagree (its point count, its rows, its row lengths, its
// values, its first and last latitudes, its scanning), or a grid larger
// than the message can describe. Empty for a sound message. Only keys that
// do not walk the grid are read before the grid is known to be sound.
std::string geometry_problem(grib_handle *h);

// The most values any key of the message can hold: no more than the most
// points a message of its size may describe.
size_t most_values(grib_handle *h);

// Whether evaluating the key has ecCodes walk the grid or decode the values
// (the key's name as the program gives it).
bool walks_grid(const std::string &key);

// Whether setting the key has ecCodes walk the grid or decode the values:
// to code them again (rescaling them, repacking them, turning the scanning
// around, adding a bitmap over the grid's points), or to lay out the grid
// section for another grid type or with row lengths (counting the old
// grid's points, for a Gaussian grid over its latitudes, or sizing a row
// length list by Nj).
bool set_walks_grid(const std::string &key);

// Whether ecCodes can take the values for a key of type double: a latitude
// or longitude of more than a million degrees is refused (ecCodes brings a
// longitude into range by steps of 360 degrees, and would not return), as
// is, for the data values, a value beyond the largest that the edition's
// reference value codes (ecCodes would abort).
bool takes_values(grib_handle *h, const std::string &key, const double *v, size_t n);

// Whether a key that chooses a template (of the grid, the product or the
// data representation) may take the number: ecCodes reads the template's
// definitions while it sets the number, and a number without definitions
// leaves the message half changed (a later set of its grid type ended the
// process). True for every other key.
bool template_defined(grib_handle *h, const std::string &key, long number);

}  // namespace kwo_grib

#endif
