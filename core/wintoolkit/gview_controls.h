/* What the presenter reads to show a control: which GTK widget a button,
 * label, slider or text window becomes, its state (checked, editable, the
 * thumb, the text and selection a text holds), the widget's font as the
 * model measured it, and a bitmap button's picture. Reading only. */
#ifndef KWO_WINTOOLKIT_GVIEW_CONTROLS_H
#define KWO_WINTOOLKIT_GVIEW_CONTROLS_H

#include <stddef.h>
#include <stdint.h>

#include "widgets/gui_action.h"

KWO_BEGIN_DECLS

typedef enum {
  KWO_GVC_NONE = 0,
  KWO_GVC_PUSH,      /* push button */
  KWO_GVC_RADIO,     /* toggle button in an EXCLUSIVE base */
  KWO_GVC_CHECK,     /* toggle button in a NONEXCLUSIVE base */
  KWO_GVC_TOGGLE,    /* any other toggle (a bitmap toggle) */
  KWO_GVC_MENU,      /* a button that drops its menu */
  KWO_GVC_LABEL,     /* a label, or a slider's title or value label */
  KWO_GVC_SLIDER,    /* a slider's bar */
  KWO_GVC_TEXT       /* a text */
} KWO_GuiControlKind;

/* A bitmap of the model: rows of bpp 24 (B, G, R) or 32 (B, G, R, A)
 * pixels, stride bytes apart, row 0 the bottom unless top_down. */
typedef struct {
  int32_t width, height, bpp, top_down;
  size_t stride;
  const uint8_t *bits; /* null: none */
} KWO_GUI_BITMAP_VIEW;

typedef struct {
  int32_t kind;          /* KWO_GuiControlKind */
  int32_t checked;       /* toggles: set */
  int32_t flat;          /* FLAT: no relief */
  int32_t sunken;        /* a sunken frame (labels) or a client edge (texts) */
  int32_t framed;        /* FRAME: a plain border (buttons, labels) */
  int32_t editable;      /* texts */
  int32_t multi_line;    /* texts: several lines */
  int32_t wrap;          /* texts: lines wrap at the width (WRAP) */
  int32_t vertical;      /* sliders */
  int32_t thumb;         /* sliders: 0..10000 from the first stored end */
  int32_t press_events;  /* buttons: PUSHBUTTON_EVENTS */
  int32_t align;         /* buttons, labels, texts: 0 centre, 1 left, 2 right */
  /* Texts: what the control holds and its selection in characters; valid
   * until the model next changes. */
  const char *text;
  size_t text_length;
  size_t sel_start, sel_end;
  /* The widget's font: family as the face names it, the em in pixels, the
   * weight (400 normal, 700 bold), italic. */
  char family[128];
  double em_px;
  int32_t weight, italic;
  /* Bitmap buttons: the picture and its greyed copy, which shows while
   * greyed (insensitive: the window itself stays enabled); masked when the
   * colour of the lower left pixel is transparent. */
  int32_t bitmap, masked, greyed_now;
  KWO_GUI_BITMAP_VIEW picture, greyed;
} KWO_GUI_CONTROL_VIEW;

/* Fills out for a control window; 0 when the window is not a live
 * control's (out is then zeroed). */
KWO_EXPORT int KWO_GuiViewControl(KWO_WINDOW window, KWO_GUI_CONTROL_VIEW *out);

/* The widget's font for any window of a live widget (controls, lists,
 * grids): family, em, weight, italic as in KWO_GUI_CONTROL_VIEW. 0 when
 * the window has no live widget. */
KWO_EXPORT int KWO_GuiViewFont(KWO_WINDOW window, char *family, size_t family_size, double *em_px, int32_t *weight,
                               int32_t *italic);

/* The colours a text or label was given (BACKGROUND_COLOR,
 * FOREGROUND_COLOR): each given flag 1 with its red, green and blue. 0
 * for other windows or without colours. */
KWO_EXPORT int KWO_GuiViewColors(KWO_WINDOW window, int32_t *fg_given, uint8_t fg[3], int32_t *bg_given,
                                 uint8_t bg[3]);

/* The width FreeType measured for text in the widget's font of a window
 * (what the layout used), -1 without a live widget. */
KWO_EXPORT int KWO_GuiViewTextWidth(KWO_WINDOW window, const char *text);

KWO_END_DECLS

#endif
