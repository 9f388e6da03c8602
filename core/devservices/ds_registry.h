// The object-graphics device registry, open to the unit tests: the inits of a
// list of entries run against a given drivers folder.
#pragma once
#include <string>
#include <vector>

#include "kwo/devservices.h"

namespace kwo_ds {

struct RegisteredTable {
  const char *name;
  DIST *table;
};

// The drivers folder of the installation (<dist>/bin/bin.x86_64/drivers), or
// "" when the installation directory is not an absolute path.
std::string drivers_dir_of(const char *dist_dir);

// Runs the inits from the last entry to the first, each on a fresh copy of
// def; an entry without an init is looked for as <name>_driver.so in
// drivers_dir only. Returns the tables made, in the order they were made,
// each with its registry name in word 1.
std::vector<RegisteredTable> init_devices(const KWO_OBJGR_DEVICE_ENTRY *entries, int count, const DIST *def,
                                          const std::string &drivers_dir);

}  // namespace kwo_ds
