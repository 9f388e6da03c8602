// The page walk shared by the PostScript and PDF page writers.
#include "ds_vector_walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ds_eps_util.h"
#include "kwo.h"
#include "kwo/ds_services.h"

namespace kwo_vec {

WalkState::WalkState(KWO_DS_CONTEXT *c) : ctx(c), V(c->feedbackIndexed ? 4 : 7) { reset(); }

// The values are ones that real widths, patterns and sizes should not match, so the first key
// afterwards sends its state to the page again.
void WalkState::reset() {
  forget_color();
  width = -1;
  pattern = factor = -1;
  font[0] = 0;
  font_size = font_scale = -1;
}

// RGBA vertices carry their colour in floats 3 to 5. Otherwise float 3 is an index into a planar
// table: with 256 entries, index 5 reads elements 5, 261 and 517. Indexes are held within the
// table, and without a table the colour is black.
void WalkState::vertex_color(const float *v, float rgb[3]) const {
  if (V == 7) {
    for (int i = 0; i < 3; ++i) rgb[i] = v[3 + i];
    return;
  }
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (!lut || lut_n <= 0) return;
  const int32_t idx = std::min(v[3] > 0 ? static_cast<int32_t>(v[3]) : 0, lut_n - 1);
  for (int i = 0; i < 3; ++i) rgb[i] = lut[static_cast<size_t>(i) * lut_n + idx] / 255.0f;
}

// Finds what a text or image key draws through the handle marker right behind its vertex. Null
// means that the marker is missing or cut off, or that the handle is unknown or of another kind.
const void *WalkState::record(const KWO_VECTOR_KEY &k, int marker, int kind) const {
  const float *m = k.token + 1 + V;
  if (m + 4 > k.end || static_cast<int>(m[0]) != KWO_FBT_PASS_THROUGH || static_cast<int>(m[1]) != marker)
    return nullptr;
  const KWO_VECTOR_HANDLE *h = KWO_VectorHandle(ctx, static_cast<int32_t>(m[3]));
  return h && h->kind == kind ? h->record : nullptr;
}

// Returns true only when the style differs from the last one, which it then remembers. Without a
// marker p and f are left unset, so they may be read only after a true result.
bool WalkState::new_style(const float *m, int32_t *p, int32_t *f) {
  if (!m) return false;
  *p = static_cast<int32_t>(m[3]);
  *f = static_cast<int32_t>(m[5]);
  if (*p == pattern && *f == factor) return false;
  pattern = *p;
  factor = *f;
  return true;
}

bool WalkState::smooth() const {
  return (ctx->vectorOptions & KWO_VEC_SHADING) && (ctx->vectorOptions & KWO_VEC_SMOOTH_SEEN);
}

namespace {
void rect_of(const float *t, int32_t r[4]) {
  // Marker parameters sit in every other float after the code.
  r[0] = static_cast<int32_t>(t[3]);
  r[1] = static_cast<int32_t>(t[5]);
  // The marker holds a position and a size, while the writers get two corners: x 10 with width 100
  // gives 10 and 110.
  r[2] = static_cast<int32_t>(t[3] + t[7]);
  r[3] = static_cast<int32_t>(t[5] + t[9]);
}

// The steps a page key starts with; false: the key draws nothing.
bool page_preamble(WalkState &st, Writer &w, const KWO_VECTOR_KEY &k, int kind) {
  const float *v = k.token + 1;
  if (kind == KWO_FBT_POINT || kind == KWO_FBT_BITMAP) {
    // A fully transparent point or text is dropped before it can change the state of the page.
    if (st.V == 7 && st.alpha(v) == 0) return false;
    if (kind == KWO_FBT_POINT && k.width >= 0) st.point_size = k.width;
  } else if (kind == KWO_FBT_LINE || kind == KWO_FBT_LINE_RESET) {
    // Tested before the width and style go out, so a skipped line leaves both the page and the
    // remembered state alone.
    if (!line_drawable(st, k)) return false;
    // A negative width means that none was set, and the current one stays.
    if (k.width != st.width && k.width >= 0) {
      w.line_width(k.width);
      st.width = k.width;
    }
    int32_t p, f;
    if (st.new_style(k.lineStyle, &p, &f)) w.line_style(p, f);
  } else {
    // Triangles, images and view markers are drawn without a width, style or colour step.
    return true;
  }
  float c[3];
  // The first vertex gives the colour for the whole key; walk_chain handles changes along a line.
  st.vertex_color(v, c);
  w.key_color(c);
  return true;
}

}  // namespace

// Sends the keys to the writer in array order, so sorting must be finished by now. It stops at the
// first key after the writer reports a failure. Without preamble, the writer has to set width,
// style and colour itself.
void walk_keys(const KWO_VECTOR_KEY *keys, int32_t n, WalkState &st, Writer &w, bool preamble) {
  for (int32_t i = 0; i < n && w.ok(); ++i) {
    const KWO_VECTOR_KEY &k = keys[i];
    int32_t r[4];
    const int kind = static_cast<int>(k.token[0]);
    // The record is looked up before the colour goes out: a text without
    // one leaves the page as it was.
    const void *rec = kind == KWO_FBT_BITMAP     ? st.record(k, KWO_FB_TEXT, KWO_VEC_HANDLE_TEXT)
                      : kind == KWO_FBT_DRAW_PIXEL ? st.record(k, KWO_FB_IMAGE, KWO_VEC_HANDLE_IMAGE)
                                                   : nullptr;
    if ((kind == KWO_FBT_BITMAP || kind == KWO_FBT_DRAW_PIXEL) && !rec) continue;
    if (preamble && !page_preamble(st, w, k, kind)) continue;
    switch (kind) {
      case KWO_FBT_PASS_THROUGH:
        switch (static_cast<int>(k.token[1])) {
          case KWO_FB_VIEW_BEGIN:
            rect_of(k.token, r);
            w.view_begin(r);
            break;
          case KWO_FB_VIEW_END:
            w.view_end();
            break;
          case KWO_FB_VIEW_FILL: {
            rect_of(k.token, r);
            const float c[3] = {k.token[11], k.token[13], k.token[15]};
            w.view_fill(r, c);
            break;
          }
          default:
            break;
        }
        break;
      case KWO_FBT_POINT:
        w.point(k);
        break;
      case KWO_FBT_LINE:
      case KWO_FBT_LINE_RESET:
        w.line(k);
        break;
      case KWO_FBT_POLYGON:
        // The flag marks the last triangle of an unbroken run. With polygons at keys 3 to 5 and a
        // line at 6, only key 5 gets true.
        w.triangle(k, i + 1 == n || static_cast<int>(keys[i + 1].token[0]) != KWO_FBT_POLYGON);
        break;
      case KWO_FBT_BITMAP:
        w.text(k, static_cast<const KWO_DS_TEXT_CACHE *>(rec));
        break;
      case KWO_FBT_DRAW_PIXEL:
        w.image(k, static_cast<const KWO_VECTOR_IMAGE *>(rec));
        break;
      default:
        break;
    }
  }
}

// Looks at the first segment only: its starting alpha must not be zero, and the coordinates of
// both its ends must be finite.
bool line_drawable(const WalkState &st, const KWO_VECTOR_KEY &k) {
  const float *v0 = k.token + 1, *v1 = k.token + 1 + st.V;
  if (st.V == 7 && v0[6] == 0) return false;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(v0[i]) || !std::isfinite(v1[i])) return false;
  return true;
}

// Draws the chain of segments that walk() joined into one key, reading on from the key's token. On
// return last0 and last1 point to the two vertices of the final segment.
void walk_chain(const WalkState &st, const KWO_VECTOR_KEY &k, bool shade, Pen &pen, const float **last0,
                const float **last1, bool first_color) {
  const int V = st.V;
  const float *end = k.end;
  const float *v0 = k.token + 1, *v1 = k.token + 1 + V;
  while (true) {
    float a[3], b[3];
    st.vertex_color(v0, a);
    st.vertex_color(v1, b);
    const bool differ = a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
    if (shade && differ) {
      const double dx = v1[0] - v0[0], dy = v1[1] - v0[1];
      const double L = std::sqrt(dx * dx + dy * dy);
      double D = 0;
      for (int i = 0; i < 3; ++i) D = std::max(D, static_cast<double>(std::fabs(b[i] - a[i])));
      // The number of colour steps grows with the length and the largest channel difference:
      // length 250 and difference 0.5 give 7.5, cut to 7. Short or faint changes still get one
      // step.
      const int n = std::max(1, static_cast<int>(0.06 * L * D));
      for (int s = 1; s <= n; ++s) {
        // Changes fall in the middle of each step. With two steps they lie at 0.25 and 0.75 and
        // set the halfway and the final colour; the stretch before the first keeps the colour
        // already set.
        const double f = (s - 0.5) / n;
        const float px = static_cast<float>(v0[0] + f * dx), py = static_cast<float>(v0[1] + f * dy);
        // The path must reach the change point before the colour is switched and start again from
        // there, so that the two stretches meet.
        pen.step(px, py);
        float cs[3];
        for (int i = 0; i < 3; ++i) cs[i] = static_cast<float>(a[i] + s * (b[i] - a[i]) / n);
        pen.set_color(cs);
        pen.move(px, py);
      }
    } else if (const float *flat = first_color ? a : b; !st.is_current(flat)) {
      // Reached only when the flat colour is not the current one, so segments of one colour stay
      // in a single path.
      pen.restart();
      pen.set_color(flat);
      pen.move(v0[0], v0[1]);
    }
    pen.line(v1[0], v1[1]);
    *last0 = v0;
    *last1 = v1;
    const float *next = v1 + V;
    // k.end is the end of the whole buffer, not of this key, so the joining test is what ends the
    // chain.
    if (next + 1 + 2 * V > end || static_cast<int>(next[0]) != KWO_FBT_LINE || next[1] != v1[0] || next[2] != v1[1])
      break;
    v0 = next + 1;
    v1 = next + 1 + V;
  }
}

void text_sizes(const KWO_DS_TEXT_CACHE *t, float *nominal, float *drawn) {
  *nominal = t->fontSize > 0 ? t->fontSize : 12.0f;
  *drawn = *nominal * (t->fontScale > 0 ? t->fontScale : 1.0f);
}

// Works out the position and matrix of each text run. If the text has no substrings, the caller's
// whole is filled in as the only run; the result points to it, so it must live as long as the
// result.
std::vector<PlacedRun> place_runs(const KWO_DS_TEXT_CACHE *t, const float *anchor, KWO_DS_TEXT_SUBSTRING *whole) {
  float f, size;
  text_sizes(t, &f, &size);
  double a, b, c, d;
  text_matrix(t, f, &a, &b, &c, &d);
  const bool identity = std::fabs(a - 1) < 1e-5 && std::fabs(b) < 1e-5 && std::fabs(c) < 1e-5 && std::fabs(d - 1) < 1e-5;
  int32_t top_line = 0;
  for (const KWO_DS_TEXT_SUBSTRING *s = t->substrings; s; s = s->next) top_line = std::max(top_line, s->line);
  const KWO_DS_TEXT_SUBSTRING *first = t->substrings;
  if (!first && t->text) {
    // Clearing the struct also nulls its next pointer, which ends the loop below after this one
    // run.
    std::memset(whole, 0, sizeof *whole);
    whole->text = t->text;
    whole->length = t->length;
    whole->scale = 1;
    first = whole;
  }
  std::vector<PlacedRun> out;
  for (const KWO_DS_TEXT_SUBSTRING *s = first; s; s = s->next) {
    if (!s->text || s->length <= 0) continue;
    const double h = f * (top_line - s->line + s->yOffset), u = f * s->xOffset;
    const double sf = s->scale > 0 ? s->scale : 1.0;
    // The offsets go through the unscaled matrix; the run's own scale affects only its glyphs. The
    // last member is true only for a run needing no transformation.
    out.push_back({s, anchor[0] + a * u + c * h, anchor[1] + b * u + d * h, {a * sf, b * sf, c * sf, d * sf},
                   identity && sf == 1.0});
  }
  return out;
}

// An RGBA context needs no table, so it succeeds with p untouched.
bool Lut::fetch(KWO_DS_CONTEXT *ctx, KWO_MSG_ERRSTATE *errstate) {
  if (!ctx->feedbackIndexed) return true;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &p, &n, &must_free, MSG_SUPPRESS, errstate);
  return p != nullptr;
}

Lut::~Lut() {
  // The table is freed only if the lookup said that it must be; otherwise it belongs to someone
  // else.
  if (p && must_free) KWO_MemFree(p);
}

}  // namespace kwo_vec
