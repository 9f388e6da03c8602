// Internals shared by the unit table, the OPEN/CLOSE routines, the unit
// routines and ASSOC; not exported.
#pragma once
#include "kwo.h"

namespace kwo_units {

// Status checks with an optional caller-owned error-state record.
int ensure_status(int action, int unit, int checks, KWO_MSG_ERRSTATE *err);
// Whether a unit of 100 to 128 is reserved by GET_LUN.
bool reserved(int unit);
// Default of the VAX Float attribute for OPEN (set by VAX_FLOAT).
extern int g_vax_default;
// Routine tables of open_rtn.cpp, registered with the unit routines.
void register_open_routines();
// The error code recorded in err, or 0.
inline int recorded_code(const KWO_MSG_ERRSTATE &err) { return err.global_code ? err.code : 0; }

}  // namespace kwo_units
