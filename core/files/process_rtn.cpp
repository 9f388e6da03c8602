// SOCKET, SPAWN and the operating-system routines.
#include "kwo.h"
#include "runtime/areas.h"
#include "files/os_rtn_int.h"

void kwo_register_process_routines(void) {
  kwo_os_register_routines();
  kwo_spawn_register_routines();
  kwo_socket_register_routines();
}
