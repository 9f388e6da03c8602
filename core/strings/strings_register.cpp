// Start-up registration of the string and transfer routines.
#include "kwo/registry.h"
#include "kwo/strings.h"

namespace kwo_io {
void register_io_routines();
}

namespace {
void strconst_listing(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) {
  KWO_StrConstHelp(opts && opts->full);
}
}  // namespace

extern "C" void kwo_register_strings_routines(void) {
  kwo_io::register_io_routines();
  KWO_HelpSetListing(KWO_HELP_MODE_U_STRCONST, strconst_listing);
}
