/* Device text layout: the default text slots of the device-services table.
 * A string is cut into substrings at its "!" formatting commands, each run is
 * measured with the context's font engine, the runs are placed on lines and
 * aligned, and the whole string's extent is kept for the caller. Also the
 * font-name helpers (vector font number, modifier bits and point size). */
#ifndef KWO_DS_TEXT_H
#define KWO_DS_TEXT_H

#include "kwo/devservices.h"
#include "kwo/hershey.h"

KWO_BEGIN_DECLS

/* Indexes of a text extent, in nominal character heights of the run's font
 * (one line is 1.0), origin at the start of the run on its baseline, y up. */
enum {
  KWO_TEXT_ASCENT = 0,
  KWO_TEXT_DESCENT = 1,
  KWO_TEXT_ADVANCE = 2,
  KWO_TEXT_LSB = 3,
  KWO_TEXT_INK_LEFT = 4,
  KWO_TEXT_INK_RIGHT = 5,
  KWO_TEXT_INK_TOP = 6,
  KWO_TEXT_INK_BOTTOM = 7
};
typedef struct {
  float e[8];
} KWO_TEXT_EXTENT;

/* Font kinds of the device context. */
#define KWO_DS_FONT_VECTOR 1
#define KWO_DS_FONT_TRUETYPE 2
#define KWO_DS_FONT_FREETYPE 3

/* Substring flags. */
#define KWO_DS_TEXT_CODES 0x1  /* the run is 32-bit character codes (!Z) */
#define KWO_DS_TEXT_SYMBOL 0x2 /* the run is in a symbol font: single bytes */

typedef struct KWO_DS_TEXT_SUBSTRING_s {
  char *text;     /* the run; a run of codes points at its own copy behind the node */
  int32_t length; /* bytes of the run */
  intptr_t font;  /* vector font number, TrueType font record or FreeType face */
  double xOffset; /* pen position along the baseline, moved by the alignment */
  float yOffset;  /* vertical offset of the level */
  float scale;    /* size factor of the level */
  int32_t flags;  /* KWO_DS_TEXT_CODES, KWO_DS_TEXT_SYMBOL */
  int32_t line;   /* 0 for the first line */
  float inkLeft;  /* scale * extent[4] + xOffset */
  float inkRight; /* scale * extent[5] + xOffset */
  int32_t fontCommand; /* TrueType: the last font-change command in force, 0 the starting font */
  int32_t sourceStart; /* offset in the stored text where the run's commands began */
  int32_t sourceEnd;   /* offset in the stored text where the run ended */
  int32_t moved;       /* a level, restore or newline command came before the run */
  struct KWO_DS_TEXT_SUBSTRING_s *next;
} KWO_DS_TEXT_SUBSTRING;

typedef struct {
  int32_t length;
  char *text; /* behind the record, in the same block, NUL-terminated */
  KWO_DS_TEXT_SUBSTRING *substrings;
  KWO_TEXT_EXTENT extent;
  void *polygonCache; /* FreeType image rendering: the text quad */
  void *texture;      /* FreeType image rendering: the text image */
  int32_t backgroundFilled;
  uint32_t backgroundColor;
  int32_t defaultBackgroundColor;
  /* Filled by a renderer's DrawText while drawing is captured for vector output. */
  char fontName[80];
  float fontSize;
  float modelView[16];
  float projection[16];
  float viewport[4];
  float hAlign;
  float vAlign;
  float fontScale;
  void *glyphLayout; /* FreeType image rendering: the glyph layout array */
  int32_t glyphLayoutCount;
} KWO_DS_TEXT_CACHE;

/* The request the CreateText slot takes. */
typedef struct {
  const char *text; /* may be NULL */
  int32_t formatting;
  int32_t kerning;
  float alignment[2]; /* horizontal, vertical */
  int32_t action;
  KWO_MSG_ERRSTATE *errstate;
} KWO_DS_TEXT_REQUEST;

KWO_EXPORT KWO_DS_TEXT_CACHE *KWO_DSCreateText(KWO_DS_CONTEXT *ctx, const char *text, int formatting, int kerning,
                                               const float alignment[2], int action, KWO_MSG_ERRSTATE *errstate);
/* Frees the substrings, the quad and texture through the context's table,
 * the glyph layout and the record; answers what the last free answered. */
KWO_EXPORT int KWO_DSDestroyText(KWO_DS_CONTEXT *ctx, KWO_DS_TEXT_CACHE *cache, int action,
                                 KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_DSGetTextExtent(KWO_DS_CONTEXT *ctx, const KWO_DS_TEXT_CACHE *cache, float out[8]);
KWO_EXPORT int KWO_DSSetFont(KWO_DS_CONTEXT *ctx, const char *name, int32_t hershey, int32_t use_freetype);
KWO_EXPORT int KWO_DSSetFontSize(KWO_DS_CONTEXT *ctx, float size);
/* At most 500 names, followed by a NULL entry that tells the count; free the
 * list with KWO_DSFreeFontNames. NULL when no font map is available. */
KWO_EXPORT char **KWO_DSGetFontNames(KWO_DS_CONTEXT *ctx, const char *pattern);
KWO_EXPORT void KWO_DSFreeFontNames(char **names);
#define KWO_DS_FONT_NAMES_MAX 500

/* The slot adapters the default table holds. */
KWO_EXPORT void *KWO_DSCreateTextSlot(KWO_DS_CONTEXT *ctx, const void *request);
KWO_EXPORT void KWO_DSDestroyTextSlot(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_DSGetTextExtentSlot(KWO_DS_CONTEXT *ctx, void *cache, float *out);

/* The key of a font name that lets callers notice a font change. */
KWO_EXPORT int32_t KWO_DSFontHash(const char *name);
/* The vector font number of a font name; 0 when it is no vector-font name. */
KWO_EXPORT int KWO_FontHersheyIndex(const char *name);
/* Modifier bits of the "*"-separated tail of a font name and its point size
 * (0 when none); unknown modifiers are reported as information. */
KWO_EXPORT void KWO_FontParseModifiers(const char *name, uint32_t *bits, double *size);

#define KWO_FONT_BOLD 0x2
#define KWO_FONT_MEDIUM 0x4
#define KWO_FONT_DEMIBOLD 0x8
#define KWO_FONT_THIN 0x10
#define KWO_FONT_LIGHT 0x20
#define KWO_FONT_HEAVY 0x40
#define KWO_FONT_ITALIC 0x80
#define KWO_FONT_OBLIQUE 0x100
#define KWO_FONT_ROMAN 0x200
#define KWO_FONT_CONDENSED 0x400
#define KWO_FONT_EXTENDED 0x800
#define KWO_FONT_NARROW 0x1000
#define KWO_FONT_DRAFT 0x2000
#define KWO_FONT_PROOF 0x4000
#define KWO_FONT_FIXED 0x8000
#define KWO_FONT_VARIABLE 0x10000
#define KWO_FONT_STRIKEOUT 0x20000
#define KWO_FONT_UNDERLINE 0x40000
#define KWO_FONT_SHADOW 0x80000

/* The outline font engines (TrueType, FreeType) as the layout reaches them.
 * Until an engine is built its record reports it absent. */
typedef struct {
  const char *name; /* "TrueType", "FreeType" */
  /* Selects the font of the name in the context; 0 when it cannot. */
  int (*select)(KWO_DS_CONTEXT *ctx, const char *name);
  /* Sets the context's size on the engine's font; 0 when it cannot. */
  int (*setSize)(KWO_DS_CONTEXT *ctx, float size);
  /* Whether a font is open for layout (TrueType: makes the font context). */
  int (*ready)(KWO_DS_CONTEXT *ctx);
  /* Font-change callback for the walker, with its user record, made per
   * layout; endWalk releases it. */
  void *(*beginWalk)(KWO_DS_CONTEXT *ctx, KWO_HERSH_FONT_CB *cb);
  void (*endWalk)(KWO_DS_CONTEXT *ctx, void *walk);
  /* The current font handle and last font command of a walk. */
  intptr_t (*currentFont)(void *walk, int32_t *command);
  /* -1 single bytes, 0 the process code page, 1 32-bit codes; 0 when the
   * engine cannot switch (FreeType: no Unicode map). */
  int (*setCodePage)(KWO_DS_CONTEXT *ctx, void *walk, int setting);
  /* Measures a run (NULL text: the empty run) in nominal heights; answers
   * the size group's scale factor for captured drawing (1 otherwise). */
  float (*measure)(KWO_DS_CONTEXT *ctx, void *walk, const char *text, int32_t length, int kerning,
                   KWO_TEXT_EXTENT *out);
  /* At most max names matching the pattern, each from KWO_MemAlloc; answers
   * the count. */
  int (*listNames)(const char *pattern, char **names, int max);
} KWO_DS_FONT_ENGINE;

/* The engine of a font kind (2 or 3); never NULL. */
KWO_EXPORT const KWO_DS_FONT_ENGINE *KWO_DSFontEngine(int kind);
/* Installs an engine for kind 2 or 3 (NULL puts back the absent one). */
KWO_EXPORT void KWO_DSSetFontEngine(int kind, const KWO_DS_FONT_ENGINE *engine);

/* Start-up of the TrueType engine: lead-byte table, the cache-size
 * preference and its callback, and the engine installed for kind 2. Opens
 * no font. */
KWO_EXPORT void KWO_tt_Init(void);

KWO_END_DECLS

#endif
