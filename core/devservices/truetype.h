// TrueType text for both graphics systems: font contexts of the devices,
// font resolution through the font map and fontconfig, the glyph engine
// (character map, metrics, flattened and triangulated outlines in size
// groups under one least-recently-used glyph cache), and the
// direct-graphics text drawer that fills glyph triangles through the
// device's Polyfill.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kwo/dgraphics.h"
#include "kwo/ds_text.h"

// Where font files come from when the font map has no entry: a family name
// (with " Bold", " Italic" appended) to a file and a face index within it.
// The fontconfig source stands in for the system font registry.
class KwoFontSource {
 public:
  virtual ~KwoFontSource() = default;
  virtual bool find(const char *name, std::string *path, int *face) = 0;
};
KwoFontSource *kwo_tt_font_source();

struct KWO_TT_GLYPH;
struct FT_FaceRec_;

// One size of a font: its glyphs and the glyph indexes of the characters
// asked at this size.
struct KWO_TT_SIZE_GROUP {
  KWO_TT_SIZE_GROUP *next = nullptr;  // ascending size
  struct KWO_TT_FONT *font = nullptr;
  float scale = 1.0f;
  float size = 0.0f;  // points
  std::unordered_map<uint32_t, uint32_t> chars;          // code to glyph index
  std::unordered_map<uint32_t, KWO_TT_GLYPH *> glyphs;   // glyph index to glyph
  KWO_TT_SIZE_GROUP *older = nullptr;  // groups of all fonts, least recently used first
  KWO_TT_SIZE_GROUP *newer = nullptr;
};

// A loaded font: the whole file image read through FreeType, kept for the
// rest of the process.
struct KWO_TT_FONT {
  KWO_TT_FONT *next = nullptr;
  std::string name;  // upper case: names differing in case are one font
  std::string path;  // the file it was read from ("" when given as an image)
  std::vector<unsigned char> data;
  int face_index = 0;
  float hfactor = 1.0f, vfactor = 1.0f;
  bool symbol = false;  // single bytes are Symbol-encoded
  FT_FaceRec_ *face = nullptr;
  KWO_TT_SIZE_GROUP *groups = nullptr;
  KWO_TT_SIZE_GROUP *current = nullptr;
  std::vector<unsigned char> cmap;  // the character-map table
  int64_t cmap_sub = -5;            // offset of the chosen subtable, or -5
  std::vector<unsigned char> loca;  // glyph offsets, checked before FreeType reads a glyph
  int loca_long = 0;
  uint64_t glyf_length = 0;
};

// Flattened contours of a glyph in points at its group's size, y up:
// counts[i] points per contour, xyz three floats per point (z is 0).
struct KWO_TT_POINTS {
  int32_t ncontours = 0;
  std::vector<int32_t> counts;
  std::vector<float> xyz;
};
// Triangles of a glyph as a connectivity list 3, i, j, k, 3, ... into the
// glyph's points.
struct KWO_TT_TRIANGLES {
  std::vector<int32_t> conn;
};

struct KWO_TT_GLYPH {
  KWO_TT_GLYPH *older = nullptr;  // use list, oldest first
  KWO_TT_GLYPH *newer = nullptr;
  KWO_TT_SIZE_GROUP *group = nullptr;
  uint32_t index = 0;  // glyph index in the font
  int16_t code = 0;    // low 16 bits of the character it was made for
  KWO_TT_TRIANGLES *triangles = nullptr;  // NULL when not asked or empty
  KWO_TT_POINTS *outline = nullptr;       // NULL for an empty glyph
  int32_t serial = 0;
  int32_t metrics[8] = {};  // as KWO_tt_GetGlyphMetrics gives them
};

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
// Forgets the owner's context (an owner that goes away).
KWO_EXPORT void KWO_tt_ReleaseContext(void *owner);
KWO_EXPORT void KWO_tt_SetFontSize(KWO_TT_CONTEXT *ctx, float size);
KWO_EXPORT void KWO_tt_SetCodePage(KWO_TT_CONTEXT *ctx, int state);
KWO_EXPORT int32_t KWO_tt_WalkString(KWO_TT_CONTEXT *ctx, const char *text, int32_t length, int32_t *pos);
KWO_EXPORT KWO_TT_GLYPH *KWO_tt_GetGlyph(KWO_TT_FONT *font, uint32_t code, int triangulate, int action,
                                         KWO_MSG_ERRSTATE *errstate);
// Eight 16.16 em fractions: ascender, descender, advance, left side
// bearing, xMin, xMax, yMin, yMax (font-wide: largest advance, smallest
// bearing, the font box). 0, or -1 when a needed table is missing.
KWO_EXPORT int KWO_tt_GetGlyphMetrics(KWO_TT_FONT *font, uint32_t glyph, int font_wide, int32_t out[8]);
// The glyph index of a character code: >= 0, or -4 (format), -5 (no usable
// subtable), -6 (index past the glyph count).
KWO_EXPORT int64_t KWO_tt_GlyphIndex(KWO_TT_FONT *font, uint32_t code);
// The advance of a character in ems over the font's vertical factor (the
// unit the layout measures in); 0 when font is no loaded TrueType font or
// has no metrics.
KWO_EXPORT int KWO_tt_Advance(const void *font, uint32_t code, double *em);
KWO_EXPORT void KWO_tt_StringExtent(KWO_TT_CONTEXT *ctx, KWO_TT_FONT *font, const char *text, int32_t length,
                                    int16_t vertical, KWO_TEXT_EXTENT *out);
KWO_EXPORT void KWO_tt_FontCommand(void *state, int command);
KWO_EXPORT int KWO_tt_FindFontFile(const char *name, std::string *path, float *hfactor, float *vfactor,
                                   int *face);
KWO_EXPORT char **KWO_tt_ListMapFonts(const char *pattern, int max, int *count);
KWO_EXPORT char **KWO_tt_ListSystemFonts(const char *pattern, int max, int *count);
KWO_EXPORT void KWO_tt_FreeFontList(char **list, int count);

// Draws one line of text (with "!" commands) at pos in normal coordinates;
// answers its width in normal x units. A negative size only measures.
KWO_EXPORT double tt_gr1Text(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s);
}

// The walker state of the font commands of formatted text.
struct KwoTTWalk {
  KWO_TT_FONT *start;
  KWO_TT_FONT *current;
  KWO_TT_CONTEXT *ctx;
  int32_t last_command;
};

// Internals shared by the TrueType files and their tests.
namespace kwo_tt {
// The font that font command 3 to 20 of formatted text selects.
const char *command_font_name(int command);
// Opens a font from a file image under a name (upper-cased); NULL with a
// message (through action) when FreeType cannot read it or it holds no
// TrueType outlines. The font is put on the font list.
KWO_TT_FONT *load_font(const char *name, std::vector<unsigned char> image, int face, float hfactor, float vfactor,
                       bool symbol, int action, KWO_MSG_ERRSTATE *errstate);
KWO_TT_FONT *find_loaded(const char *name);
// A font already read from the file with the same face and map values:
// other names of it share it (a name per size would otherwise read the
// file again for each).
KWO_TT_FONT *find_file(const std::string &path, int face, float hfactor, float vfactor, bool symbol);
void add_name(const char *name, KWO_TT_FONT *font);
// Glyphs in the cache and size groups alive.
void cache_stats(int *glyphs, int *groups);
// A file image read whole; false when it cannot be read.
bool read_file(const std::string &path, std::vector<unsigned char> *out);
// Whether face of a TrueType file image (or collection) holds its tables
// whole: all inside the file, their counts agreeing with each other.
bool sfnt_whole(const std::vector<unsigned char> &image, int face);
// The same of a file (false when it cannot be read).
bool font_file_whole(const std::string &path, int face);
// The map file in use (the installation's unless a test points elsewhere).
void set_map_path(const std::string &path);
std::string map_path();
// Whether a pattern with '*' and '?' (and an optional "family:style" split)
// matches a font name.
bool name_matches(const char *pattern, const char *name);
// Resolves a font name to a file (KWO_tt_FindFontFile); symbol tells a
// Symbol-encoded face; report gives the message for an unknown name.
int find_font_file(const char *name, std::string *path, float *hf, float *vf, int *face, bool *symbol, bool report);
// Unicode of a byte of the Symbol encoding (0 when none).
uint32_t symbol_to_unicode(uint32_t code);
}  // namespace kwo_tt
