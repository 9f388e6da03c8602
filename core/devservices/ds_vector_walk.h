// The page walk both vector page writers share: the walk state, the colour
// of a vertex, the dispatch over the sorted keys, the chain of joined line
// segments with its colour steps, and the placement of a text's runs. The
// writers differ only in what they put on the page for each step.
#pragma once
#include <vector>

#include "kwo/ds_text.h"
#include "kwo/ds_vector.h"

namespace kwo_vec {

struct WalkState {
  KWO_DS_CONTEXT *ctx;
  int V;  // floats of a vertex: 7 RGB, 4 indexed
  float color[3];
  float width;
  int32_t pattern, factor;
  float point_size = 1;
  char font[80];
  float font_size, font_scale;
  const UCHAR *lut = nullptr;  // indexed mode: the planar colour table
  int32_t lut_n = 0;
  explicit WalkState(KWO_DS_CONTEXT *c);
  void reset();
  void vertex_color(const float *v, float rgb[3]) const;
  float alpha(const float *v) const { return V == 7 ? v[6] : 1.0f; }
  bool is_current(const float c[3]) const { return c[0] == color[0] && c[1] == color[1] && c[2] == color[2]; }
  void forget_color() { color[0] = color[1] = color[2] = -1; }
  // The record a 702 or 703 marker after the key's vertex names, or null.
  const void *record(const KWO_VECTOR_KEY &k, int marker, int kind) const;
  // A line-style marker that differs from the current stipple: taken as
  // current, its pattern and factor out.
  bool new_style(const float *marker, int32_t *p, int32_t *f);
  // Smooth triangles are written as such (flags 0x08 and 0x10).
  bool smooth() const;
};

// What a writer does at each step of the walk; a false ok() stops it. Text
// and image keys come with their records (keys without one are skipped).
struct Writer {
  virtual ~Writer() = default;
  virtual bool ok() const = 0;
  virtual void view_begin(const int32_t r[4]) = 0;
  virtual void view_end() = 0;
  virtual void view_fill(const int32_t r[4], const float c[3]) = 0;
  virtual void point(const KWO_VECTOR_KEY &k) = 0;
  virtual void line(const KWO_VECTOR_KEY &k) = 0;
  virtual void triangle(const KWO_VECTOR_KEY &k, bool run_ends) = 0;
  virtual void text(const KWO_VECTOR_KEY &k, const KWO_DS_TEXT_CACHE *t) = 0;
  virtual void image(const KWO_VECTOR_KEY &k, const KWO_VECTOR_IMAGE *im) = 0;
  // With the page preamble the walk skips hidden points, texts and lines,
  // sets the key's colour, the point size, the line width and a new line
  // style before handing the key over (the PostScript and PDF pages).
  virtual void key_color(const float[3]) {}
  virtual void line_width(float) {}
  virtual void line_style(int32_t /*pattern*/, int32_t /*factor*/) {}
};
void walk_keys(const KWO_VECTOR_KEY *keys, int32_t n, WalkState &st, Writer &w, bool preamble);

// Path steps of a line chain.
struct Pen {
  virtual ~Pen() = default;
  virtual void set_color(const float c[3]) = 0;
  virtual void move(float x, float y) = 0;
  virtual void step(float x, float y) = 0;  // line to and stroke (a colour step follows)
  virtual void restart() = 0;               // stroke before a flat colour change
  virtual void line(float x, float y) = 0;
};
// Walks the chain of joined segments starting at the key (after the
// writer's first move): colour steps with smooth shading, colour changes,
// segment ends. Gives the last segment's two vertices. A flat segment takes
// its second vertex's colour, or its first with first_color (metafiles).
void walk_chain(const WalkState &st, const KWO_VECTOR_KEY &k, bool shade, Pen &pen, const float **last0,
                const float **last1, bool first_color = false);
// The key's line may be written: visible and finite.
bool line_drawable(const WalkState &st, const KWO_VECTOR_KEY &k);

// One run of a text placed on the page: position and matrix (a, b, c, d,
// size factor applied), whether that matrix is the identity.
struct PlacedRun {
  const KWO_DS_TEXT_SUBSTRING *run;
  double x, y;
  double m[4];
  bool identity;
};
// The text's non-empty runs (the whole text when it has no runs) placed at
// the anchor; whole is storage for that case.
std::vector<PlacedRun> place_runs(const KWO_DS_TEXT_CACHE *t, const float *anchor, KWO_DS_TEXT_SUBSTRING *whole);
// Nominal size of the text's font and the size it is drawn at.
void text_sizes(const KWO_DS_TEXT_CACHE *t, float *nominal, float *drawn);

// The indexed-mode colour table for a page, freed with the holder.
struct Lut {
  UCHAR *p = nullptr;
  int32_t n = 0, must_free = 0;
  // false when the table is missing (the failure in errstate).
  bool fetch(KWO_DS_CONTEXT *ctx, KWO_MSG_ERRSTATE *errstate);
  ~Lut();
};

}  // namespace kwo_vec
