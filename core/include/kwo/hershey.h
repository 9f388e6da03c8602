/* Stroke (Hershey) fonts and the text command language shared by vector,
 * TrueType and object-graphics text: the font file loader and glyph access,
 * the character walker, string extents, the "!" command formatter and the
 * direct-graphics vector-text drawer. */
#ifndef KWO_HERSHEY_H
#define KWO_HERSHEY_H

#include "kwo/dgraphics.h"

KWO_BEGIN_DECLS

/* Makes a font (3..39, others mean 3) the current one; loads it from
 * resource/fonts/hersh1.chr in the installation. */
KWO_EXPORT void KWO_hersh_LoadFont(int font);
/* code != 0: starts that character's glyph, fills the advance width and
 * scale and answers the number of stroke words that follow. code 0: reads
 * the next stroke word into *a (x) and *b (y) and answers its pen flag (1 =
 * move), or -1 past the end of the glyph. */
KWO_EXPORT int KWO_hersh_GetGlyph(int code, int *a, int *b, float *scale);
/* The nominal character height of a set: 19 (vector fonts), 24, else 0. */
KWO_EXPORT int KWO_hersh_GetMSize(int set);
/* -1 every byte a character, 0 UTF-8 sequences, 1 four-byte codes. */
KWO_EXPORT void KWO_hersh_SetCodePage(int setting);
/* The character at *pos, advancing *pos past it; -1 (and *pos -1) at the
 * end of the text or for a bad or cut sequence. */
KWO_EXPORT KWO_LONG KWO_hersh_WalkString(const char *text, KWO_LONG length, KWO_LONG *pos);
KWO_EXPORT void KWO_hershInitLeadBytes(void);
KWO_EXPORT int KWO_hershIsDrawingText(void);
/* box: ascent, descent, advance, 0, xmin, xmax, ymax, ymin in character heights. */
KWO_EXPORT void KWO_hershStringExtent(int font, const char *text, KWO_LONG length, int set, double box[8]);
/* Uses another font file from now on (the next load reads it). */
KWO_EXPORT void KWO_hershSetFontFile(const char *path);

typedef void (*KWO_HERSH_FONT_CB)(void *user, int font);

typedef struct {
  double pen_x;
  short level, sub_level;
  KWO_LONG line;
} KWO_TEXT_SAVED_PEN;

enum { KWO_HERSH_ZCHUNK = 32 };

typedef struct {
  char *text, *cur;
  KWO_LONG len;
  void *user;
  KWO_HERSH_FONT_CB font_cb;
  short save_depth;
  KWO_TEXT_SAVED_PEN saves[8];
  double pen_x;
  short level, sub_level;
  char *pending;
  KWO_LONG pending_len;
  KWO_LONG font;
  char *after_z;
  KWO_LONG after_z_len;
  short mode;            /* 0x01 commands interpreted, 0x02 a !Z code list follows */
  KWO_LONG line;
  /* A !Z code list is decoded into this buffer, never over the text; a
   * long list comes in several steps. */
  const char *z_cur, *z_end;
  KWO_ULONG zcodes[KWO_HERSH_ZCHUNK];
} KWO_TEXT_FORMAT_STATE;

typedef struct {
  char *text;
  KWO_LONG n;
  double pen_x;
  float offset, size;
  UCHAR flags;           /* 0x01 32-bit codes, 0x02 after a switch to font 9 or 20 */
  KWO_LONG line;
  KWO_LONG start, end;
  KWO_LONG pos_changed;
} KWO_TEXT_STEP;

/* Font pair of the vector-text callback. */
typedef struct {
  int initial, current;
} KWO_HERSH_FONT_PAIR;

KWO_EXPORT int KWO_hersh_FormatInit(KWO_TEXT_FORMAT_STATE *st, const char *text, KWO_LONG length, void *user,
                                    KWO_HERSH_FONT_CB cb, int mode, int copy, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_hersh_FormatNext(KWO_TEXT_FORMAT_STATE *st, KWO_TEXT_STEP *step, int set);
KWO_EXPORT void KWO_hershFontCallback(void *pair, int font);
KWO_EXPORT double KWO_hershDrawText(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *ta, const char *s);
KWO_EXPORT void KWO_GraphTextStripCommands(const char *text, char *buf, int size);

KWO_END_DECLS

#ifdef __cplusplus
/* Switches the lead-byte table to four-byte codes for a run of !Z codes
 * and back to UTF-8 however the run ends. */
struct KwoHershCodesRun {
  bool on;
  explicit KwoHershCodesRun(bool codes) : on(codes) {
    if (on) KWO_hersh_SetCodePage(1);
  }
  ~KwoHershCodesRun() {
    if (on) KWO_hersh_SetCodePage(0);
  }
  KwoHershCodesRun(const KwoHershCodesRun &) = delete;
  KwoHershCodesRun &operator=(const KwoHershCodesRun &) = delete;
};
#endif

#endif
