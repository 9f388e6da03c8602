// The session every libFuzzer target of the interpreter runs its inputs in:
// a long-lived session started once (scratch working directory and HOME,
// standard input from /dev/null, the routines of prelude.pro disabled),
// reset before each input, with statements interrupted like Ctrl-C after
// KWO_FUZZ_INTERRUPT_MS milliseconds (default 1000), and checked usable
// after each input.
//
// Environment: KWO_FUZZ_SCRATCH (where each process makes its scratch
// directory, removed when it ends normally; default $TMPDIR),
// KWO_FUZZ_VERBOSE=1 (show the interpreter's output, for reproducing a
// finding), KWO_FUZZ_INTERRUPT_MS.
#ifndef KWO_FUZZ_SESSION_H
#define KWO_FUZZ_SESSION_H

#include <string>
#include <vector>

namespace kwo_fuzz {

// Starts the session (from LLVMFuzzerInitialize): file names on the
// command line are made absolute first, since the session runs in its
// scratch directory.
void start(int *argc, char ***argv);
// The working directory inputs run in (emptied by reset).
const std::string &work_dir();
// Empties the working directory and resets the session
// (.FULL_RESET_SESSION, and a main-level CATCH cancelled); the routines the
// prelude disabled stay disabled.
void reset();
// Runs the statements as one group, as a host program would, under the
// interrupt timer.
void run(const std::vector<std::string> &statements);
// Runs the statements one at a time (one that fails does not keep the
// next from running) under one interrupt timer (of ms milliseconds, the
// session's setting when 0); stops and answers true when the timer fired.
bool run_each(const std::vector<std::string> &statements, long ms = 0);
// The session's interrupt setting in milliseconds.
long interrupt_ms();
// From now on the interpreter's output (printing and messages, in order)
// is appended to *sink (up to a few megabytes); nullptr stops it.
void capture(std::string *sink);
// Back to the main level, then a fixed statement must still compute and
// store its value; aborts (a finding) when it does not.
void check_usable();

}  // namespace kwo_fuzz

#endif
