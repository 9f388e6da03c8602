// Internal interface between the files of the executive: start-up state,
// the compiler driver, the command input stack and line input.
#pragma once
#include <string>

#include "kwo.h"

namespace kwo_exec {

// Installation directory and the flag saying whether it is known.
extern std::string dist_dir;

// Built-in default of a preference not yet served by the preference system:
// the command-line value, then the environment variable, then the default.
const char *pref_text(const char *name, const char *dflt);
int pref_int(const char *name, int dflt);

// Pending startup file (KWO_STARTUP), queued at start-up and after resets.
extern std::string pending_startup;
extern bool update_check_armed;

// Statement buffer of the executive (nested levels compile above the
// running statement).
constexpr int STMT_BUF_SIZE = 131072;
alignas(16) extern uint8_t stmt_buf[STMT_BUF_SIZE];
extern int stmt_top;

// Compiling into a record whose code goes to an external area (statements,
// and program units that may turn out to be a main program).
void code_swap_begin(PROBLK *rec, uint8_t *area, int room);
void code_swap_end();
bool code_swap_active(PROBLK *rec);

// Input stack helpers.
int input_top_index();
int input_floor();
bool input_top_is_batch();
void input_close_all_above_floor(bool report);
// While a unit is being typed at the terminal (.RUN without files).
extern bool reading_unit_from_terminal;
// Line number of terminal input (the executive's command counter).
extern int command_count;

// Compile listing state.
extern int listing;      // 0 none, -1 terminal, 1 file
extern FILE *listing_file;

// Executive.
extern bool waiting_for_command;
void run_pending_graphics_hook();
// Resume request recorded by an executive command that unwinds.
void session_reset(bool full);
// A line read by the executive failed: a statement or executive command that
// ended with an error reaching the executive, a batch file that could not be
// opened, a line refused. Decides the exit status of sessions run without a
// user (KWO_ExecSetFailureStatus).
void note_failure();
bool session_failed();

// While a program unit is compiled from the input stack (a NUL byte in one
// of its lines is a compile error of the unit).
struct UnitReading {
  UnitReading();
  ~UnitReading();
  UnitReading(const UnitReading &) = delete;
  UnitReading &operator=(const UnitReading &) = delete;
};

// Program text is text: a NUL byte would end it early in every reader after
// this one (they hold lines as C strings), so text holding one is refused
// whole, wherever it came from. Answers whether text was refused; the error
// is issued with the action given (with the file and line after it).
bool refuse_nul(const char *text, size_t len, const char *file, int line, int action);
}  // namespace kwo_exec
