// Services of other areas that the interpreter calls.
#pragma once
#include "kwo/async.h"
#include "kwo/debug.h"
#include "kwo/registry.h"
#include "kwo/types.h"
#include "kwo/units.h"
