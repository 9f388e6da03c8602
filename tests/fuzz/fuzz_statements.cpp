// libFuzzer target over the compiler and the interpreter: each input is a
// group of statements, one per line, run in one long-lived session through
// KWO_Execute, as a host program would. Errors are the normal outcome;
// sanitizer reports, crashes, hangs that an interrupt cannot stop, and a
// session left unusable are the findings.
//
// Statements that legitimately do harm are made harmless rather than
// reported: the session starts with the statements of prelude.pro (it
// disables the routines that start programs, load code or end the process);
// the process runs in a scratch directory with a scratch HOME and standard
// input from /dev/null (tests/fuzz/run also confines it with kwo_sandbox);
// a statement still running after KWO_FUZZ_INTERRUPT_MS milliseconds
// (default 1000) is interrupted like Ctrl-C at the console, so an endless
// loop or a long WAIT ends with the interrupt message instead of a timeout.
// Before every input the scratch directory is emptied and the session reset
// (.FULL_RESET_SESSION), so a finding reproduces from its input alone; the
// routines the prelude disabled stay disabled through the reset.
//
// The session (scratch directories, interrupts, the usability check) is
// fuzz_session.cpp's, shared with the format targets; its environment
// variables are listed in fuzz_session.h.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_session.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  kwo_fuzz::start(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kwo_fuzz::reset();
  std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  kwo_fuzz::run(lines);
  kwo_fuzz::check_usable();
  return 0;
}
