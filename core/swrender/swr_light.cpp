// Lights and material: not built yet.
#include "swrender/swr.h"

void swr_install_lights(DIST *) {}
