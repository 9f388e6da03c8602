// Named physical and mathematical constants (CODATA 2018 values) with unit
// conversion.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <string>

#include "constants.h"

namespace {

using imslx::Half;

// Dimension exponents: metre, kilogram, second, ampere, kelvin, mole.
struct Dim {
  // Position matters: a newton, kg m s^-2, is {1, 1, -2, 0, 0, 0}, so every row of both tables
  // below keeps this order.
  int e[6];
};
// Equality is exact over all six exponents. Comparing bytes works because an int array has no
// padding between its elements.
bool operator==(const Dim &a, const Dim &b) { return std::memcmp(a.e, b.e, sizeof a.e) == 0; }

// One row type serves both tables: for a constant the value is the constant itself in SI units,
// for a unit it is the size of one such unit in SI.
struct Quantity {
  const char *name;
  double value;  // in SI units
  Dim dim;
};

// Names are matched without regard to case and the first match wins, so a new row must differ from
// the others in this table by more than case. Synonyms are separate rows that repeat value and
// dimension, as SpeedLight and C do.
const Quantity kConstants[] = {
    {"Pi", 3.14159265358979323846, {{0, 0, 0, 0, 0, 0}}},
    {"E", 2.71828182845904523536, {{0, 0, 0, 0, 0, 0}}},
    {"Euler", 0.57721566490153286061, {{0, 0, 0, 0, 0, 0}}},
    {"Gamma", 0.57721566490153286061, {{0, 0, 0, 0, 0, 0}}},
    {"Catalan", 0.91596559417721901505, {{0, 0, 0, 0, 0, 0}}},
    {"FineStructure", 7.2973525693e-3, {{0, 0, 0, 0, 0, 0}}},
    {"SpeedLight", 299792458.0, {{1, 0, -1, 0, 0, 0}}},
    {"C", 299792458.0, {{1, 0, -1, 0, 0, 0}}},
    {"Planck", 6.62607015e-34, {{2, 1, -1, 0, 0, 0}}},
    {"Hbar", 6.62607015e-34 / (2 * 3.14159265358979323846), {{2, 1, -1, 0, 0, 0}}},
    {"ElectronCharge", 1.602176634e-19, {{0, 0, 1, 1, 0, 0}}},
    {"ElectronMass", 9.1093837015e-31, {{0, 1, 0, 0, 0, 0}}},
    {"ProtonMass", 1.67262192369e-27, {{0, 1, 0, 0, 0, 0}}},
    {"NeutronMass", 1.67492749804e-27, {{0, 1, 0, 0, 0, 0}}},
    {"AMU", 1.66053906660e-27, {{0, 1, 0, 0, 0, 0}}},
    {"ElectronVolt", 1.602176634e-19, {{2, 1, -2, 0, 0, 0}}},
    {"Avogadro", 6.02214076e23, {{0, 0, 0, 0, 0, -1}}},
    {"Boltzman", 1.380649e-23, {{2, 1, -2, 0, -1, 0}}},
    {"Gas", 8.314462618, {{2, 1, -2, 0, -1, -1}}},
    {"Faraday", 96485.33212, {{0, 0, 1, 1, 0, -1}}},
    {"Gravity", 6.67430e-11, {{3, -1, -2, 0, 0, 0}}},
    {"StandardGravity", 9.80665, {{1, 0, -2, 0, 0, 0}}},
    {"StandardPressure", 101325.0, {{-1, 1, -2, 0, 0, 0}}},
    {"ATM", 101325.0, {{-1, 1, -2, 0, 0, 0}}},
    {"PerfectGasVolume", 22.41396954e-3, {{3, 0, 0, 0, 0, -1}}},
    {"Rydberg", 10973731.568160, {{-1, 0, 0, 0, 0, 0}}},
    {"StefanBoltzmann", 5.670374419e-8, {{0, 1, -3, 0, -4, 0}}},
    {"BohrRadius", 5.29177210903e-11, {{1, 0, 0, 0, 0, 0}}},
    {"Permeability", 1.25663706212e-6, {{1, 1, -2, -2, 0, 0}}},
    {"Permittivity", 8.8541878128e-12, {{-3, -1, 4, 2, 0, 0}}},
    {"AU", 149597870700.0, {{1, 0, 0, 0, 0, 0}}},
    {"LightYear", 9460730472580800.0, {{1, 0, 0, 0, 0, 0}}},
    {"Parsec", 3.0856775814913673e16, {{1, 0, 0, 0, 0, 0}}},
    {"WaterTriple", 273.16, {{0, 0, 0, 0, 1, 0}}},
};

// Units: the SI value of one unit and its dimension.
const Quantity kUnits[] = {
    {"meter", 1, {{1, 0, 0, 0, 0, 0}}},       {"m", 1, {{1, 0, 0, 0, 0, 0}}},
    {"centimeter", 1e-2, {{1, 0, 0, 0, 0, 0}}}, {"cm", 1e-2, {{1, 0, 0, 0, 0, 0}}},
    {"millimeter", 1e-3, {{1, 0, 0, 0, 0, 0}}}, {"mm", 1e-3, {{1, 0, 0, 0, 0, 0}}},
    {"kilometer", 1e3, {{1, 0, 0, 0, 0, 0}}},  {"km", 1e3, {{1, 0, 0, 0, 0, 0}}},
    {"angstrom", 1e-10, {{1, 0, 0, 0, 0, 0}}}, {"inch", 0.0254, {{1, 0, 0, 0, 0, 0}}},
    {"foot", 0.3048, {{1, 0, 0, 0, 0, 0}}},    {"ft", 0.3048, {{1, 0, 0, 0, 0, 0}}},
    {"yard", 0.9144, {{1, 0, 0, 0, 0, 0}}},    {"mile", 1609.344, {{1, 0, 0, 0, 0, 0}}},
    {"liter", 1e-3, {{3, 0, 0, 0, 0, 0}}},     {"kilogram", 1, {{0, 1, 0, 0, 0, 0}}},
    {"kg", 1, {{0, 1, 0, 0, 0, 0}}},           {"gram", 1e-3, {{0, 1, 0, 0, 0, 0}}},
    {"g", 1e-3, {{0, 1, 0, 0, 0, 0}}},         {"pound", 0.45359237, {{0, 1, 0, 0, 0, 0}}},
    {"second", 1, {{0, 0, 1, 0, 0, 0}}},       {"s", 1, {{0, 0, 1, 0, 0, 0}}},
    {"minute", 60, {{0, 0, 1, 0, 0, 0}}},      {"hour", 3600, {{0, 0, 1, 0, 0, 0}}},
    {"day", 86400, {{0, 0, 1, 0, 0, 0}}},      {"year", 31557600, {{0, 0, 1, 0, 0, 0}}},
    {"ampere", 1, {{0, 0, 0, 1, 0, 0}}},       {"A", 1, {{0, 0, 0, 1, 0, 0}}},
    {"coulomb", 1, {{0, 0, 1, 1, 0, 0}}},      {"kelvin", 1, {{0, 0, 0, 0, 1, 0}}},
    {"K", 1, {{0, 0, 0, 0, 1, 0}}},            {"mol", 1, {{0, 0, 0, 0, 0, 1}}},
    {"mole", 1, {{0, 0, 0, 0, 0, 1}}},         {"newton", 1, {{1, 1, -2, 0, 0, 0}}},
    {"dyne", 1e-5, {{1, 1, -2, 0, 0, 0}}},     {"joule", 1, {{2, 1, -2, 0, 0, 0}}},
    {"J", 1, {{2, 1, -2, 0, 0, 0}}},           {"erg", 1e-7, {{2, 1, -2, 0, 0, 0}}},
    {"calorie", 4.184, {{2, 1, -2, 0, 0, 0}}}, {"eV", 1.602176634e-19, {{2, 1, -2, 0, 0, 0}}},
    {"watt", 1, {{2, 1, -3, 0, 0, 0}}},        {"pascal", 1, {{-1, 1, -2, 0, 0, 0}}},
    {"Pa", 1, {{-1, 1, -2, 0, 0, 0}}},         {"bar", 1e5, {{-1, 1, -2, 0, 0, 0}}},
    {"atm", 101325, {{-1, 1, -2, 0, 0, 0}}},   {"torr", 101325.0 / 760, {{-1, 1, -2, 0, 0, 0}}},
};

// Returns a pointer into the static table, which the caller must not free, or null when no name
// matches. An empty name matches no row.
const Quantity *find(const Quantity *table, size_t n, const std::string &name) {
  for (size_t i = 0; i < n; ++i)
    if (strcasecmp(table[i].name, name.c_str()) == 0) return &table[i];
  return nullptr;
}

// Parses units into their SI factor and dimension; false when malformed.
bool parse_units(const char *text, double *factor, Dim *dim) {
  *factor = 1;
  *dim = Dim{{0, 0, 0, 0, 0, 0}};
  // The sign belongs to the one factor that follows an operator, as there is no grouping. Thus
  // "J/mol*K" multiplies by kelvin, and joule per mole and kelvin has to be written "J/mol/K".
  int sign = 1;
  const char *p = text;
  // An empty text skips the loop and stands for a dimensionless factor of 1. A text of blanks only
  // enters it, yields an empty name and is refused by the lookup.
  while (*p) {
    while (*p == ' ') ++p;
    std::string name;
    while (*p && *p != '*' && *p != '/' && *p != '^' && *p != ' ') name += *p++;
    while (*p == ' ') ++p;
    long power = 1;
    if (*p == '^') {
      char *end;
      // An end pointer that has not moved past the caret means no number was read. An exponent too
      // large for a long comes back from strtol as its extreme value and so fails the range test
      // as well.
      power = std::strtol(p + 1, &end, 10);
      if (end == p + 1 || power == 0 || power > 12 || power < -12) return false;
      p = end;
      while (*p == ' ') ++p;
    }
    const Quantity *u = find(kUnits, sizeof kUnits / sizeof kUnits[0], name);
    if (!u) return false;
    *factor *= std::pow(u->value, static_cast<double>(sign * power));
    // Exponents add up over the factors: for "J/mol/K" the joule gives {2, 1, -2, 0, 0, 0}, then
    // mol and K each subtract 1 from their own place, giving {2, 1, -2, 0, -1, -1}, the dimension
    // of Gas.
    for (int k = 0; k < 6; ++k) dim->e[k] += static_cast<int>(sign * power) * u->dim.e[k];
    if (!*p) break;
    // Two units must be joined by an operator; "m kg" stops here at the k.
    if (*p != '*' && *p != '/') return false;
    sign = *p == '/' ? -1 : 1;
    ++p;
    // An operator needs a unit after it, so "m/" is malformed; without this test the loop would
    // end and accept it.
    if (!*p) return false;
  }
  return true;
}

// Looks the constant up, parses the units and compares dimensions before converting. Each failure
// is reported under the public function's name and returns 0.
double constant(const char *function, const char *name, const char *units) {
  imslx::begin(Half::Math);
  const Quantity *c = find(kConstants, sizeof kConstants / sizeof kConstants[0], name ? name : "");
  if (!c) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, function,
                  "\"%s\" names no constant.", name ? name : "");
    return 0;
  }
  // Null units ask for the SI value and skip the dimension check, whereas an empty string is
  // checked and suits only dimensionless constants.
  if (!units) return c->value;
  double factor;
  Dim dim;
  if (!parse_units(units, &factor, &dim)) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, function,
                  "The units \"%s\" are not understood.", units);
    return 0;
  }
  if (!(dim == c->dim)) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, function,
                  "The units \"%s\" do not measure %s.", units, c->name);
    return 0;
  }
  // The factor is the SI size of the requested unit, so the SI value is divided by it. SpeedLight
  // in "km/hour" has the factor 1000 / 3600 = 0.27778 and gives about 1.0792528e9.
  return c->value / factor;
}

}  // namespace

float imsl_f_constant(const char *name, const char *units) {
  // Lookup and conversion run in double, and the result is rounded to float only once, here.
  return static_cast<float>(constant("imsl_f_constant", name, units));
}
double imsl_d_constant(const char *name, const char *units) { return constant("imsl_d_constant", name, units); }
