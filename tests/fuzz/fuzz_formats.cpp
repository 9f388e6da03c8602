// libFuzzer targets over the format modules: each input is one file of the
// format the target was built for (KWO_FUZZ_FORMAT: grib, shape, svg, xml
// or json), written into the session's scratch directory and read there by
// the module's routines, in the session the statement target uses
// (fuzz_session.h). Errors are the normal outcome; sanitizer reports,
// crashes, hangs and a session left unusable are the findings.
//
// A shapefile input holds its three files: a 4-byte little-endian length
// and the .shp bytes, the same for the .shx, and the .dbf as the rest.
// Seeds come from the module tests' fixtures (format_seeds.py).
//
// The GRIB edit target (KWO_FUZZ_FORMAT grib_edit) reads no file: its input
// chooses one of ecCodes' GRIB samples and a series of edits of its grid
// (see grib_edits); every walk of the grid follows, and the message is
// written, read back and walked again.
#include <cstddef>
#include <cstdint>
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_session.h"
#include "kwo.h"

#ifndef KWO_FUZZ_FORMAT
#error "KWO_FUZZ_FORMAT (grib, grib_edit, shape, svg, xml or json) must be defined"
#endif

namespace {

struct Format {
  const char *name;
  std::vector<std::string> statements;  // run on the input's file(s)
};

const Format kFormats[] = {
    {"grib",
     {"u = grib_open('input.grib') & h = grib_new_from_file(u)",
      "v = grib_get_values(h) & n = grib_get(h, 'numberOfValues') & t = grib_get(h, 'gridType')",
      "k = grib_keys_iterator_new(h) & while grib_keys_iterator_next(k) do x = grib_get(h, grib_keys_iterator_get_name(k))",
      "it = grib_iterator_new(h) & for i = 0, 9 do p = grib_iterator_next(it)",
      "grib_find_nearest, h, 10, 20, values = nv & c = grib_clone(h) & grib_set_values, c, v + 1",
      "h2 = grib_new_from_file(u) & n = grib_count('input.grib')",
      "ix = grib_index_new_from_file('input.grib', ['shortName', 'level']) & s = grib_index_get(ix, 'shortName')",
      // ecCodes objects live until released, session resets included.
      "grib_keys_iterator_delete, k", "grib_iterator_delete, it", "grib_release, c", "grib_release, h2",
      "grib_release, h", "grib_index_release, ix", "grib_close, u"}},
    {"grib_edit",
     // After the sample and its edits (grib_edits): every walk of the grid,
     // each key's value, then the message written, read back and walked.
     // Every ecCodes object made is released (they outlive session resets).
     {"it = grib_iterator_new(h) & for i = 0, 99 do p = grib_iterator_next(it)",
      "grib_find_nearest, h, 10, 20, values = nv, indexes = ni, distances = nd, latitudes = na",
      "v = grib_get_values(h) & e = grib_get_double_elements(h, 'values', [0, n_elements(v) - 1])",
      "foreach k, ['latitudes', 'longitudes', 'distinctLatitudes', 'distinctLongitudes', 'latLonValues', 'values', "
      "'pl'] do r = execute('x = grib_get_array(h, ''' + k + ''')', 1, 1)",
      "foreach k, ['global', 'numberOfDataPoints', 'numberOfDataPointsExpected', 'legacyGaussSubarea', "
      "'gaussianGridName', 'isOctahedral', 'numberOfMissing', 'max', 'numberOfValues'] do "
      "r = execute('x = grib_get(h, ''' + k + ''') & s = grib_get_size(h, ''' + k + ''')', 1, 1)",
      "k = grib_keys_iterator_new(h) & while grib_keys_iterator_next(k) do "
      "r = execute('x = grib_get_array(h, ''' + grib_keys_iterator_get_name(k) + ''')', 1, 1)",
      "d = grib_new_from_samples('GRIB2') & foreach n, ['all', 'geography', 'data'] do "
      "r = execute('grib_copy_namespace, h, d, n', 1, 1)",
      "c = grib_clone(h) & it = grib_iterator_new(c) & p = grib_iterator_next(it)",
      "grib_write_message, 'edit.grib', h & u = grib_open('edit.grib') & h2 = grib_new_from_file(u)",
      "it = grib_iterator_new(h2) & p = grib_iterator_next(it) & v = grib_get_values(h2)",
      "grib_find_nearest, h2, -30, 60, values = nv", "grib_release, h2", "grib_close, u", "grib_release, c",
      "grib_release, d", "grib_release, h"}},
    {"shape",
     {"s = obj_new('KWOFFSHAPE', 'input')",
      "s->getproperty, n_entities = n, n_records = r, attribute_info = ai, bbox = b, n_vertices = nv, n_parts = np",
      "e = s->getentity(/all, /attributes) & s->destroyentity, e",
      "a = s->getattributes(/all)",
      "d = obj_new('KWOFFSHAPE', 'input', dbf_only = 1) & a = d->getattributes(/all)"}},
    {"svg",
     {"a = render_svg('input.svg')",
      "a = render_svg('input.svg', width = 40, height = 30, background_color = [1, 2, 3], foreground_color = 'ff'x)"}},
    {"xml",
     {"d = obj_new('KWOFFXMLDOMDOCUMENT', filename = 'input.xml', /quiet)",
      "r = d->getdocumentelement() & l = r->getelementsbytagname('*') & n = l->getlength() & c = r->clonenode(/deep)",
      "d->save, string = s & d->save, string = s, /pretty_print",
      "x = obj_new('KWOFFXMLSAX') & x->parsefile, 'input.xml'"}},
    {"json",
     {"j = parse_json(kwo_fuzz_text)",
      "d = parse_json(kwo_fuzz_text, /dictionary, /fold_case)",
      "n = n_elements(j) & help, j & s = string(j)"}},
};

const Format *g_format = nullptr;

// The GRIB samples (the largest Gaussian grids, of two million points and
// more, are left out for the time each walk of them takes) and what the
// edits choose among: keys of the grid's geometry and of its counts,
// values of each kind (and some derived from the key's own value), grid
// types, lengths of row length lists and value arrays.
std::vector<std::string> g_samples;
const char *const kGridKeys[] = {
    "Ni", "Nj", "Nx", "Ny", "N", "numberOfParallelsBetweenAPoleAndTheEquator", "numberOfPointsAlongAParallel",
    "numberOfPointsAlongAMeridian", "iDirectionIncrement", "jDirectionIncrement", "iDirectionIncrementInDegrees",
    "jDirectionIncrementInDegrees", "Dx", "Dy", "DxInMetres", "DyInMetres", "latitudeOfFirstGridPoint",
    "longitudeOfFirstGridPoint", "latitudeOfLastGridPoint", "longitudeOfLastGridPoint",
    "latitudeOfFirstGridPointInDegrees", "longitudeOfFirstGridPointInDegrees", "latitudeOfLastGridPointInDegrees",
    "longitudeOfLastGridPointInDegrees", "PLPresent", "iScansNegatively", "jScansPositively", "jPointsAreConsecutive",
    "alternativeRowScanning", "scanningMode", "resolutionAndComponentFlags", "ijDirectionIncrementGiven",
    "numberOfValues", "numberOfDataPoints", "numberOfCodedValues", "bitsPerValue", "bitmapPresent", "J", "K", "M",
    "JS", "KS", "MS", "gridDefinitionTemplateNumber", "dataRepresentationType", "projectionCentreFlag",
    "shapeOfTheEarth", "radius", "numberOfOctectsForNumberOfPoints", "interpretationOfNumberOfPoints",
    "latitudeOfSouthernPoleInDegrees", "longitudeOfSouthernPoleInDegrees", "angleOfRotationInDegrees",
    "LaDInDegrees", "LoVInDegrees", "Latin1InDegrees", "Latin2InDegrees", "orientationOfTheGridInDegrees"};
const char *const kGridValues[] = {"0", "1", "2", "3", "-1", "7", "16", "31", "32", "64", "100", "255", "65535",
                                   "65536", "2147483647LL", "4294967295LL", "90d", "-90d", "89.9d", "180d", "360d",
                                   "-180d", "720d", "1d9", "0.5d", "-0.5d", "45d", "1d-9"};
const char *const kDerived[] = {" + 1", " - 1", " * 2", " / 2"};
const char *const kGridTypes[] = {"regular_ll", "rotated_ll", "reduced_ll", "regular_gg", "rotated_gg", "reduced_gg",
                                  "reduced_rotated_gg", "sh", "polar_stereographic", "lambert", "mercator",
                                  "space_view", "lambert_azimuthal_equal_area", "albers", "unstructured_grid",
                                  "stretched_gg", "lambert_bf"};
const int kLengths[] = {0, 1, 2, 3, 7, 16, 31, 32, 64, 65, 100, 496, 6114, 65160};

void list_samples() {
  if (DIR *d = opendir("/usr/share/eccodes/samples")) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() < 5 || n.compare(n.size() - 5, 5, ".tmpl") != 0 || n.find("rib") == std::string::npos) continue;
      n.resize(n.size() - 5);
      bool large = false;
      for (const char *big : {"_640_", "_1024_", "_1280_", "_2000_"}) large |= n.find(big) != std::string::npos;
      if (!large) g_samples.push_back(n);
    }
    closedir(d);
  }
  std::sort(g_samples.begin(), g_samples.end());
  if (g_samples.empty()) g_samples = {"GRIB1", "GRIB2"};
}

template <typename T, size_t N>
const T &pick(const T (&table)[N], uint8_t b) {
  return table[b % N];
}

// The statements of a GRIB edit input: the first byte chooses the sample,
// then each three bytes make an edit (at most eight): a kind, a key or a
// length, and a value.
std::vector<std::string> grib_edits(const uint8_t *data, size_t size) {
  std::vector<std::string> out;
  if (size == 0) return out;
  out.push_back("h = grib_new_from_samples('" + g_samples[data[0] % g_samples.size()] + "')");
  for (size_t i = 1; i + 3 <= size && out.size() < 9; i += 3) {
    const uint8_t kind = data[i] % 16, a = data[i + 1], b = data[i + 2];
    const std::string key = pick(kGridKeys, a);
    const std::string n = std::to_string(pick(kLengths, a));
    const size_t nv = sizeof kGridValues / sizeof *kGridValues;
    if (kind < 9) {
      std::string v = b % (nv + 4) < nv ? kGridValues[b % (nv + 4)]
                                        : "grib_get(h, '" + key + "')" + kDerived[b % (nv + 4) - nv];
      out.push_back("grib_set, h, '" + key + "', " + v);
    } else if (kind < 11) {
      out.push_back("grib_set_missing, h, '" + key + "'");
    } else if (kind < 12) {
      out.push_back("grib_set, h, 'gridType', '" + std::string(pick(kGridTypes, b)) + "'");
    } else if (kind < 14) {
      const char *const fill[] = {"lonarr(", "lindgen(", "replicate(20L, ", "replicate(1L, "};
      out.push_back("grib_set_array, h, 'pl', " + std::string(pick(fill, b)) + n + ")");
    } else {
      const char *const fill[] = {"dindgen(", "dblarr(", "randomu(1, "};
      out.push_back("grib_set_values, h, " + std::string(pick(fill, b)) + n + ")");
    }
  }
  return out;
}

void write_file(const std::string &name, const uint8_t *data, size_t n) {
  std::ofstream out(kwo_fuzz::work_dir() + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(n));
}

// The next length-prefixed part of a shapefile input (all that is left
// when the prefix asks for more).
std::pair<const uint8_t *, size_t> part(const uint8_t *&p, size_t &left) {
  uint32_t n = 0;
  if (left >= 4) {
    std::memcpy(&n, p, 4);  // little-endian on every machine this runs on
    p += 4;
    left -= 4;
  } else {
    left = 0;
  }
  size_t k = n < left ? n : left;
  std::pair<const uint8_t *, size_t> r{p, k};
  p += k;
  left -= k;
  return r;
}

void place_input(const uint8_t *data, size_t size) {
  const std::string name = g_format->name;
  if (name == "shape") {
    const uint8_t *p = data;
    size_t left = size;
    auto shp = part(p, left);
    auto shx = part(p, left);
    write_file("input.shp", shp.first, shp.second);
    write_file("input.shx", shx.first, shx.second);
    write_file("input.dbf", p, left);
  } else if (name == "json") {
    // The text as a string variable (it ends at its first NUL, as a
    // string of the language does).
    std::string text(reinterpret_cast<const char *>(data), size);
    try {
      KWO_VARIABLE *v = KWO_FindNamedVariable("KWO_FUZZ_TEXT", 1);
      if (v) KWO_VarCopy(KWO_StrToSTRING(text.c_str()), v);
    } catch (...) {
    }
  } else {
    write_file("input." + name, data, size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  for (const Format &f : kFormats)
    if (std::strcmp(f.name, KWO_FUZZ_FORMAT) == 0) g_format = &f;
  if (!g_format) std::abort();
  list_samples();
  kwo_fuzz::start(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kwo_fuzz::reset();
  std::vector<std::string> statements;
  if (std::strcmp(g_format->name, "grib_edit") == 0)
    statements = grib_edits(data, size);
  else
    place_input(data, size);
  statements.insert(statements.end(), g_format->statements.begin(), g_format->statements.end());
  kwo_fuzz::run(statements);
  kwo_fuzz::check_usable();
  return 0;
}
