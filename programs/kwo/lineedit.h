// The console's line editor and keyboard: the two services the core asks of
// its host for terminal input (a whole line at the prompt or for READ, and
// single keys for GET_KBRD and the pager).
#pragma once

namespace kwo_console {

// RlineFromKbrd: reads one line into the core's line-input state. On a
// terminal the line is edited (cursor keys, command recall); from a pipe or
// file it is read as it stands. Returns 1 when a line was read, 0 at the end
// of the input or when a READ was interrupted, 2 when the main prompt gave
// way to timers or events (the line so far is kept in the state; the next
// call, with cont 1, goes on with it).
int line_from_keyboard(int cont, int mainlevel, int cont2);

// GetKbrd: one key from the terminal (mode 0 one character, 1 a whole
// escape sequence, 2 a key name). buf receives at most 31 characters and is
// empty when no key came.
void get_kbrd(int wait, int mode, char *buf);

}  // namespace kwo_console
