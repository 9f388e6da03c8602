// MAKE_DLL, the library build machinery shared with CALL_EXTERNAL's
// AUTO_GLUE, !MAKE_DLL and LINKIMAGE.
//
// A build writes a POSIX shell script and a linker version script (the list
// of exported symbols) into the compile directory, named from a unique name
// (base name, process id and host) so that concurrent processes never share
// a file, and runs the script with /bin/sh. Every file name, directory and
// extra flag pasted into the script is single-quoted; the compile and link
// commands come from the CC and LD templates. The library is built under its
// unique name and moved to its final name once complete. A compile or link
// failure leaves no library behind and is reported as an error.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/external.h"
#include "runtime/makedll_int.h"
#include "runtime/optional_services.h"

// Collects the arguments of a build into a BuildRequest, turns that into a linker version script
// and a shell script, and runs the script in a child process that it waits for. KWO_MakeDll fills
// the request in order: names, directories, path limits, compile directory, templates; run_build
// then relies on all of them. Defaults come from the !MAKE_DLL variable, which KWO_MakeDllSysvInit
// fills and the static helpers read through g_make_dll_rec. KWO_LinkImage shares the string
// helpers but builds nothing: it looks up a symbol in an existing library and registers it as a
// routine or a device. Failures are raised as messages with MSG_LONGJMP, so the code after such a
// call assumes success.
extern char **environ;

namespace kwo_ext {

namespace {

std::string host_name() {
  char h[256] = {0};
  // The size passed leaves out the last byte of the zeroed buffer, so a host name cut to fit still
  // ends in a zero.
  if (gethostname(h, sizeof h - 1) != 0) return "localhost";
  return h;
}

// A null pointer, a zero length and a null text pointer all give an empty string, so callers test
// only for empty.
std::string kstr(const KWO_STRING *s) { return (s && s->slen && s->s) ? std::string(s->s, (size_t)s->slen) : ""; }

bool file_exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The directory of the core library itself.
std::string core_library_dir() {
  Dl_info info;
  // dladdr finds the loaded module that holds the address of KWO_MakeDll, which is this library
  // wherever it was installed. Without a slash in the module's name there is no directory to
  // return, and include_dir moves on to its next choice.
  if (dladdr(reinterpret_cast<void *>(&KWO_MakeDll), &info) && info.dli_fname) {
    std::string p = info.dli_fname;
    size_t s = p.rfind('/');
    if (s != std::string::npos) return p.substr(0, s);
  }
  return "";
}

// Directory holding kwo_export.h: beside the core library, else the
// installation's external/include, else the headers this library was built from.
std::string include_dir() {
  std::string d = core_library_dir();
  if (!d.empty() && file_exists(d + "/kwo_export.h")) return d;
  char buf[KWO_PATH_BUFSIZE];
  const char *subs[] = {"external", "include"};
  if (KWO_FilePathFromDist(0, buf, "kwo_export", "h", 2, subs) && file_exists(buf)) {
    std::string p = buf;
    return p.substr(0, p.rfind('/'));
  }
  return KWO_CORE_INCLUDE_DIR;
}

std::string default_compile_dir() {
  std::string p = kstr(KWO_PrefValueKWO_MAKE_DLL_COMPILE_DIRECTORY());
  if (!p.empty()) return p;
  const char *home = KWO_FileOpGetHomeDir();
  return std::string(home ? home : "") + "/.kwo/kwo/compile_dir";
}

// Set by KWO_MakeDllSysvInit. While it is null, tag_string finds the variable by name instead.
KWO_SYSVAR *g_make_dll_rec = nullptr;

// Returns a pointer into the system variable itself, not a copy, so set_tag can change it in
// place. The result is null when the variable does not exist or is not a structure; set_tag then
// does nothing and make_dll_tag gives an empty string.
KWO_STRING *tag_string(const char *tag) {
  KWO_SYSVAR *rec = g_make_dll_rec ? g_make_dll_rec : KWO_SysvarLookupStr("!MAKE_DLL");
  if (!rec) return nullptr;
  KWO_VARIABLE *v = &rec->variable;
  if (v->type != TYP_STRUCT) return nullptr;
  return static_cast<KWO_STRING *>(KWO_StructGetTagAddress(v, tag, TYP_STRING, 1, nullptr));
}

void set_tag(const char *tag, const std::string &text) {
  if (KWO_STRING *s = tag_string(tag)) {
    // The old text is released before the descriptor is given its new text.
    KWO_StrDelete(s, 1);
    KWO_StrStore(s, text.c_str());
  }
}

// Callback registered in KWO_MakeDllSysvInit: it works out the directory again and writes it to
// the tag, so that the tag follows the preference.
void compile_dir_committed(void) { set_tag("COMPILE_DIRECTORY", default_compile_dir()); }

std::string date_text() {
  time_t t = time(nullptr);
  char b[64];
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(b, sizeof b, "%a %b %d %H:%M:%S %Y", &tmv);
  return b;
}

// Splits extra flags into words, each quoted for the shell.
std::string quote_words(const std::string &s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') j++;
    if (j > i) {
      if (!out.empty()) out += ' ';
      out += shell_quote(s.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

// Template expansion. Lists of items are already quoted.
struct Expansion {
  std::string base, sources, def, lib, objects, extra;
};

// Replaces each %-letter with a field of e, copied as it stands. With extra '-g', sources 'a.c'
// and objects 'a.o', "cc %X -c %C -o %O" gives "cc '-g' -c 'a.c' -o 'a.o'". A % at the very end is
// kept, %F gives nothing, and any other letter stands for itself, so %% yields one %. The result
// holds at most 2047 characters.
std::string expand(const std::string &tmpl, const Expansion &e) {
  std::string out;
  for (size_t i = 0; i < tmpl.size(); i++) {
    char c = tmpl[i];
    if (c != '%' || i + 1 >= tmpl.size()) {
      out += c;
      continue;
    }
    char k = tmpl[++i];
    switch (k) {
      case 'B': out += e.base; break;
      case 'C': out += e.sources; break;
      case 'E': out += e.def; break;
      case 'F': break;
      case 'L': out += e.lib; break;
      case 'O': out += e.objects; break;
      case 'X': out += e.extra; break;
      default: out += k; break;
    }
    if (out.size() > 2047) {
      out.resize(2047);
      break;
    }
  }
  return out;
}

// Symbol names go into the version script without quotes, so a character such as ; or } or * would
// change the script's structure or act as a pattern. An empty name and a leading digit are refused
// too.
bool valid_symbol(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(isalnum((unsigned char)c) || c == '_' || c == '$' || c == '.')) return false;
  return !isdigit((unsigned char)s[0]);
}

// Creates each leading part in turn: "/a/b" gives an empty part, which is skipped, then "/a", then
// "/a/b". Results of mkdir are ignored because existing parts fail as well; the caller checks the
// final directory with stat.
void mkdir_p(const std::string &dir) {
  std::string cur;
  size_t i = 0;
  while (i <= dir.size()) {
    size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    cur = dir.substr(0, j);
    if (!cur.empty()) mkdir(cur.c_str(), 0700);
    i = j + 1;
  }
}

// Directories already prepared by ensure_default_compile_dir in this process.
std::vector<std::string> g_made_dirs;

}  // namespace

// Inside single quotes the shell treats every character literally except the quote itself, so a
// quote is written by closing, adding an escaped quote and reopening: it's becomes 'it'\''s'. An
// empty string becomes '', which still counts as one argument.
std::string shell_quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

// The host is cut at its first dot, and anything but letters, digits, - and _ becomes _, so the
// result can be part of a file name. Process 4321 on host "build.lab" gives "_4321_build". The
// value stays the same for the whole process, so it separates processes, not successive builds in
// one process.
std::string unique_string() {
  std::string host = host_name();
  size_t dot = host.find('.');
  if (dot != std::string::npos) host.resize(dot);
  for (auto &c : host)
    if (!(isalnum((unsigned char)c) || c == '-' || c == '_')) c = '_';
  return "_" + std::to_string((long long)getpid()) + "_" + host;
}

void check_build_paths(const std::string &out_name, const std::string &compile_dir, const std::string &uniqstr) {
  size_t dirlen = compile_dir.size() > 1024 ? 1024 : compile_dir.size();
  // The 6 leaves room for separators and a suffix around the names. A 10-character name, a
  // 1000-character directory and an 8-character unique string add up to exactly 1024 and pass; one
  // character more is refused.
  if (out_name.size() + dirlen + uniqstr.size() + 6 > 1024 || uniqstr.size() > 255)
    KWO_Message(KWO_M_DLINK_AGPATHTOOLONG, MSG_LONGJMP, compile_dir.c_str());
}

void ensure_default_compile_dir(const std::string &dir) {
  for (auto &d : g_made_dirs)
    if (d == dir) return;
  mkdir_p(dir);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    KWO_MessageErrno(KWO_M_NAMED_GENERIC, errno, MSG_LONGJMP,
                     ("Unable to create directory " + dir).c_str());
  std::string readme = dir + "/README";
  if (!file_exists(readme)) {
    std::string t = "!MAKE_DLL.COMPILE_DIRECTORY directory\n\nCreated: " + date_text() + "\n\n";
    static const char *const lines[] = {
        "This directory is used by KWO to compile C code for the",
        "MAKE_DLL procedure and CALL_EXTERNAL (with AUTO_GLUE keyword)",
        "function. It was automatically created by KWO on demand at the",
        "time shown above. KWO uses this directory as a cache, meaning",
        "that under some circumstances it can reuse code compiled",
        "here more than once and avoid building it after the first",
        "time. For this reason, KWO creates files here, but does not",
        "always delete them.",
        "",
        "It is OK for you to remove this directory or any of the",
        "files inside it. KWO will recreate them if and when needed.",
        "You should avoid removing files in this directory while an",
        "active KWO process is using them, as this can cause undefined",
        "problems, including a confused KWO program or even crashing.",
        "It is easiest and safest to ensure that no KWO process is",
        "running before removing anything."};
    for (const char *l : lines) t += std::string(l) + "\n";
    write_text_file(readme, t);
  }
  // Recorded only after the directory and its README are in place, so a call that failed earlier
  // is tried again in full next time.
  g_made_dirs.push_back(dir);
}

std::string make_dll_tag(const char *tag) { return kstr(tag_string(tag)); }

std::string full_dir(const std::string &d) {
  char buf[KWO_PATH_BUFSIZE];
  KWO_StrBase_strlcpy(buf, d.c_str(), sizeof buf);
  int changed = 0;
  KWO_FilePathFull(buf, 0, &changed);
  std::string r = buf;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

void write_text_file(const std::string &path, const std::string &text) {
  FILE *f = nullptr;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) f = fdopen(fd, "w");
  if (!f) {
    // errno is saved first because close may overwrite it. The descriptor is still open here when
    // open succeeded but fdopen failed.
    int err = errno;
    if (fd >= 0) close(fd);
    KWO_MessageErrno(KWO_M_NAMED_GENERIC, err, MSG_LONGJMP, ("Unable to write file " + path).c_str());
  }
  size_t n = fwrite(text.data(), 1, text.size(), f);
  int bad = (n != text.size());
  // Buffered text may reach the disk only when the stream is closed, so a full disk can show up
  // here although fwrite reported every byte.
  if (fclose(f) != 0) bad = 1;
  if (bad) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Unable to write file " + path).c_str());
}

// The name, user, version and date lines are formatted in a 2048-byte buffer and cut if longer;
// the title is not. An empty operating system name is printed as linux.
void comment_block(WrapWriter &w, const std::string &prefix, const std::string &title, const std::string &name_label,
                   const std::string &name) {
  char b[2048];
  w.line(prefix + " " + title);
  w.line(prefix);
  snprintf(b, sizeof b, "%s    %s: %s", prefix.c_str(), name_label.c_str(), name.c_str());
  w.line(b);
  snprintf(b, sizeof b, "%s    User: %s@%s", prefix.c_str(), KWO_OSGetLoginName(nullptr), host_name().c_str());
  w.line(b);
  std::string ver = kstr(KWO_SysvVersionRelease());
  std::string os = kstr(KWO_SysvVersionOS());
  snprintf(b, sizeof b, "%s    %s Version: %s (%s %s)", prefix.c_str(), "KWO", ver.c_str(),
           os.empty() ? "linux" : os.c_str(), "x86_64");
  w.line(b);
  snprintf(b, sizeof b, "%s    Memory Bits: %d", prefix.c_str(), 64);
  w.line(b);
  snprintf(b, sizeof b, "%s    File Bits: %d", prefix.c_str(), 64);
  w.line(b);
  snprintf(b, sizeof b, "%s    Date: %s", prefix.c_str(), date_text().c_str());
  w.line(b);
}

// Fills the template with plain file names where run_build uses shell variables, so that the
// comment shows the real names. It runs nothing. For base "glue1" and an empty dir the library
// appears as './glue1.so'. The link argument does not affect the result.
std::string expand_template_for_comment(const std::string &tmpl, const std::string &extra, const std::string &base,
                                        const std::string &dir, bool link) {
  Expansion e;
  e.base = shell_quote(base);
  e.sources = shell_quote(base + ".c");
  e.def = shell_quote(base + ".map");
  e.lib = shell_quote((dir.empty() ? std::string(".") : dir) + "/" + base + kLibExt);
  e.objects = shell_quote(base + ".o");
  e.extra = quote_words(extra);
  (void)link;
  return expand(tmpl, e);
}

// Steps: check the symbols, write the version script, compose the shell script line by line, run
// it, then check its result. The request must be complete, and the compile directory must exist,
// since both scripts are written there.
void run_build(const BuildRequest &req) {
  const bool glue = req.options & BUILD_GLUE;
  const bool verbose = req.options & BUILD_VERBOSE;
  const std::string &cdir = req.compile_dir;
  // Names are checked before any file is written, so a bad one leaves nothing behind in the
  // compile directory.
  for (auto &s : req.exports)
    if (!valid_symbol(s)) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Invalid exported name: " + s).c_str());
  for (auto &s : req.exported_data)
    if (!valid_symbol(s)) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Invalid exported name: " + s).c_str());

  const std::string script = cdir + "/" + req.unique_name + ".sh";
  const std::string mapfile = cdir + "/" + req.unique_name + ".map";
  // This path must match KWO_RES_FILE in the script, because the final check looks for the library
  // here.
  const std::string result = (req.output_dir.empty() ? cdir : req.output_dir) + "/" + req.real_name + kLibExt;

  // Linker version script: the exported routines and data.
  {
    std::string t = "/* LIBRARY \"" + req.unique_name + "\" */\n{\n";
    if (req.exports.empty() && req.exported_data.empty()) {
      // With no names given, every global symbol is exported. Once a name is listed, "local: *"
      // hides all others.
      t += "  global: *;\n";
    } else {
      t += "  global:\n";
      for (auto &s : req.exports) t += "    " + s + ";\n";
      for (auto &s : req.exported_data) t += "    " + s + ";\n";
      t += "  local: *;\n";
    }
    t += "};\n";
    if (verbose) KWO_Message(KWO_M_DLINKCC_WRTEXPORT, MSG_INFO, "version script", mapfile.c_str());
    write_text_file(mapfile, t);
  }

  // Sources and objects.
  std::vector<std::string> srcs, objs;
  if (glue) {
    srcs.push_back(req.unique_name);
    objs.push_back(req.unique_name + ".o");
  } else {
    for (auto &s : req.sources) {
      srcs.push_back(s);
      // Objects carry the unique string, so source "a" becomes "a_4321_build.o" and another
      // process compiling the same source does not overwrite it.
      objs.push_back(s + req.uniqstr + ".o");
    }
  }
  // Glue source is itself in the compile directory, so input_dir counts only for ordinary sources.
  const std::string srcdir = glue ? cdir : (req.input_dir.empty() ? cdir : req.input_dir);

  WrapWriter w;
  w.line("#!/bin/sh");
  w.line("#");
  comment_block(w, "#", "Script to build shared library", "File Name", req.unique_name);
  w.line("#");
  w.line("");
  w.line("# Script options");
  w.line(std::string("KWO_DO_CLEANUP=") + ((req.options & BUILD_NOCLEANUP) ? "0" : "1"));
  w.line(std::string("KWO_SHOW_ALL_OUTPUT=") + ((req.options & BUILD_SHOW_ALL) ? "1" : "0"));
  w.line("");
  w.line("# Convenient handles for the various files");
  w.line("KWO_UNIQSTR=" + shell_quote(req.uniqstr));
  w.line("KWO_UNIQUE_NAME=" + shell_quote(req.unique_name));
  w.line("KWO_REAL_NAME=" + shell_quote(req.real_name));
  w.line("KWO_SRC_DIR=" + shell_quote(srcdir));
  w.line("KWO_RES_DIR=" + shell_quote(req.output_dir.empty() ? cdir : req.output_dir));
  w.line("");
  w.line("KWO_RESPONSE_FILE=\"$KWO_UNIQUE_NAME.response_file\"");
  w.line("KWO_DEF_FILE=\"$KWO_UNIQUE_NAME.map\"");
  w.line("KWO_OUT_FILE=\"$KWO_UNIQUE_NAME.out\"");
  w.line("KWO_OUT_FILE_TMP=\"$KWO_UNIQUE_NAME.out_" + std::to_string((long long)getpid()) + "\"");
  w.line(std::string("KWO_RES_FILE=\"$KWO_RES_DIR/$KWO_REAL_NAME") + kLibExt + "\"");
  w.line(std::string("KWO_RES_FILE_TMP=\"$KWO_UNIQUE_NAME") + kLibExt + "\"");
  w.line("");
  w.line("# Move to the directory containing the files");
  // The names that follow are mostly relative to the compile directory, so the script must not go
  // on if cd fails. Exit code 2 makes the final check report a failed build.
  w.line("cd " + shell_quote(cdir) + " || exit 2");
  w.line("");
  w.line("# Any error messages get redirected to a file that can be examined");
  w.line("# after the build; the output of each command is collected in a");
  w.line("# scratch file first and shown when the library is not produced.");
  w.line("echo '" + std::string(72, '#') + "' > \"$KWO_OUT_FILE\"");
  w.line("echo '# Error output from building library' >> \"$KWO_OUT_FILE\"");
  w.line("echo \"#    $KWO_REAL_NAME\" >> \"$KWO_OUT_FILE\"");
  w.line("echo '" + std::string(72, '#') + "' >> \"$KWO_OUT_FILE\"");
  // Starts the scratch file empty, since every command below appends to it.
  w.line(": > \"$KWO_OUT_FILE_TMP\"");
  w.line("");
  w.line("# This variable is used to decide if each step below succeeds or not");
  // 1 means success so far. The first failing step sets it to 0, and the later compile and link
  // steps then skip themselves.
  w.line("KWO_STATUS=1");
  w.line("");

  Expansion e;
  e.base = shell_quote(req.unique_name);
  // These are references to shell variables, expanded when the script runs. They are already in
  // double quotes, so expand can paste them in like the other quoted items.
  e.def = "\"$KWO_DEF_FILE\"";
  e.lib = "\"$KWO_RES_FILE_TMP\"";
  for (size_t i = 0; i < srcs.size(); i++) {
    e.sources = shell_quote(srcdir + "/" + srcs[i] + ".c");
    e.objects = shell_quote(objs[i]);
    e.extra = quote_words(req.extra_cflags);
    std::string cmd = expand(req.cc, e);
    w.line("# Compile: " + srcs[i] + ".c");
    w.line("if [ \"$KWO_STATUS\" = 1 ]; then");
    // Quoting the whole command makes echo log its text; the next line pastes the same text bare,
    // so that the shell runs it.
    w.line("  echo " + shell_quote(cmd) + " >> \"$KWO_OUT_FILE_TMP\"");
    w.line("  " + cmd + " >> \"$KWO_OUT_FILE_TMP\" 2>&1 || KWO_STATUS=0");
    // Quoted twice: the shell removes the outer quotes, and the inner ones land in the response
    // file, where they keep a name with blanks together when the compiler driver reads it. The
    // first object starts the file afresh and later ones are appended, so leftovers from an
    // earlier build do not get linked.
    w.line("  echo " + shell_quote(shell_quote(objs[i])) + (i == 0 ? " > " : " >> ") + "\"$KWO_RESPONSE_FILE\"");
    // Catches a compile command that reports success without producing the expected object, for
    // example when a custom CC template leaves out %O.
    w.line("  [ -f " + shell_quote(objs[i]) + " ] || KWO_STATUS=0");
    w.line("fi");
    w.line("");
  }
  // The @ form makes the compiler driver read the object names from the response file, which keeps
  // the link command short however many sources there are.
  e.objects = "@\"$KWO_RESPONSE_FILE\"";
  e.extra = quote_words(req.extra_lflags);
  e.sources = "";
  std::string link = expand(req.ld, e);
  w.line("# Link the library");
  w.line("if [ \"$KWO_STATUS\" = 1 ]; then");
  w.line("  echo " + shell_quote(link) + " >> \"$KWO_OUT_FILE_TMP\"");
  w.line("  " + link + " >> \"$KWO_OUT_FILE_TMP\" 2>&1 || KWO_STATUS=0");
  w.line("fi");
  w.line("");
  // Copied before success is judged, so the .out file holds the output of good and failed builds
  // alike.
  w.line("cat \"$KWO_OUT_FILE_TMP\" >> \"$KWO_OUT_FILE\"");
  w.line("# The library is built under its unique name and moved to its final");
  w.line("# name once complete, so that concurrent processes find either a");
  w.line("# complete library or none.");
  // The exit code stays 1 unless both the copy and the rename below succeed.
  w.line("KWO_RESULT=1");
  w.line("if [ \"$KWO_STATUS\" = 1 ] && [ -f \"$KWO_RES_FILE_TMP\" ]; then");
  // The compile and output directories may be on different file systems, where mv would itself
  // copy and briefly show a partial file. The copy therefore goes to a unique name beside the
  // target first, and the rename within one directory then replaces the old library in a single
  // step.
  w.line("  if cp \"$KWO_RES_FILE_TMP\" \"$KWO_RES_FILE.$KWO_UNIQSTR\" && mv -f \"$KWO_RES_FILE.$KWO_UNIQSTR\" "
         "\"$KWO_RES_FILE\"; then");
  w.line("    KWO_RESULT=0");
  w.line("  fi");
  w.line("  [ \"$KWO_SHOW_ALL_OUTPUT\" = 0 ] || cat \"$KWO_OUT_FILE_TMP\"");
  w.line("else");
  w.line("  cat \"$KWO_OUT_FILE_TMP\"");
  w.line("fi");
  w.line("rm -f \"$KWO_RES_FILE_TMP\" \"$KWO_OUT_FILE_TMP\"");
  w.line("if [ \"$KWO_DO_CLEANUP\" = 1 ]; then");
  // Cleanup also removes the .out log, which is why the error message at the end names the log
  // only when BUILD_NOCLEANUP is set. The .sh script itself stays.
  w.line("  rm -f \"$KWO_DEF_FILE\" \"$KWO_OUT_FILE\" \"$KWO_RESPONSE_FILE\"");
  for (auto &o : objs) w.line("  rm -f " + shell_quote(o));
  w.line("fi");
  w.line("exit $KWO_RESULT");

  if (verbose) KWO_Message(KWO_M_DLINKCC_WRTBLDSCRIPT, MSG_INFO, script.c_str());
  write_text_file(script, w.out);
  if (verbose) KWO_Message(KWO_M_DLINKCC_RUNBLDSCRIPT, MSG_INFO, script.c_str());

  // The child writes to the same standard output; text still buffered here would otherwise appear
  // after the compiler's messages.
  fflush(stdout);
  fflush(stderr);
  pid_t pid;
  char arg0[] = "/bin/sh";
  std::string sc = script;
  char *args[] = {arg0, sc.data(), nullptr};
  int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, args, environ);
  // posix_spawn returns the error number instead of setting errno, so rc is what gets reported.
  if (rc != 0) KWO_MessageErrno(KWO_M_CHILD_CNTSPAWN, rc, MSG_LONGJMP);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait, which is then repeated. Any other error means the exit
    // status cannot be known, and -1 makes the check below treat the build as failed.
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  // The exit code and the file are both needed: a library from an earlier build may still be at
  // this path after a failed one, so its presence alone proves nothing.
  bool ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && file_exists(result);
  if (!ok) {
    std::string log = cdir + "/" + req.unique_name + ".out";
    std::string msg = "Unable to build library " + result + ": the compile or link step failed";
    if (req.options & BUILD_NOCLEANUP) msg += " (see " + log + ")";
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, msg.c_str());
  }
}

}  // namespace kwo_ext

using namespace kwo_ext;

namespace {

// Receives the keyword values. The table below refers to fields by byte offset through MK and MKS,
// so fields can be moved freely, but a new keyword needs both a field and a table entry. The
// _there fields tell an absent keyword from one that was given.
struct MakeDllKw {
  int free_required;
  int cc_there;
  KWO_STRING cc;
  int cdir_there;
  KWO_STRING cdir;
  KWO_VARIABLE *dll_path;
  KWO_VARIABLE *exported_data;
  int xc_there;
  KWO_STRING xc;
  int xl_there;
  KWO_STRING xl;
  int idir_there;
  KWO_STRING idir;
  int ld_there;
  KWO_STRING ld;
  int nocleanup;
  int odir_there;
  KWO_STRING odir;
  int platform_ext;
  int reuse;
  int show_all;
  int verbose;
};
#define MK(f) ((char *)offsetof(MakeDllKw, f))
#define MKS(f) ((int *)offsetof(MakeDllKw, f))
KWO_KWDEF kMakeDllKw[] = {
    {"CC", TYP_STRING, 1, KWO_KWF_ZERO, MKS(cc_there), MK(cc)},
    {"COMPILE_DIRECTORY", TYP_STRING, 1, KWO_KWF_ZERO, MKS(cdir_there), MK(cdir)},
    {"DLL_PATH", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, MK(dll_path)},
    {"EXPORTED_DATA", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, MK(exported_data)},
    {"EXTRA_CFLAGS", TYP_STRING, 1, KWO_KWF_ZERO, MKS(xc_there), MK(xc)},
    {"EXTRA_LFLAGS", TYP_STRING, 1, KWO_KWF_ZERO, MKS(xl_there), MK(xl)},
    {"INPUT_DIRECTORY", TYP_STRING, 1, KWO_KWF_ZERO, MKS(idir_there), MK(idir)},
    {"LD", TYP_STRING, 1, KWO_KWF_ZERO, MKS(ld_there), MK(ld)},
    {"NOCLEANUP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, MK(nocleanup)},
    {"OUTPUT_DIRECTORY", TYP_STRING, 1, KWO_KWF_ZERO, MKS(odir_there), MK(odir)},
    {"PLATFORM_EXTENSION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, MK(platform_ext)},
    {"REUSE_EXISTING", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, MK(reuse)},
    {"SHOW_ALL_OUTPUT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, MK(show_all)},
    {"VERBOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, MK(verbose)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

using KwGuard = KWO_KWFreeGuard;

// Copies the strings out, so the caller keeps no pointers into the variable. A null variable, as
// for an absent keyword, gives an empty list; a variable of another type is an error.
std::vector<std::string> string_list(KWO_VARIABLE *v) {
  std::vector<std::string> out;
  if (!v) return out;
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 0);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < n; i++) out.push_back(kstr(&s[i]));
  return out;
}

}  // namespace

extern "C" {

void KWO_MakeDllSysvInit(KWO_SYSVAR *rec) {
  // Must come before the set_tag calls, which write through this record.
  g_make_dll_rec = rec;
  std::string inc = include_dir();
  set_tag("COMPILE_DIRECTORY", default_compile_dir());
  set_tag("COMPILER_NAME", "System C compiler (cc)");
  // The include path is quoted here because expand copies template text without quoting it.
  set_tag("CC", "cc %X -fPIC -DLINUX -I" + shell_quote(inc) + " -c %C -o %O");
  // %X follows the objects because linkers commonly search libraries in command-line order, so a
  // -l flag has to come after the objects that need it.
  set_tag("LD", "cc -shared -o %L %O -Wl,--version-script=%E %X");
  KWO_PrefRegCommitCBKWO_MAKE_DLL_COMPILE_DIRECTORY(compile_dir_committed);
}

void KWO_MakeDll(int argc, KWO_VARIABLE *argv[], char *argk) {
  MakeDllKw kw;
  memset(&kw, 0, sizeof kw);
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1);
  int n = KWO_KWProcessByOffset(argc, argv, argk, kMakeDllKw, plain.data(), 1, &kw);
  KwGuard guard{&kw.free_required};
  if (kw.dll_path) {
    KWO_VARIABLE *e = KWO_StrToSTRING("");
    // DLL_PATH is emptied first, so a call that fails in the checks below does not leave an old
    // path in the caller's variable.
    KWO_VarCopy(e, kw.dll_path);
  }
  for (int i = 0; i < n; i++)
    if (plain[i]->type != TYP_STRING) KWO_MessageVE_REQSTR(plain[i], MSG_LONGJMP);
  BuildRequest req;
  req.sources = string_list(plain[0]);
  if (req.sources.empty()) KWO_MessageVE_REQSTR(plain[0], MSG_LONGJMP);
  for (auto &s : req.sources)
    if (s.empty()) KWO_MessageVarError(KWO_M_NULLSTR, plain[0], MSG_LONGJMP);
  // Two arguments: input files and exported routines; three: input files,
  // output name and exported routines.
  if (n >= 3) {
    std::vector<std::string> o = string_list(plain[1]);
    if (o.size() != 1) KWO_MessageVarError(KWO_M_NOT1ELT, plain[1], MSG_LONGJMP);
    if (o[0].empty()) KWO_MessageVarError(KWO_M_NULLSTR, plain[1], MSG_LONGJMP);
    req.base_name = o[0];
    req.exports = string_list(plain[2]);
  } else {
    req.base_name = req.sources[0];
    req.exports = string_list(plain[1]);
  }
  // The base name begins the names of the script and the map file in the compile directory, so a
  // slash would send them elsewhere.
  if (req.base_name.find('/') != std::string::npos)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Output name may not contain a directory: " + req.base_name).c_str());
  req.exported_data = string_list(kw.exported_data);
  // With base "calc", PLATFORM_EXTENSION gives the library calc.x86_64.so, while the working
  // files, named from base_name, start with calc_4321_build.
  req.real_name = req.base_name + (kw.platform_ext ? ".x86_64" : "");

  // An empty COMPILE_DIRECTORY counts as absent. Only the default directory is created on demand
  // further down; one named by the caller must already exist.
  bool default_dir = !(kw.cdir_there && kw.cdir.slen);
  req.compile_dir = full_dir(default_dir ? make_dll_tag("COMPILE_DIRECTORY") : kstr(&kw.cdir));
  req.input_dir = (kw.idir_there && kw.idir.slen) ? full_dir(kstr(&kw.idir)) : req.compile_dir;
  req.output_dir = (kw.odir_there && kw.odir.slen) ? full_dir(kstr(&kw.odir)) : req.compile_dir;

  std::string lib = req.output_dir + "/" + req.real_name + kLibExt;
  if (kw.dll_path || kw.reuse) {
    if (kw.dll_path) {
      KWO_VARIABLE *t = KWO_StrToSTRING(lib.c_str());
      // The path is stored before the build, so DLL_PATH being set does not show that the library
      // was built.
      KWO_VarCopy(t, kw.dll_path);
    }
    struct stat st;
    // REUSE_EXISTING looks only at whether the file exists; it does not compare dates, sources or
    // flags. Returning here also skips creating the compile directory.
    if (kw.reuse && stat(lib.c_str(), &st) == 0) return;
  }
  req.options = (kw.verbose ? BUILD_VERBOSE : 0) | (kw.nocleanup ? BUILD_NOCLEANUP : 0) |
                (kw.show_all ? BUILD_SHOW_ALL : 0);
  req.uniqstr = unique_string();
  req.unique_name = req.base_name + req.uniqstr;
  check_build_paths(req.real_name, req.compile_dir, req.uniqstr);
  if (default_dir) ensure_default_compile_dir(req.compile_dir);
  req.cc = (kw.cc_there && kw.cc.slen) ? kstr(&kw.cc) : make_dll_tag("CC");
  req.ld = (kw.ld_there && kw.ld.slen) ? kstr(&kw.ld) : make_dll_tag("LD");
  req.extra_cflags = kstr(&kw.xc);
  req.extra_lflags = kstr(&kw.xl);
  run_build(req);
}

// ---------------------------------------------------------------------------
// LINKIMAGE
// ---------------------------------------------------------------------------
namespace {
struct LinkKw {
  int free_required;
  int device;
  int function;
  int keywords;
  int max_there;
  KWO_LONG max_args;
  int min_there;
  KWO_LONG min_args;
  int dflt_there;
  KWO_VARIABLE *dflt;
};
#define LK(f) ((char *)offsetof(LinkKw, f))
#define LKS(f) ((int *)offsetof(LinkKw, f))
KWO_KWDEF kLinkKw[] = {
    {"DEFAULT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, LKS(dflt_there), LK(dflt)},
    {"DEVICE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LK(device)},
    {"FUNCTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LK(function)},
    {"KEYWORDS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LK(keywords)},
    {"MAX_ARGS", TYP_LONG, 1, KWO_KWF_ZERO, LKS(max_there), LK(max_args)},
    {"MIN_ARGS", TYP_LONG, 1, KWO_KWF_ZERO, LKS(min_there), LK(min_args)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Accepts exactly one string that is not empty, and reports any other count or an empty value
// against v.
std::string one_string(KWO_VARIABLE *v) {
  std::vector<std::string> s = string_list(v);
  if (s.size() != 1) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  if (s[0].empty()) KWO_MessageVarError(KWO_M_NULLSTR, v, MSG_LONGJMP);
  return s[0];
}
}  // namespace

void KWO_LinkImage(int argc, KWO_VARIABLE *argv[], char *argk) {
  LinkKw kw;
  memset(&kw, 0, sizeof kw);
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1);
  int n = KWO_KWProcessByOffset(argc, argv, argk, kLinkKw, plain.data(), 1, &kw);
  KwGuard guard{&kw.free_required};
  // The first argument supplies its identifier, not its value: the name written in the call
  // becomes the routine's name.
  KWO_IDENT *id = KWO_VarGetIdent(plain[0], 0);
  std::string name = id->name ? id->name : "";
  std::string image = one_string(plain[1]);
  int type = n >= 3 ? (int)KWO_LongScalar(plain[2]) : 0;
  // The keywords override the third argument, and FUNCTION is tested last, so it wins over DEVICE
  // when both are set.
  if (kw.device) type = 2;
  if (kw.function) type = 1;
  std::string entry;
  if (n >= 4) {
    entry = one_string(plain[3]);
  } else {
    entry = name;
    // Symbol lookup is case-sensitive, so without a fourth argument routine MYSUB is looked up as
    // mysub.
    for (auto &c : entry) c = (char)tolower((unsigned char)c);
  }
  KWO_LONG mn = kw.min_there ? kw.min_args : 0;
  KWO_LONG mx = kw.max_there ? kw.max_args : KWO_MAXPARAMS;
  // After this check the casts to unsigned below cannot wrap. MIN_ARGS of 3 alone gives 3 to
  // KWO_MAXPARAMS, while MIN_ARGS of 5 with MAX_ARGS of 2 is refused.
  if (mn < 0 || mx < mn || mx > KWO_MAXPARAMS)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "MIN_ARGS and MAX_ARGS must satisfy 0 <= MIN_ARGS <= MAX_ARGS");
  void *sym = KWO_SharableLibLookup(type == 2 ? 8 : 4, 1 | 2, image.c_str(), entry.c_str(), MSG_LONGJMP, nullptr);
  if (!sym) return;
  if (type == 2) {
    // KWO_AddDevice is tested before it is called because it can be null in a session without
    // graphics.
    if (!KWO_AddDevice)
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Graphics devices are not available in this session");
    KWO_AddDevice(sym, MSG_LONGJMP);
    return;
  }
  // The record is requested only once the symbol has been found, so a failed lookup does not use
  // one up.
  KWO_SYSFUN_DEF2 *rec = KWO_SysRtnRecordAlloc(MSG_LONGJMP);
  rec->funct_addr = reinterpret_cast<KWO_SYSRTN_GENERIC>(sym);
  rec->name = id->name;
  rec->arg_min = (KWO_UINT)mn;
  rec->arg_max = (KWO_UINT)mx;
  rec->flags = kw.keywords ? KWO_SYSFUN_DEF_F_KEYWORDS : 0;
  rec->extra = nullptr;
  // Type 1 is registered as a function; any other type that gets here, not only 0, becomes a
  // procedure.
  KWO_SysRtnAdd(rec, type == 1, 1);
}

}  // extern "C"
