// The loop's pieces that only the core uses (the exported ones are in
// kwo/winloop.h).
#pragma once
#include "kwo/winloop.h"

namespace kwo_loop {
// Runs at the start of every turn of a wait or pump (not of the repaint
// during statements): the presenter applies the actions it had to defer.
void set_turn_hook(void (*hook)(void));
// A presenter that shows windows is in use: the repaint during statements
// iterates the loop, and hosts that do not wait themselves wait on it.
void set_display_open();
bool display_open();
// The exit clean-up has run: the next KWO_WinGuiInit sets everything up again.
void gui_init_forget();
// Non-blocking iterations until nothing is ready; true when any dispatched.
bool drain();
// One blocking iteration (an interrupt wakes it), then what is ready.
void wait_once();
}  // namespace kwo_loop
