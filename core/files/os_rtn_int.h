// Declarations shared by the operating-system, SPAWN and SOCKET routines.
#pragma once

// Draws pending graphics output before the process waits.
void kwo_os_flush_graphics();
void kwo_os_register_routines();
void kwo_spawn_register_routines();
void kwo_socket_register_routines();
