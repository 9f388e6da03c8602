// INI files read with the rules of private-profile readers, and the
// launcher's own readings of them (INI path, background colour).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kwo_launcher {

// A parsed INI file. Lookups follow the private-profile rules: section and
// key names compare case-blind after trimming blanks; the first section of a
// name is the one searched and the first key of a name in it answers; the
// value is trimmed of blanks and of one pair of matching surrounding quotes
// (" or ') and holds at most kMaxValue characters; an absent key gives the
// default. Lines starting with ';' are comments; LF, CR LF and CR end lines.
class Profile {
 public:
  static constexpr size_t kMaxValue = 254;

  static Profile parse(const std::string& text);
  // Reads a file; false (with errno set) when it cannot be read.
  bool load(const std::string& path);

  std::string get(const std::string& section, const std::string& key, const std::string& def) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  std::vector<Section> sections_;
};

// The INI file of a program invoked as `invoked` (argv[0] resolved through
// PATH when it has no slash): its final extension replaced by ".ini", or
// ".ini" appended when the file name has none.
std::string ini_path_for(const std::string& invoked);

// The path under which the shell found `argv0`: argv0 itself when it holds a
// slash, else the first executable file of that name in $PATH.
std::string invoked_path(const std::string& argv0);

// The BackColor rule: the text's first two characters (all of it when
// shorter) become "0x" and the rest is read as a hexadecimal number; a text
// that does not read gives white. The result is 0x00BBGGRR (red lowest).
uint32_t back_color(const std::string& text);

}  // namespace kwo_launcher
