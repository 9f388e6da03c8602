// Text measurement used by the plot routines until the text layer is in
// place: widths are counted in characters of the device's character size,
// nothing is drawn.
#include <cstring>

#include "dgraphics_int.h"

extern "C" {

int KWO_GraphTextCountLines(const char *s, const char **first) {
  int n = 0;
  if (first) *first = nullptr;
  for (const char *q = s; q && *q; ++q) {
    if (q[0] == '!' && (q[1] == 'C' || q[1] == 'c')) {
      if (!n && first) *first = q;
      ++n;
      ++q;
    }
  }
  return n;
}

double KWO_GraphTextLine(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, char *s) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  const double size = text && text->size > 0 ? text->size : 1.0;
  return static_cast<double>(std::strlen(s)) * dev->x_ch_size * size / dev->x_vsize;
}

double KWO_GraphText(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, char *s) {
  double widest = 0.0;
  const char *start = s;
  for (;;) {
    const char *brk = nullptr;
    KWO_GraphTextCountLines(start, &brk);
    const size_t len = brk ? static_cast<size_t>(brk - start) : std::strlen(start);
    char line[1024];
    const size_t n = len < sizeof line - 1 ? len : sizeof line - 1;
    std::memcpy(line, start, n);
    line[n] = '\0';
    const double w = KWO_GraphTextLine(pos, attr, text, line);
    if (w > widest) widest = w;
    if (!brk) break;
    start = brk + 2;
  }
  return widest;
}

}  // extern "C"
