/* The exported interface of the KWO core library. Modules and hosts include
 * only this header. */
#ifndef KWO_H
#define KWO_H

#include "kwo/types.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/values.h"
#include "kwo/structs.h"
#include "kwo/heap.h"
#include "kwo/objects.h"
#include "kwo/strings.h"
#include "kwo/files.h"
#include "kwo/streams.h"
#include "kwo/units.h"
#include "kwo/fileops.h"
#include "kwo/osrtn.h"
#include "kwo/registry.h"
#include "kwo/common.h"
#include "kwo/operators.h"
#include "kwo/compiler.h"
#include "kwo/interp.h"
#include "kwo/arrays.h"
#include "kwo/exec.h"
#include "kwo/async.h"
#include "kwo/debug.h"
#include "kwo/external.h"
#include "kwo/modules.h"
#include "kwo/prefs.h"
#include "kwo/mathfn.h"
#include "kwo/collections.h"
#include "kwo/widgets.h"

#endif
