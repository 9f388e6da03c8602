// The text object's instance fields and the steps its layout and drawing
// share with its class file.
#pragma once

#include <string>
#include <vector>

#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"

enum {
  IG_TEXT_DEFAULT_FONT = 0x1,
  IG_TEXT_ONGLASS = 0x2,
  IG_TEXT_AUTO_DIMS = 0x4,
  IG_TEXT_RECOMPUTE = 0x10,
  IG_TEXT_RECOMPUTE_CTM = 0x20,
  IG_TEXT_CTM_VALID = 0x40,
  IG_TEXT_FORMATTING = 0x100,
  IG_TEXT_LAST_HIDDEN = 0x200,
  IG_TEXT_FILL_BACKGROUND = 0x400,
  IG_TEXT_KERNING = 0x800
};

// The layout of a text on one destination: one device text per string.
struct igTextCache {
  int32_t count;
  int32_t font_hash;
  float font_size;
  float texture_size;
  KWO_DS_DestroyText_fn destroy;
  int32_t texture;
  uint32_t ft_generation;  // texture layouts: the FreeType library their faces came from
  void **slots;
};

// What a label-object value supplies: an array of texts (label i is the
// first string of text i) or one text whose strings are the labels.
struct igTextLabelSourceRec {
  int32_t is_array;
  int64_t object_count;
  const KWO_HVID *ids;
  int64_t label_count;
  int64_t string_count;
  const KWO_STRING *strings;  // the strings of a single text
};

extern "C" {
// A bare KWOgrText (INIT not run), created holding one reference.
KWO_HEAPVAR *igTextNew(void);
// The INIT body on a bare text: argv[0] is the text, argv[1] its optional
// strings, argk names the keywords after them. 1, or 0 once the refusal
// went out with the action (copied into errstate when one is given).
int igTextInit(KWO_HEAPVAR *text, int argc, KWO_VARIABLE *argv[], char *argk, int action,
               KWO_MSG_ERRSTATE *errstate);
// The label source of a value: 0 for none, a dead object or strings that
// name nothing, else 1 with the record filled.
int igTextLabelSource(KWO_VARIABLE *var, igTextLabelSourceRec *rec);
// Label i of a source: the first string of text i of an array, string i of a
// single text; null when the object is dead or has no strings.
const KWO_STRING *igTextLabelStringAt(KWO_VARIABLE *var, const igTextLabelSourceRec *rec, int64_t i);
// The KWOgrFont to use (the shared default one when FONT is not valid).
KWO_HEAPVAR *igTextGetFont(KWO_HEAPVAR *text);
void igTextReleaseFont(KWO_HEAPVAR *text);
int igTextRestore(KWO_HEAPVAR *text, int in_cleanup, int action, KWO_MSG_ERRSTATE *errstate);
KWO_MEMINT igTextGetStringCount(KWO_HEAPVAR *text);
// The data and element count of a heap variable (an array's data, a scalar's
// value cell and 1); null and 0 for id 0, a dead id or an undefined value.
void *igHeapVarElements(KWO_HVID id, KWO_MEMINT *count);
// The setters label code drives its texts with: string i replaced, location
// i set to a point of 2 or 3 coordinates (widening 2-coordinate locations),
// the owning graphic whose transform the text uses. A bad index prints its
// message and changes nothing.
void igTextSetString(KWO_HEAPVAR *text, const char *string, KWO_MEMINT i);
void igTextSetLocation(KWO_HEAPVAR *text, const double *point, int ncoords, KWO_MEMINT i);
void igTextSetSubParent(KWO_HEAPVAR *text, KWO_HVID id);
// The cache entry of the text's layout on a destination, made when needed;
// null when it cannot be laid out. char_dims: the character size used.
// Location i (0 when absent) and, with an entry, the eight corners of the
// box around string i, grown by gap times its height on every side.
void igTextGetStringBox(KWO_HEAPVAR *text, int i, igCacheEntry *entry, const double char_dims[2],
                        KWO_HEAPVAR *dest, double location_out[3], double gap, double corners_out[24]);
igCacheEntry *igTextGetLayout(KWO_HEAPVAR *text, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, double char_dims[2],
                              int string_index, int *rebuilt, int action, KWO_MSG_ERRSTATE *errstate);
}

// A label text owned by a graphic (axis tick labels, contour labels): a
// bare text run through INIT with the strings and the keywords (names in
// alphabetical order), its SUBPARENT the owner, kept out of garbage
// collection. 0 when INIT refused (the refusal is raised).
KWO_HVID igTextMakeLabel(KWO_HVID owner, KWO_VARIABLE *strings, const std::vector<std::string> &names,
                         const std::vector<KWO_VARIABLE *> &values);
// How tick-style labels are written into label texts (axis tick labels,
// contour level labels): the format (a code in parentheses or a function
// name; empty: the automatic one), the function's DATA, its axis and level
// arguments, the calendar unit, and which of the graphic's AM_PM,
// DAYS_OF_WEEK and MONTHS name lists replace the built-in names.
struct igLabelFormat {
  const KWO_STRING *format = nullptr;
  KWO_HVID data = 0;
  KWO_LONG axis = 0, log = 0;
  short level = 0;
  int level_arg = 0;
  UCHAR unit = 0;
  KWO_HEAPVAR *names_of = nullptr;
  bool am_pm = false, days = false, months = false;
};
// Label i of the values into text i of an array of texts, or into string i
// of a single text.
void igTextFormatLabels(KWO_VARIABLE *texts, std::vector<double> values, const igLabelFormat &f);
// A temporary STRING vector of the n names a graphic holds at tag.
KWO_VARIABLE *igLabelNames(KWO_HEAPVAR *s, const char *tag, int n);
// Detaches a label object from its owner; destroys it when asked.
void igTextDropLabel(KWO_HVID id, bool destroy);

namespace an_text {
KWO_LONG *flags(KWO_HEAPVAR *s);
void draw_self(int argc, KWO_VARIABLE *argv[], char *argk);
}  // namespace an_text
