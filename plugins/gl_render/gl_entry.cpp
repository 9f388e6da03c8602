// The plug-in's entry: the GL device table the core enters as "WINDOW".
// The renderer is the core's own source built a second time against the
// system GL; its table is copied into the larger window-device form whose
// words 143 to 157 reach the window system.
#include <cstring>

#include "devservices/ds_internal.h"
#include "gl_draw.h"
#include "gl_int.h"
#include "kwo.h"
#include "swrender/swr.h"

namespace {

const char *const kDistUse = "GL DIST";
const char *const kTableUse = "GL Device Table";

size_t extension_words(uint32_t flags) {
  if (flags & KWO_DS_FLAG_WINEXT) return sizeof(KWO_DS_WINEXT) / sizeof(void *);
  if (flags & KWO_DS_FLAG_PRINTEXT) return sizeof(KWO_DS_PRINTEXT) / sizeof(void *);
  return 0;
}

// The renderer's table over the core's defaults, with the plug-in's own
// routines where they differ. Vector output stays the software renderer's:
// no context of the plug-in is ever captured.
DIST *build_gl_dist(DIST *given) {
  DIST defaults;
  std::memcpy(&defaults, given, sizeof defaults);
  DIST *t = KWO_DS_MesaInit(given);  // consumes given
  if (!t) return nullptr;
  t->name = defaults.name;
  t->BeginFeedback = defaults.BeginFeedback;
  t->EndFeedback = defaults.EndFeedback;
  t->OpenVectorFile = defaults.OpenVectorFile;
  t->CloseVectorFile = defaults.CloseVectorFile;
  t->WriteVectorText = defaults.WriteVectorText;
  auto *r = reinterpret_cast<KWO_DS_RENDERER_DIST *>(t);
  r->maxViewport[0] = r->maxViewport[1] = 0;  // each context checks the window's size itself
  gl_install_context(t);
  gl_install_state(t);
  gl_install_lights(t);
  gl_install_text_and_patterns(t);
  // Polylines: stroked in front of the buffered draw, plain GL lines behind it.
  gl_install_plain_lines(t);
  gl_install_card(t);
  gl_install_stroked_lines(t);
  return t;
}

}  // namespace

// The table passed is consumed on every path. Null when GL cannot be had:
// without the GL libraries the device is simply not installed.
extern "C" __attribute__((visibility("default"))) DIST *KWO_WGL_Init(DIST *table, int32_t mode) {
  if (!table) return nullptr;
  const int state = gl_backend_open();
  if (state <= 0) {
    KWO_MemFreeErrstate(table, kDistUse);
    if (state == 0) kwo_ds::device_absent_quietly();
    return nullptr;
  }
  const uint32_t flags = static_cast<uint32_t>(table->flags);
  DIST *gl_dist = build_gl_dist(table);
  if (!gl_dist) return nullptr;
  const size_t ext_words = extension_words(flags);
  const size_t bytes = (KWO_DS_WINDOW_WORDS + ext_words) * sizeof(void *);
  KWO_MSG_ERRSTATE es{};
  auto *out = static_cast<KWO_DS_WINDOW_DIST *>(KWO_MemAllocErrstate(bytes, kTableUse, MSG_INFO, &es));
  if (!out) {
    KWO_MemFreeErrstate(gl_dist, kDistUse);
    return nullptr;
  }
  std::memset(out, 0, bytes);
  std::memcpy(&out->renderer, gl_dist, sizeof(KWO_DS_RENDERER_DIST));
  DIST *t = &out->renderer.dist;
  if (ext_words) {
    t->extension = out + 1;
    std::memcpy(t->extension, gl_dist->extension, ext_words * sizeof(void *));
  } else {
    t->extension = nullptr;
  }
  KWO_MemFreeErrstate(gl_dist, kDistUse);
  if (mode != 1) t->Present = KWO_WGLPresent;
  gl_fill_window_ops(KWO_DS_WGL_OPS_OF(t));
  return t;
}
