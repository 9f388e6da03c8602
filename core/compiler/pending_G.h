// The headers of other areas that the compiler uses.
#pragma once
#include "kwo/types.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/exec.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/registry.h"
#include "kwo/interp.h"
#include "kwo/values.h"
#include "kwo/common.h"
#include "kwo/objects.h"
