// kwo_sandbox: runs a command under a Landlock sandbox for fuzzing, so that
// statements which legitimately delete files, start programs or talk to the
// network cannot reach anything outside the scratch directories.
//
//   kwo_sandbox [-w DIR]... [-x FILE]... -- COMMAND [ARG]...
//
// Inside the sandbox: writing, creating, renaming and removing files is
// allowed only beneath the -w directories (and writing to /dev/null);
// only COMMAND itself, the dynamic loader and the -x files may be executed
// (so SPAWN and friends fail); TCP bind and connect are refused; signals
// and abstract Unix sockets cannot reach processes outside the sandbox.
// Files larger than 256 MB cannot be written and no core files are made;
// the command is killed when the process that started it ends.
// Reading stays allowed everywhere. Exit status 125 when the sandbox
// cannot be set up (Landlock missing from the kernel).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Landlock interface (the constants of the newer ABIs are not in every
// installed kernel header, so they are spelled out here).
constexpr uint64_t FS_EXECUTE = 1ULL << 0, FS_WRITE_FILE = 1ULL << 1, FS_REMOVE_DIR = 1ULL << 4,
                   FS_REMOVE_FILE = 1ULL << 5, FS_MAKE_CHAR = 1ULL << 6, FS_MAKE_DIR = 1ULL << 7,
                   FS_MAKE_REG = 1ULL << 8, FS_MAKE_SOCK = 1ULL << 9, FS_MAKE_FIFO = 1ULL << 10,
                   FS_MAKE_BLOCK = 1ULL << 11, FS_MAKE_SYM = 1ULL << 12, FS_REFER = 1ULL << 13,
                   FS_TRUNCATE = 1ULL << 14, FS_IOCTL_DEV = 1ULL << 15;
constexpr uint64_t NET_BIND_TCP = 1ULL << 0, NET_CONNECT_TCP = 1ULL << 1;
constexpr uint64_t SCOPE_ABSTRACT_UNIX = 1ULL << 0, SCOPE_SIGNAL = 1ULL << 1;
constexpr int RULE_PATH_BENEATH = 1;

struct RulesetAttr {
  uint64_t handled_access_fs, handled_access_net, scoped;
};
struct __attribute__((packed)) PathBeneath {
  uint64_t allowed_access;
  int32_t parent_fd;
};

[[noreturn]] void die(const char *what) {
  std::fprintf(stderr, "kwo_sandbox: %s: %s\n", what, std::strerror(errno));
  std::exit(125);
}

// The executable file a command name stands for (searched in PATH like execvp).
std::string resolve(const char *cmd) {
  std::string found;
  if (std::strchr(cmd, '/')) {
    found = cmd;
  } else {
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      std::string cand = p.substr(start, end - start) + "/" + cmd;
      if (access(cand.c_str(), X_OK) == 0) {
        found = cand;
        break;
      }
      start = end + 1;
    }
  }
  char real[PATH_MAX];
  if (found.empty() || !realpath(found.c_str(), real)) return found;
  return real;
}

void allow(int ruleset, const std::string &path, uint64_t access) {
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "kwo_sandbox: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(125);
  }
  PathBeneath pb{access, fd};
  if (syscall(SYS_landlock_add_rule, ruleset, RULE_PATH_BENEATH, &pb, 0) != 0) die(path.c_str());
  close(fd);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> writable, executable;
  int i = 1;
  for (; i < argc; i++) {
    if (!std::strcmp(argv[i], "--")) {
      i++;
      break;
    }
    if ((!std::strcmp(argv[i], "-w") || !std::strcmp(argv[i], "-x")) && i + 1 < argc) {
      (argv[i][1] == 'w' ? writable : executable).push_back(argv[i + 1]);
      i++;
    } else {
      std::fprintf(stderr, "usage: kwo_sandbox [-w DIR]... [-x FILE]... -- COMMAND [ARG]...\n");
      return 125;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: kwo_sandbox [-w DIR]... [-x FILE]... -- COMMAND [ARG]...\n");
    return 125;
  }
  std::string cmd = resolve(argv[i]);
  executable.push_back(cmd);
  executable.push_back(resolve("/lib64/ld-linux-x86-64.so.2"));

  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* LANDLOCK_CREATE_RULESET_VERSION */);
  if (abi < 1) die("Landlock is not available");
  uint64_t file_rights = FS_EXECUTE | FS_WRITE_FILE | (abi >= 3 ? FS_TRUNCATE : 0) | (abi >= 5 ? FS_IOCTL_DEV : 0);
  uint64_t dir_rights = file_rights | FS_REMOVE_DIR | FS_REMOVE_FILE | FS_MAKE_CHAR | FS_MAKE_DIR | FS_MAKE_REG |
                        FS_MAKE_SOCK | FS_MAKE_FIFO | FS_MAKE_BLOCK | FS_MAKE_SYM | (abi >= 2 ? FS_REFER : 0);
  RulesetAttr attr{dir_rights, abi >= 4 ? NET_BIND_TCP | NET_CONNECT_TCP : 0,
                   abi >= 6 ? SCOPE_ABSTRACT_UNIX | SCOPE_SIGNAL : 0};
  size_t attr_size = abi >= 6 ? sizeof attr : abi >= 4 ? 2 * sizeof(uint64_t) : sizeof(uint64_t);
  int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attr, attr_size, 0);
  if (ruleset < 0) die("landlock_create_ruleset");
  for (const auto &w : writable) allow(ruleset, w, dir_rights & ~FS_EXECUTE);
  allow(ruleset, "/dev/null", FS_WRITE_FILE | (abi >= 3 ? FS_TRUNCATE : 0));
  for (const auto &x : executable)
    if (!x.empty()) allow(ruleset, x, FS_EXECUTE);

  struct rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
  struct rlimit fsize{256UL << 20, 256UL << 20};
  setrlimit(RLIMIT_FSIZE, &fsize);
  signal(SIGXFSZ, SIG_IGN);  // an oversized write fails with EFBIG instead

  // The command ends with the process (thread) that started the sandbox, so
  // a stopped driver leaves no session behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) die("prctl(PR_SET_NO_NEW_PRIVS)");
  if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) die("landlock_restrict_self");
  close(ruleset);
  execv(cmd.c_str(), argv + i);
  die(cmd.c_str());
}
