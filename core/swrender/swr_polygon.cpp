// Polygon caches and polygon drawing: not built yet.
#include "swrender/swr.h"

void swr_install_polygons(DIST *) {}
