/* KWOgrFont: the font text and axis objects use, made current in a
 * destination's device context with a fallback from the name to the
 * substitute and to Helvetica. */
#ifndef KWO_OG_FONT_H
#define KWO_OG_FONT_H

#include "kwo/devservices.h"
#include "kwo/ograph.h"

KWO_BEGIN_DECLS

/* FONTFLAGS bits: a property changed, and the two bits of the selection
 * state (none yet, NAME, SUBSTITUTE, or both for the Helvetica fallback). */
enum {
  IG_FONT_CHANGED = 0x1,
  IG_FONT_SEL_NAME = 0x4,
  IG_FONT_SEL_SUBST = 0x8,
  IG_FONT_SEL_MASK = 0xC
};

/* The body of INIT (argv[0] self, argv[1] the optional name); 1, or 0 after
 * the object was cleaned up and the error raised with the action. */
KWO_EXPORT int igFontInit(KWO_HEAPVAR *font, int argc, KWO_VARIABLE *argv[], KWO_OG_CALL *call, int action,
                          KWO_MSG_ERRSTATE *errstate);
/* A new KWOgrFont object: with apply_defaults 0 uninitialised (the caller
 * runs igFontInit), otherwise with the defaults; null on failure. */
KWO_EXPORT KWO_HEAPVAR *igFontCreateDefault(int apply_defaults);
/* Makes the font current in the device context through the table's
 * SetFont slot; 1, or 0 when not even Helvetica could be selected. */
KWO_EXPORT int igFontSelect(KWO_HEAPVAR *font, DIST *dist, KWO_DS_CONTEXT *dev, int use_freetype);
/* The body of CLEANUP; 0 when the device caches could not be dropped. */
KWO_EXPORT int igFontCleanup(KWO_HEAPVAR *font, int action, KWO_MSG_ERRSTATE *errstate);
/* Registers the class's session-reset function. */
KWO_EXPORT void igFontRegisterReset(void);

KWO_END_DECLS

#endif
