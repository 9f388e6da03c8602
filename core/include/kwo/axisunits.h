/* Axis tick units and date/time ticks shared by every axis of the system:
 * TICKUNITS names, the automatic time unit, rounded numeric ticks and
 * calendar-friendly ticks over Julian dates. */
#ifndef KWO_AXISUNITS_H
#define KWO_AXISUNITS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* Tick-unit code of a TICKUNITS name into *code; 1 for a known name (the
 * empty name included), 0 (code 0) for an unknown one. */
KWO_EXPORT int igAxisParseTickUnits(const char *name, UCHAR *code);
/* The time unit 1..7 for a range of Julian dates. */
KWO_EXPORT UCHAR igAxisChooseTimeUnit(const double range[2]);
/* Rounded ticks of a numeric range (decades on a logarithmic range). */
KWO_EXPORT void igAxisNiceTicks(int log, int auto_count, int *major, int auto_minor, int *minor, int exact,
                                const double range[2], double range_out[2], double ticks_out[2], double *interval);
/* The same for Julian dates in the unit *unit (1 is replaced by the chosen unit). */
KWO_EXPORT void igAxisTimeTicks(int auto_count, int *major, int auto_minor, int *minor, int exact, UCHAR *unit,
                                const double range[2], double range_out[2], double ticks_out[2], double *interval);
/* A calendar-friendly step, in days, near the given one. */
KWO_EXPORT double igAxisNiceTimeStep(double days);

KWO_END_DECLS

#endif
