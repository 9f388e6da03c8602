// The engine process of a remote session: hands its command line (which
// asks for a local interpreter serving the parent over descriptors 3 and 4)
// to the session server and runs the session until it ends.
#include "kwo/ips.h"

namespace {
void no_registration(int) {}
}  // namespace

int main(int argc, char **argv) {
  int id = IPS_Create(no_registration, argc, argv);
  IPS_Start(id);
  return 0;
}
