// url_handler: started by the desktop for a link of the system's URL scheme.
// Hands the whole link to the runtime program `kwort` beside this program,
// which runs the hook save file <ROOT>/lib/hook/kwomeru_scheme_handler.sav
// (ROOT = the parent of the parent of this program's directory) and gets the
// link as its command-line argument. Neither parses nor checks the link and
// does not wait for the runtime.
//
// The runtime gets an argument vector, never a command-line text: the link
// is always exactly one argument after "-arg", whatever quotes or blanks it
// holds, so a link cannot add options of its own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "launch.hpp"

int main(int argc, char** argv) {
  // The link: the command line after the program name. The desktop passes
  // it as one argument; several arguments are joined with blanks into one.
  std::string link;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) link += ' ';
    link += argv[i];
  }

  const std::string self = kwo_launch::self_exe();
  const std::string bin = kwo_launch::parent_dir(self);
  if (self.empty() || bin.empty() || chdir(bin.c_str()) != 0) {
    std::fprintf(stderr, "%s\n", std::strerror(self.empty() || bin.empty() ? ENOENT : errno));
    return 255;
  }
  const std::string runtime = bin == "/" ? "/kwort" : bin + "/kwort";
  std::string root = kwo_launch::parent_dir(kwo_launch::parent_dir(bin));
  if (root == "/") root.clear();
  const std::string hook = root + "/lib/hook/kwomeru_scheme_handler.sav";

  int e = kwo_launch::spawn_detached(runtime, {runtime, hook, "-quiet", "-arg", link});
  if (e != 0) {
    std::fprintf(stderr, "%s\n", std::strerror(e));
    return 255;
  }
  return 0;
}
