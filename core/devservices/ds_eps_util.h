// Shared by the vector and bitmap PostScript writers: formatting, the output
// through the WriteVectorText slot, colour conversion, PostScript strings,
// the text matrix of a captured text and ASCII base-85.
#pragma once
#include <string>

#include "kwo/ds_text.h"
#include "kwo/ds_vector.h"

namespace kwo_vec {

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));

// Writes through the context's WriteVectorText slot; after the first failure
// nothing more is written and ok stays false (the failure is in errstate).
struct Out {
  KWO_DS_CONTEXT *ctx;
  KWO_MSG_ERRSTATE *errstate;
  bool ok = true;
  void put(const std::string &s);
};

void cmyk_of(const float rgb[3], float out[4]);
void cmyk_bytes(const UCHAR rgb[3], UCHAR out[4]);
bool needs_latin1(const char *s);
// A PostScript string of a run (UTF-8, or 32-bit codes), re-encoded to ISO
// Latin-1 (characters outside it become '?'), written whole.
std::string ps_string(const char *text, int32_t n, bool codes);
void text_matrix(const KWO_DS_TEXT_CACHE *t, double f, double *a, double *b, double *c, double *d);
// The bytes of an image as colorimage reads them (RGB, grey or CMYK).
std::string image_bytes(const KWO_VECTOR_IMAGE *im, bool cmyk);
// ASCII base-85 in lines of line_len characters, closed by "~>" CR LF.
std::string ascii85(const UCHAR *data, int64_t n, int line_len);
// The EPS comment header up to %%EndComments.
std::string header(KWO_DS_CONTEXT *ctx, int32_t w, int32_t h, bool cmyk, bool fonts);
// bwproc and the colorimage stand-in for interpreters without it.
std::string gray_fallback();
// The image operator and its ASCII85 data for w x h bytes of comps
// components (1 grey, 3 RGB, 4 CMYK) filling the unit square; rows bottom
// first, or top first with top_down.
std::string ps_image(const UCHAR *bytes, int32_t w, int32_t h, int comps, bool top_down);

}  // namespace kwo_vec
