// TrueType text for direct graphics: font contexts of the devices, font
// selection by name, the glyph cache and the text drawer that fills glyph
// triangles through the device's Polyfill.
#pragma once
#include <string>

#include "kwo/dgraphics.h"

// Where font files come from: a font name (with "*bold", "*italic"
// modifiers) to a file and a face index within it. The fontconfig source is
// the one in use; object graphics can put their own resolver behind it.
class KwoFontSource {
 public:
  virtual ~KwoFontSource() = default;
  virtual bool find(const char *name, std::string *path, int *face) = 0;
};
KwoFontSource *kwo_tt_font_source();

struct KWO_TT_FONT;
struct KWO_TT_CONTEXT {
  KWO_TT_FONT *font;
  void *owner;
  KWO_TT_CONTEXT *next;
};

extern "C" {
KWO_EXPORT KWO_TT_CONTEXT *KWO_tt_GetContext(void *owner);
KWO_EXPORT void KWO_ttSelectContext(void *owner, int create);
KWO_EXPORT int KWO_tt_SetFont(KWO_TT_CONTEXT *ctx, const char *name);
// KWO_tt_SetFont without the message for an unknown font.
KWO_EXPORT int kwo_tt_select_font(KWO_TT_CONTEXT *ctx, const char *name);
KWO_EXPORT void KWO_tt_SetCacheSize(KWO_TT_CONTEXT *ctx, int size);
// Draws one line of text (with "!" commands) at pos in normal coordinates;
// answers its width in normal x units. A negative size only measures.
KWO_EXPORT double tt_gr1Text(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s);
}
