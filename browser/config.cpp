// The chromium command line: fixed switches, the remote-debugging port, the
// log, the profile directory, and the switches of kwo_browser.cfg.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "internal.h"

namespace kwo_browser {

int RemoteDebuggingPort(const char *value) {
  if (!value || !*value) return 0;
  long n = 0;
  for (const char *p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
    if (n > 65352) return 0;
  }
  return n >= 1 ? static_cast<int>(n) : 0;
}

std::string ConfigPath() {
  const char *env = getenv("KWO_BROWSER_CFG");
  if (env) {
    KWOB_LOG(LOG_INFO, "KWOBrowserConfig", std::string("KWO_BROWSER_CFG=") + env);
    if (*env) return env;
  }
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos) dir.resize(slash);
  return dir + "/kwo_browser.cfg";
}

bool RefusedSwitch(const std::string &name) {
  static const char *const refused[] = {"renderer-cmd-prefix",      "gpu-launcher",           "utility-cmd-prefix",
                                        "browser-subprocess-path",  "remote-debugging-address",
                                        "remote-debugging-port",    "remote-debugging-pipe",  "remote-allow-origins",
                                        "load-extension",           "user-data-dir"};
  size_t b = name.find_first_not_of('-');
  std::string n = b == std::string::npos ? "" : name.substr(b);
  size_t eq = n.find('=');
  if (eq != std::string::npos) n.resize(eq);
  for (const char *r : refused)
    if (n == r) return true;
  return false;
}

namespace {
std::string SwitchText(const std::string &name) {
  size_t b = name.find_first_not_of('-');
  return "--" + (b == std::string::npos ? std::string() : name.substr(b));
}
void Refuse(const std::string &path, const std::string &what) {
  KWOB_LOG(LOG_WARNING, "KWOBrowserConfig", path + ": refused switch " + what);
}
}  // namespace

void ApplyConfigText(const std::string &path, const std::string &json, std::vector<std::string> &args) {
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    KWOB_LOG(LOG_WARNING, "KWOBrowserConfig", path + ": the json root is not an object.");
    return;
  }
  auto m = doc.FindMember("KWOBrowserProcessArgs");
  if (m == doc.MemberEnd()) {
    KWOB_LOG(LOG_INFO, "KWOBrowserConfig", path + " KWOBrowserProcessingArgs not found.");
    return;
  }
  if (!m->value.IsObject() || m->value.MemberCount() == 0) return;
  for (auto &sw : m->value.GetObject()) {
    std::string name(sw.name.GetString(), sw.name.GetStringLength());
    KWOB_LOG(LOG_INFO, "KWOBrowserConfig", "Appending Switch: " + name);
    if (sw.value.IsNull()) {
      if (RefusedSwitch(name)) { Refuse(path, name); continue; }
      args.push_back(SwitchText(name));
    } else if (sw.value.IsString()) {
      if (RefusedSwitch(name)) { Refuse(path, name); continue; }
      args.push_back(SwitchText(name) + "=" + std::string(sw.value.GetString(), sw.value.GetStringLength()));
    } else if (sw.value.IsArray()) {
      for (auto &el : sw.value.GetArray()) {
        if (!el.IsString()) continue;
        std::string a(el.GetString(), el.GetStringLength());
        if (a.empty()) continue;
        // A plain argument that is a switch is checked like one.
        if (a[0] == '-' && RefusedSwitch(a)) { Refuse(path, a); continue; }
        args.push_back(a);
      }
    } else {
      KWOB_LOG(LOG_WARNING, "KWOBrowserConfig", path + ": switch " + name + " has a value of no known kind; ignored.");
    }
  }
}

void ApplyConfigFile(const std::string &path, std::vector<std::string> &args) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    KWOB_LOG(LOG_INFO, "KWOBrowserConfig", QuotePath(path) + " does not exist.");
    return;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    KWOB_LOG(LOG_WARNING, "KWOBrowserConfig", QuotePath(path) + " exists but failed to open.");
    return;
  }
  // Checked on the descriptor actually read, so a swapped file cannot slip by.
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    close(fd);
    KWOB_LOG(LOG_WARNING, "KWOBrowserConfig",
             QuotePath(path) + " is writable by others or owned by another user; ignored.");
    return;
  }
  std::string text;
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  ApplyConfigText(path, text, args);
}

namespace {
bool ProcessRuns(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
bool RemoveAt(int dirfd, const char *name) {
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return unlinkat(dirfd, name, 0) == 0;
  int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR *d = fdopendir(fd);
  if (!d) { close(fd); return false; }
  bool ok = true;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    ok = RemoveAt(fd, e->d_name) && ok;
  }
  closedir(d);
  return unlinkat(dirfd, name, AT_REMOVEDIR) == 0 && ok;
}
}  // namespace

bool RemoveTree(const std::string &path) { return RemoveAt(AT_FDCWD, path.c_str()); }

std::string SelectCacheDir(const std::string &user_dir) {
  if (user_dir.empty()) return "";
  // The user directory may not exist yet (first browser of this user).
  for (size_t i = 1; i <= user_dir.size(); ++i)
    if (i == user_dir.size() || user_dir[i] == '/') mkdir(user_dir.substr(0, i).c_str(), 0700);
  if (DIR *d = opendir(user_dir.c_str())) {
    std::vector<std::string> stale;
    while (struct dirent *e = readdir(d)) {
      if (strncmp(e->d_name, "CefCache", 8) != 0) continue;
      long n = atol(e->d_name + 8);
      if (n != 0 && !ProcessRuns(n)) stale.push_back(e->d_name);
    }
    closedir(d);
    int dfd = open(user_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string &name : stale) {
      struct stat st;
      // Only what this user owns; a link is removed as a link, never followed.
      if (dfd >= 0 && fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == geteuid())
        RemoveAt(dfd, name.c_str());
    }
    if (dfd >= 0) close(dfd);
  }
  std::string pidfile = user_dir + "/CefPid";
  long owner = 0;
  if (FILE *f = fopen(pidfile.c_str(), "re")) {
    if (fscanf(f, "%ld", &owner) != 1) owner = 0;
    fclose(f);
  }
  if (owner != 0 && owner != getpid() && ProcessRuns(owner))
    return user_dir + "/CefCache" + std::to_string(getpid());
  int fd = open(pidfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string t = std::to_string(getpid());
    if (write(fd, t.data(), t.size()) < 0) {}
    close(fd);
  }
  return user_dir + "/CefCache";
}

std::vector<std::string> BrowserArgs(const std::string &user_dir, const std::string &cache_dir, int width,
                                     int height, bool no_sandbox) {
  std::vector<std::string> a = {"--headless=new", "--remote-debugging-pipe", "--no-first-run",
                                "--no-default-browser-check", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync", "--password-store=basic",
                                "--use-mock-keychain", "--disable-popup-blocking"};
  if (!cache_dir.empty()) a.push_back("--user-data-dir=" + cache_dir);
  a.push_back("--window-size=" + std::to_string(width > 0 ? width : 800) + "," +
              std::to_string(height > 0 ? height : 600));
  if (int port = RemoteDebuggingPort(getenv("KWO_BROWSER_RDP"))) a.push_back("--remote-debugging-port=" + std::to_string(port));
  if (LogIsOn()) {
    LogLevel t = LogThreshold();
    int level = t == LOG_ERROR ? 2 : t == LOG_WARNING ? 1 : 0;
    a.push_back("--enable-logging");
    if (!user_dir.empty()) {
      KWOB_LOG(LOG_DEBUG, "KWOBrowserSettings", user_dir + "/cef.log");
      a.push_back("--log-file=" + user_dir + "/cef.log");
    }
    a.push_back("--log-level=" + std::to_string(level));
  }
  if (no_sandbox) a.push_back("--no-sandbox");
  std::string cfg = ConfigPath();
  ApplyConfigFile(cfg, a);
  return a;
}

}  // namespace kwo_browser
