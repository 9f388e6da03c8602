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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_session.h"
#include "kwo.h"

#ifndef KWO_FUZZ_FORMAT
#error "KWO_FUZZ_FORMAT (grib, shape, svg, xml or json) must be defined"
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
  kwo_fuzz::start(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kwo_fuzz::reset();
  place_input(data, size);
  kwo_fuzz::run(g_format->statements);
  kwo_fuzz::check_usable();
  return 0;
}
