// Internal declarations of the module loader shared with start-up and tests.
#pragma once
#include <string>

// Reads every module description file in the directories of !DLM_PATH (a
// directory written with a leading "+" is searched with its subdirectories).
// The working directory is searched only when it is on that path.
void kwo_dlm_scan_path(void);

// Running checksum of a description file: feed every counted line, then
// take the eight-character text.
struct KwoDlmChecksum {
  uint32_t w[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  void feed_line(const char *line);
  std::string text() const;
};
// Whether a line counts for the checksum: not blank and not a CHECKSUM line.
bool kwo_dlm_line_counts(const char *line);
