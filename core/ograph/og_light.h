// KWOgrLight: the steps behind its methods, for the draw traversal and tests.
#pragma once
#include "kwo/ograph.h"

// Makes (or reuses) the light's device light on the destination and
// switches it on; a device that cannot make the light draws nothing.
void igLightDrawSelf(KWO_HEAPVAR *light, KWO_HEAPVAR *dest);
// Drops the light's device lights on every destination, then the common
// graphic cleanup; 1 when both succeeded.
int igLightCleanup(KWO_HEAPVAR *light, int action, KWO_MSG_ERRSTATE *errstate);
