// Shared pieces of CALL_EXTERNAL and the library build machinery of
// MAKE_DLL: the build operation, template expansion, the comment block of
// generated files, the column-wrapping text writer, and the references to
// the sharable-library cache.
#pragma once
#include <string>
#include <vector>

#include "kwo.h"


namespace kwo_ext {

// Library file extension of this platform.
inline constexpr const char *kLibExt = ".so";

// Option bits of a build.
enum { BUILD_VERBOSE = 1, BUILD_GLUE = 2, BUILD_NOCLEANUP = 4, BUILD_SHOW_ALL = 8, BUILD_IGNORE_EXISTING = 16 };

// One build of a shared library from C sources.
struct BuildRequest {
  int options = 0;
  std::vector<std::string> sources;  // base names (empty for glue: the unique name is the source)
  std::string base_name;             // output base name
  std::string real_name;             // output name (".x86_64" appended when asked)
  std::string uniqstr;               // "_<pid>_<host>"
  std::string unique_name;           // base_name + uniqstr
  std::string cc, extra_cflags, ld, extra_lflags;
  std::string compile_dir, input_dir, output_dir;
  std::vector<std::string> exports, exported_data;
};

// Unique string of this process on this host.
std::string unique_string();
// Checks the path limits of a build (long jump on failure).
void check_build_paths(const std::string &out_name, const std::string &compile_dir, const std::string &uniqstr);
// The default compile directory, made (with its README) when missing.
void ensure_default_compile_dir(const std::string &dir);
// Current !MAKE_DLL tag text ("CC", "LD", "COMPILE_DIRECTORY").
std::string make_dll_tag(const char *tag);
// Runs the build; long jumps when the script cannot be written or run, or
// when the library was not produced.
void run_build(const BuildRequest &req);
// Expands a CC or LD template for the comment of a wrapper file.
std::string expand_template_for_comment(const std::string &tmpl, const std::string &extra, const std::string &base,
                                        const std::string &dir, bool link);
// A directory as a full path without a trailing separator.
std::string full_dir(const std::string &d);
// Single-quotes a word for the shell.
std::string shell_quote(const std::string &s);

// Text writer that wraps pieces at column 65 with an eight-blank continuation.
struct WrapWriter {
  std::string out;
  int col = 0;
  void line(const std::string &s) {
    out += s;
    out += '\n';
    col = 0;
  }
  void piece(const std::string &p) {
    if (col > 8 && col + (int)p.size() > 65) {
      out += "\n        ";
      col = 8;
    }
    out += p;
    col += (int)p.size();
  }
  void end() {
    out += '\n';
    col = 0;
  }
};
// The comment block heading generated files: each line printed with prefix.
// The inner lines of the comment block heading generated files, each begun
// with prefix: the title, an empty comment line, the name line and the
// user, version, memory bits, file bits and date lines.
void comment_block(WrapWriter &w, const std::string &prefix, const std::string &title,
                   const std::string &name_label, const std::string &name);
// Writes text to a new file (mode 0600); long jump on failure.
void write_text_file(const std::string &path, const std::string &text);

}  // namespace kwo_ext
