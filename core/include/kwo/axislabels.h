/* Tick-label formatting shared by direct-graphics axes, object-graphics
 * axes and FORMAT_AXIS_VALUES: the label record of direct-graphics axes and
 * the two formatters. */
#ifndef KWO_AXISLABELS_H
#define KWO_AXISLABELS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* Label record of the direct-graphics (mode 0) tick labels. */
typedef struct {
  KWO_STRING *tickformat; /* 10 format strings */
  KWO_STRING *tickname;   /* 60 labels (in: user names; out: labels) */
  KWO_STRING *storage;    /* 60 label strings of this axis in the plot record */
  KWO_LONG axis;          /* 0 X, 1 Y, 2 Z */
  KWO_LONG log;
} KWO_TICKLABEL_REC;

/* Label record of the object-graphics (mode 1) tick labels: the labels go
 * into text objects. */
typedef struct {
  const KWO_STRING *format; /* the level's TICKFORMAT (may be null) */
  KWO_HVID data;            /* handed to a format function as DATA; 0 none */
  KWO_LONG axis;            /* 0 X, 1 Y, 2 Z */
  KWO_VARIABLE *text;       /* one text object (label i is string i) or one per label */
  KWO_VARIABLE *months, *days_of_week, *am_pm; /* custom names or null */
  KWO_LONG log;
} KWO_OGTICKLABEL_REC;

/* Labels of n tick values at a level through the record's TICKFORMAT; rec
 * is a KWO_TICKLABEL_REC in mode 0 (direct graphics) and a
 * KWO_OGTICKLABEL_REC in mode 1 (object graphics). */
KWO_EXPORT void KWO_AxisFormatTickLabel(int n, double *values, short mode, short level, int level_arg, UCHAR unit,
                                        void *rec);
/* The automatic labels of n values (values near zero are snapped to 0 in
 * place): into rec's labels (record of the mode as above), and as a new
 * STRING vector into *out when out is given (rec may then be null). */
KWO_EXPORT void KWO_AxisFormatTickValue(int n, double *values, short mode, void *rec, UCHAR unit,
                                        KWO_VARIABLE **out);

KWO_END_DECLS

#endif
