// The bridge's file and property-store classes and its settings file.
#include "jb_props.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kwo_jni/cJBExcept.h"

// ---- files ----

void File::setFullPath(const char *path) {
  fullPath_ = path ? path : "";
  size_t slash = fullPath_.find_last_of('/');
  // "/etc/kwojavabrc" gives "kwojavabrc", and a path that ends in a slash gives an empty name.
  fileName_ = slash == std::string::npos ? fullPath_ : fullPath_.substr(slash + 1);
}

namespace {
bool readableFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}
}  // namespace

int findFileInPath(const char *list, const char *name, char *buf, int size) {
  if (!list || !name || !*name || !buf || size <= 0) return 0;
  std::string all(list);
  size_t start = 0;
  size_t nlen = std::strlen(name);
  while (start <= all.size()) {
    size_t colon = all.find(':', start);
    std::string entry = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? all.size() + 1 : colon + 1;
    if (entry.empty()) continue;
    std::string found;
    // An entry may itself be the file's path.
    if (entry.size() >= nlen && entry.compare(entry.size() - nlen, nlen, name) == 0 &&
        (entry.size() == nlen || entry[entry.size() - nlen - 1] == '/') && readableFile(entry)) {
      // The name must fill the whole last part: for "kwojavab.jar" the entry "/a/kwojavab.jar"
      // matches, while "/a/mykwojavab.jar" is treated as a folder.
      found = entry;
    } else {
      std::string p = entry;
      if (p.back() != '/') p += '/';
      p += name;
      if (readableFile(p)) found = p;
    }
    if (!found.empty()) {
      // The length is returned even if nothing was copied, so a caller must compare it with size -
      // 1 before reading buf. With size 512 a path of 510 characters is copied and one of 511 is
      // not.
      if ((int)found.size() < size - 1) std::memcpy(buf, found.c_str(), found.size() + 1);
      return (int)found.size();
    }
  }
  return 0;
}

FileWin::~FileWin() { close(); }

std::string FileWin::resolvePath() {
  // A full path is taken as it stands, without looking at the disk.
  if (!fullPath_.empty()) return fullPath_;
  std::vector<char> buf(512);
  int n = findFileInPath(searchPath_.c_str(), fileName_.c_str(), buf.data(), (int)buf.size());
  if (n <= 0) return "";
  if (n >= (int)buf.size() - 1) {
    // The first call copied nothing, so the search is repeated with enough room: a length of 511
    // gives a buffer of 513, and 511 is below 512. It can still fail if the file has gone in
    // between.
    buf.resize((size_t)n + 2);
    n = findFileInPath(searchPath_.c_str(), fileName_.c_str(), buf.data(), (int)buf.size());
    if (n <= 0) return "";
  }
  return std::string(buf.data(), (size_t)n);
}

bool FileWin::exists() { return !resolvePath().empty(); }

bool FileWin::open() {
  if (fd_ >= 0) return true;
  std::string path = resolvePath();
  if (path.empty()) return false;
  int flags = readable_ && writable_ ? O_RDWR : writable_ ? O_WRONLY : O_RDONLY;
  // Creation can happen only for a full path, because a search returns existing files and an empty
  // result has already ended the call.
  if (createIfMissing_ && writable_) flags |= O_CREAT;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // Keeps the path that was found, so a later open() or remove() works on this file and does not
  // search again.
  setFullPath(path.c_str());
  size_ = st.st_size > 0x7fffffff ? 0x7fffffff : (int)st.st_size;
  fd_ = fd;
  atEnd_ = false;
  return true;
}

// Returns bytes, not items, and repeats short reads until size * count bytes have arrived. End of
// file and a read error look alike: both set atEnd_ and return what was read so far. A read that
// is filled exactly leaves atEnd_ false.
int FileWin::read(void *buf, int size, int count) {
  if (!readable_ || fd_ < 0) return 0;
  size_t want = (size_t)size * (size_t)count, got = 0;
  while (got < want) {
    ssize_t r = ::read(fd_, static_cast<char *>(buf) + got, want - got);
    if (r <= 0) {
      atEnd_ = true;
      break;
    }
    got += (size_t)r;
  }
  return (int)got;
}

int FileWin::write(const void *buf, int size, int count) {
  if (!writable_ || fd_ < 0) return 0;
  // One system call, so the number of bytes returned may be less than asked for; a failure gives
  // 0.
  ssize_t r = ::write(fd_, buf, (size_t)size * (size_t)count);
  return r < 0 ? 0 : (int)r;
}

int FileWin::close() {
  if (fd_ < 0) return 0;
  int r = ::close(fd_) == 0 ? 1 : 0;
  // Reset even when close reports an error, because Linux has released the descriptor by then and
  // closing the number again could hit another file.
  fd_ = -1;
  return r;
}

// Works on the full path, given by the caller or kept by open(). A file known by name alone is not
// searched for and gives 0.
int FileWin::remove() { return fullPath_.empty() ? 0 : (unlink(fullPath_.c_str()) == 0 ? 1 : 0); }

// ---- settings ----

std::string jbJavaFolder(const char *kwoFolder) {
  if (!kwoFolder || !*kwoFolder) return "";
  std::string d(kwoFolder);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d + "/resource/bridges/import/java";
}

namespace {
std::string homeFolder() {
  const char *h = std::getenv("HOME");
  if (h && *h) return h;
  struct passwd *pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}
}  // namespace

std::string jbDefaultLogFolder() {
  std::string h = homeFolder();
  return h.empty() ? "" : h + "/.kwo/logs";
}

const char *cJBProperties::defaultFor(const char *key) {
  static const struct {
    const char *key, *value;
  } defaults[] = {{"JVM LibName", "libjvm.so"},
                  {"JVM IgnoreUnrecognized", "True"},
                  {"Bridge Logging", "OFF"},
                  {"JVM OutputFilter1", "[Registering JNI"},
                  {"JVM OutputFilter2", "[Dynamic-linking"}};
  if (!key) return nullptr;
  for (const auto &d : defaults)
    if (std::strcmp(d.key, key) == 0) return d.value;
  return nullptr;
}

cJBProperties::cJBProperties(const char *kwoFolder) { load(kwoFolder); }

void cJBProperties::parse(const std::string &text) {
  lines_.clear();
  size_t start = 0;
  // The limit of 200 counts kept lines; blank lines and comments do not use it up.
  while (start < text.size() && lines_.size() < 200) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    if (!line.empty() && std::isalpha((unsigned char)line[0])) lines_.push_back(line);
  }
}

void cJBProperties::load(const char *kwoFolder) {
  // Cleared first, so each early return below leaves an empty store that answers from the
  // defaults.
  lines_.clear();
  loaded_ = false;
  FileWin file;
  file.setReadable(true);
  file.setWritable(false);
  file.setCreateIfMissing(false);
  const char *env = std::getenv("KWOJAVAB_CONFIG");
  std::string search;
  if (env && *env) {
    // KWOJAVAB_CONFIG replaces the search: if that file cannot be opened, the home folder is not
    // tried.
    file.setFullPath(env);
  } else {
    std::string home = homeFolder();
    if (!home.empty()) search = home;
    std::string d = jbJavaFolder(kwoFolder);
    if (!d.empty()) search += (search.empty() ? "" : ":") + d;
    file.setFileName("kwojavabrc");
    file.setSearchPath(search.c_str());
  }
  if (!file.open()) {
    if (env && *env) jbLogWarning("Could not find config file '%s' specified by $KWOJAVAB_CONFIG.\n", env);
    else jbLogWarning("Could not find config file '%s' in path '%s'.\n", "kwojavabrc", search.c_str());
    return;
  }
  struct stat st;
  // Tests the open descriptor, not the path, so the file judged is the one that is read even if
  // the path changes meanwhile.
  if (fstat(file.fd(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) ||
      (st.st_uid != getuid() && st.st_uid != 0)) {
    jbLogWarning("Config file '%s' refused: it is writable by others or owned by another user.\n",
                 file.getFullPath());
    return;
  }
  setConfigFilePath(file.getFullPath());
  std::string text((size_t)(file.getSize() > 0 ? file.getSize() : 0), '\0');
  int got = text.empty() ? 0 : file.read(&text[0], 1, (int)text.size());
  // A file that yields less than its recorded size is not parsed at all. An empty file passes with
  // 0 of 0 bytes and counts as loaded.
  if (got < (int)text.size()) return;
  parse(text);
  loaded_ = true;
}

std::string cJBProperties::lookup(const char *key, bool *found) const {
  *found = false;
  if (!key) return "";
  size_t klen = std::strlen(key);
  for (const std::string &line : lines_) {
    if (line.size() <= klen || strncasecmp(line.c_str(), key, klen) != 0) continue;
    // Skips blanks and equal signs: "JVM LibPath = /a" gives "/a". "JVM LibPath =" gives an empty
    // value with found true, which keeps getProperty() from using a default.
    size_t p = klen;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '=')) p++;
    *found = true;
    return line.substr(p);
  }
  return "";
}

char *cJBProperties::getProperty(const char *key) {
  bool found;
  std::string v = lookup(key, &found);
  if (found) return strdup(v.c_str());
  // This default depends on the user's home, so it is worked out here and not kept in the table.
  // Null means no home is known.
  if (key && std::strcmp(key, "Log Location") == 0) {
    std::string d = jbDefaultLogFolder();
    return d.empty() ? nullptr : strdup(d.c_str());
  }
  const char *d = defaultFor(key);
  return d ? strdup(d) : nullptr;
}
