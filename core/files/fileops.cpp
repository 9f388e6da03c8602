// The file-system layer under the file routines: status and tests of a path,
// permission bits, making and removing directories and files (recursively),
// and copying and moving files and trees.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/sfile_int.h"
#include "kwo.h"

namespace {

// Wraps POSIX file calls in functions that answer 1 or 0 and report a failure as a message under
// the caller's action and error state. Copies and moves enter at KWO_FileOpCopyMove, which packs
// the request into a CopyCtx; copy_one settles the destination name and hands on to
// copy_file_data, copy_link or copy_tree, and copy_tree calls copy_one again for its entries.
// Deletion starts at KWO_FileOpDelete, which has KWO_FileOpRemoveTree empty a directory before
// KWO_FileOpRemove takes the directory itself. Probes that need only an answer, such as
// quiet_stat, pass MSG_SUPPRESS and an error state of their own.
constexpr int kErrno = KWO_MSG_SYSCODE_ERRNO;

// The length excludes the terminator, and a name of exactly KWO_PATH_MAX characters still passes.
// Joined names are tested with this so that an overlong one is refused instead of being cut to a
// different name.
bool fits(const std::string &s) { return s.size() <= KWO_PATH_MAX; }

// Adds a separator only where one is missing: "a" and "b" give "a/b", "/" and "b" give "/b". An
// empty dir acts as the root, so "" and "b" also give "/b".
std::string join(const std::string &dir, const char *name) {
  std::string r = dir;
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

// Trailing separators are dropped first, so "/a/b//" gives "b". The root keeps its one separator
// and therefore gives an empty name.
std::string last_component(const char *path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// A sys of 0 means that no system call failed, and the message then carries no system error text.
void file_msg(int code, const char *path, int sys, int action, KWO_MSG_ERRSTATE *err) {
  KWO_MessageFileSyscode2(code, KWO_MSG_NO_UNIT, path, sys ? kErrno : KWO_MSG_SYSCODE_NONE, sys, action, err);
}

// Access bits from the permission class that applies to the calling process;
// the superuser is judged by the owner bits.
int access_bits(const struct stat &sb) {
  int shift = 0;
  uid_t uid = geteuid();
  // The shift picks one permission class: 0 for owner, 3 for group, 6 for others. Mode 0640 for a
  // process matching only the group gives shift 3, and 0640 >> 3 & 7 is 4, which is read access
  // alone.
  if (uid != 0 && uid != sb.st_uid) shift = (getegid() == sb.st_gid) ? 3 : 6;
  int bits = (int)(sb.st_mode >> (6 - shift)) & 7;
  int acc = 0;
  if (bits & 4) acc |= KWO_FILEOP_ACC_READ;
  if (bits & 2) acc |= KWO_FILEOP_ACC_WRITE;
  if (bits & 1) acc |= KWO_FILEOP_ACC_EXEC;
  return acc;
}

void fill_stat(const struct stat &sb, KWO_FILEOP_STAT *st) {
  // Pipes, devices and sockets are neither kind and get 0, so a test that asks for a kind fails
  // for them.
  st->kind = S_ISREG(sb.st_mode) ? KWO_FILEOP_KIND_FILE : S_ISDIR(sb.st_mode) ? KWO_FILEOP_KIND_DIR : 0;
  // The set-id and sticky bits are dropped here; permission holds the nine access bits only.
  st->permission = (int)(sb.st_mode & 0777);
  st->access = access_bits(sb);
  st->size = (KWO_LONG64)sb.st_size;
  st->blksize = 4096;
  st->atime = (KWO_LONG64)sb.st_atime;
  st->ctime = (KWO_LONG64)sb.st_ctime;
  st->mtime = (KWO_LONG64)sb.st_mtime;
}

// Whether files can really be created in dir.
bool dir_writable(const char *dir) {
  std::string tmpl = join(dir, "KWOXXXXXX");
  if (!fits(tmpl)) return false;
  // mkstemp writes the name it chose over the X characters, so it needs the string's own
  // modifiable buffer, and the unlink below then removes the file really made.
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  close(fd);
  unlink(tmpl.c_str());
  return true;
}

// Moves path into the user's trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) with its information record, so that it can be
// restored; 0 or an errno. A trash on another file system is an error
// (EXDEV): nothing is deleted then.
int move_to_trash(const char *path) {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  // An empty XDG_DATA_HOME counts as unset.
  std::string base = (xdg && *xdg) ? std::string(xdg) : std::string(KWO_FileOpGetHomeDir()) + "/.local/share";
  std::string trash = base + "/Trash";
  KWO_MSG_ERRSTATE quiet;
  // KWO_FileOpMkdir makes missing parents and accepts a directory that is already there, so the
  // first use and later ones take the same path.
  if (!KWO_FileOpMkdir((trash + "/files").c_str(), 0700, MSG_SUPPRESS, &quiet) ||
      !KWO_FileOpMkdir((trash + "/info").c_str(), 0700, MSG_SUPPRESS, &quiet))
    return quiet.sys_code ? quiet.sys_code : EACCES;
  char full[KWO_PATH_BUFSIZE];
  std::snprintf(full, sizeof full, "%s", path);
  // The record must hold a full path, as a relative one would lose its meaning once the working
  // directory changes.
  KWO_FilePathFull(full, 0, nullptr);
  std::string url;
  for (const char *c = full; *c; c++) {
    unsigned char u = (unsigned char)*c;
    // The record stores the path percent-encoded: "/a b" becomes "/a%20b". The loop ends before
    // the terminating null, which strchr would otherwise find in its list.
    if (std::isalnum(u) || std::strchr("/-._~", u)) {
      url += (char)u;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      url += hex;
    }
  }
  char when[32];
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tmv);
  std::string text = "[Trash Info]\nPath=" + url + "\nDeletionDate=" + when + "\n";
  const std::string name = last_component(full);
  // Names are tried in the order "x", "x.1", "x.2" and so on up to "x.9999", so that equal names
  // from different directories can lie in the trash together.
  for (int i = 0; i < 10000; i++) {
    std::string cand = i ? name + "." + std::to_string(i) : name;
    std::string info = trash + "/info/" + cand + ".trashinfo";
    // O_EXCL makes the record file claim the name: two processes trashing the same name cannot
    // both create it, and the loser moves on to the next number. The record comes before the file
    // so that the claim stands when the rename happens.
    int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    std::string dest = trash + "/files/" + cand;
    struct stat sb;
    // rename would replace an existing file without asking, so the destination is tested first.
    // lstat also sees a dangling link there.
    if (!written || lstat(dest.c_str(), &sb) == 0) {
      unlink(info.c_str());
      if (!written) return EIO;
      continue;  // a stray entry without its record: try the next name
    }
    if (std::rename(path, dest.c_str()) == 0) return 0;
    // errno is saved before unlink, which may overwrite it. The record goes too, since it would
    // describe a file that was not moved.
    int e = errno;
    unlink(info.c_str());
    return e;
  }
  return EEXIST;
}

// st is filled only when the answer is true. Links are followed, so a dangling link counts as
// missing.
bool quiet_stat(const char *path, KWO_FILEOP_STAT *st) {
  KWO_MSG_ERRSTATE e;
  return KWO_FileOpStat(path, st, MSG_SUPPRESS, &e) != 0;
}

// ---- copying ----

struct CopyCtx {
  // Holds the caller's KWO_FILEOP_CP_ bits and, for a move, the internal bit 0x10000.
  int options;
  int action;
  KWO_MSG_ERRSTATE *err;
};

// Two names are the same file when device and inode both agree, which also catches hard links and
// symbolic links to one target. If either name cannot be read the answer is false.
bool same_node(const char *a, const char *b) {
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Returns 0 so that a caller can report and fail in one return statement.
int cp_fail(int code, const char *src, const char *dst, int sys, const CopyCtx &c) {
  KWO_MessageSyscode2(code, kErrno, sys, c.action, c.err, src, dst);
  return 0;
}

// Copies the data, permission bits and modification time of a regular file.
// A named pipe gives what its writers send until the last one closes it; the
// waits for them poll, so that an interrupt ends the copy (a blocking open
// or read could not be stopped).
int copy_file_data(const char *src, const char *dst, const CopyCtx &c) {
  struct stat pre;
  // The type must be known before the open, because opening a pipe for reading without O_NONBLOCK
  // waits there until a writer appears.
  const bool fifo = stat(src, &pre) == 0 && S_ISFIFO(pre.st_mode);
  int in = open(src, O_RDONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
  if (in < 0) return cp_fail(KWO_M_FILE_CNTCPY, src, dst, errno, c);
  struct stat sb;
  // Mode and times are taken from the open descriptor, so they belong to the file whose data is
  // read even if the name is replaced meanwhile.
  if (fstat(in, &sb) != 0) {
    int e = errno;
    close(in);
    return cp_fail(KWO_M_FILE_CNTCPY, src, dst, e, c);
  }
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  // O_EXCL makes the open fail with EEXIST if a file has appeared at dst since the caller looked.
  if (!(c.options & KWO_FILEOP_CP_OVERWRITE)) flags |= O_EXCL;
  int out = open(dst, flags, (mode_t)(sb.st_mode & 0777));
  if (out < 0) {
    int e = errno;
    close(in);
    return cp_fail(KWO_M_FILE_CNTCPY, src, dst, e, c);
  }
  // One buffer serves a whole recursive copy, as each file is finished before the next begins;
  // being static, it keeps 64 KiB off the stack.
  static char buf[65536];
  int e = 0;
  int chunks = 0;
  bool stopped = false;
  for (;;) {
    // (No events until a writer has sent data or has come and gone; the
    // stream layer's wait ends on an interrupt.)
    if (fifo && kwo_sfile::wait_fd(in, POLLIN, -1) < 0) {
      if (errno == EINTR) stopped = true;
      else e = errno;
      break;
    }
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      // A pipe can report data that is gone by the time of the read; EAGAIN then leads back to the
      // wait and not to an error.
      if (errno == EINTR || (fifo && errno == EAGAIN)) continue;
      e = errno;
      break;
    }
    if (n == 0) break;
    // write may take less than asked. With n at 65536 and 4096 bytes accepted, off becomes 4096
    // and the next call offers the other 61440.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, (size_t)(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        e = errno;
        break;
      }
      off += w;
    }
    // The break on a write error leaves only the inner loop, so the error is tested again here to
    // end the copy.
    if (e) break;
    // The interrupt test runs once in 34 chunks, which for full reads is every 34 * 65536 =
    // 2228224 bytes.
    if (++chunks % 34 == 0 && KWO_BailOut(0)) {
      stopped = true;
      break;
    }
  }
  // Both descriptors are closed before the message, as an action that jumps away would skip
  // anything after it.
  if (stopped) {
    close(in);
    close(out);
    KWO_Message(KWO_M_FILE_USROPABORT, c.action);
    return 0;
  }
  close(in);
  if (!e) {
    // The mode given to open was reduced by the umask, and an overwritten file kept its old one;
    // fchmod sets the exact bits. The times come after the last write, which would otherwise set a
    // new modification time.
    fchmod(out, (mode_t)(sb.st_mode & 0777));
    struct timespec t[2] = {sb.st_atim, sb.st_mtim};
    futimens(out, t);
  }
  // Some file systems report a failed write only at close, so its result counts too; an earlier
  // error keeps precedence.
  if (close(out) != 0 && !e) e = errno;
  if (e) return cp_fail(KWO_M_FILE_CNTCPY, src, dst, e, c);
  return 1;
}

int copy_one(const char *src, const char *dst_in, const CopyCtx &c0);

// In a recursive copy a symbolic link (named as a source or met inside a
// tree) is copied as a link with the same target text: following it would
// copy whatever it points to, possibly the tree itself or its parent, and a
// dangling link could not be copied at all. Without RECURSIVE a named link is
// followed and its file copied. dst_in may be an existing directory to copy
// into.
int copy_link(const char *src, const char *dst_in, const CopyCtx &c) {
  std::string dst(dst_in);
  struct stat dirs;
  if (stat(dst.c_str(), &dirs) == 0 && S_ISDIR(dirs.st_mode)) {
    // The test above follows links, so a link to a directory is also a place to copy into; the new
    // link gets the source's own name there.
    dst = join(dst, last_component(src).c_str());
    if (!fits(dst)) return cp_fail(KWO_M_FILE_CNTCPY, src, dst.c_str(), ENAMETOOLONG, c);
  } else if (c.options & KWO_FILEOP_CP_REQUIRE_DIRECTORY) {
    file_msg(KWO_M_FILE_CP_REQDIRDST, dst.c_str(), 0, c.action, c.err);
    return 0;
  }
  std::string target(PATH_MAX, '\0');
  ssize_t n = readlink(src, &target[0], target.size());
  if (n < 0) return cp_fail(KWO_M_FILE_CNTCPY, src, dst.c_str(), errno, c);
  // readlink cuts a long target without saying so. A completely filled buffer may hold a cut one
  // and is refused.
  if ((size_t)n >= target.size()) return cp_fail(KWO_M_FILE_CNTCPY, src, dst.c_str(), ENAMETOOLONG, c);
  target.resize((size_t)n);
  struct stat ss, ds;
  // lstat looks at the destination name itself, so an existing link is replaced as a link and its
  // target stays untouched.
  if (lstat(dst.c_str(), &ds) == 0) {
    if (lstat(src, &ss) == 0 && ss.st_dev == ds.st_dev && ss.st_ino == ds.st_ino) {
      if (c.options & KWO_FILEOP_CP_ALLOW_SAME) return 1;
      file_msg(KWO_M_FILE_CP_SAMEFILE, src, 0, c.action, c.err);
      return 0;
    }
    if (S_ISDIR(ds.st_mode)) {
      file_msg(KWO_M_FILE_CP_CNTCREDIR, dst.c_str(), 0, c.action, c.err);
      return 0;
    }
    if (!(c.options & KWO_FILEOP_CP_OVERWRITE)) {
      file_msg(KWO_M_FILE_CP_DSTEXISTS, dst.c_str(), 0, c.action, c.err);
      return 0;
    }
    // symlink does not replace an existing name, so the old entry has to go first.
    if (unlink(dst.c_str()) != 0) return cp_fail(KWO_M_FILE_CNTCPY, src, dst.c_str(), errno, c);
  }
  // The target text is kept as it stands; a relative target is therefore resolved from the new
  // link's directory.
  if (symlink(target.c_str(), dst.c_str()) != 0) return cp_fail(KWO_M_FILE_CNTCPY, src, dst.c_str(), errno, c);
  if (c.options & KWO_FILEOP_CP_VERBOSE)
    KWO_Message(KWO_M_FILE_CP_VERBOSEFILE, MSG_INFO, src, dst.c_str(), (long long)target.size());
  return 1;
}

// Whether the real path of dst lies inside the tree of src.
bool inside_tree(const char *src, const std::string &dst) {
  char rs[PATH_MAX], rd[PATH_MAX];
  if (!realpath(src, rs)) return false;
  std::string parent = dst;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  size_t s = parent.rfind('/');
  // dst may not exist yet and could not be resolved, so its parent is: "x" gives ".", "/x" gives
  // "/", "a/b/c" gives "a/b".
  parent = s == std::string::npos ? "." : (s == 0 ? "/" : parent.substr(0, s));
  if (!realpath(parent.c_str(), rd)) return false;
  std::string a(rs), b(rd);
  // Everything lies below the root. It needs its own case because the comparison below would look
  // for "//".
  if (a == "/") return true;
  // The added separator keeps siblings apart: with "/a/b" as the source tree, "/a/b/c" is inside
  // and "/a/bc" is not.
  return b == a || b.compare(0, a.size() + 1, a + "/") == 0;
}

int copy_tree(const char *src, std::string dst, const KWO_FILEOP_STAT &sst, bool create, const CopyCtx &c) {
  // A tree copied into itself would never end.
  if (inside_tree(src, dst)) return cp_fail(KWO_M_FILE_CNTCPY, src, dst.c_str(), EINVAL, c);
  if (create) {
    KWO_FILEOP_STAT dst_st;
    if (quiet_stat(dst.c_str(), &dst_st)) {
      if (dst_st.kind != KWO_FILEOP_KIND_DIR) {
        file_msg(KWO_M_FILE_CP_REQDIRDST, dst.c_str(), 0, c.action, c.err);
        return 0;
      }
      dst = join(dst, last_component(src).c_str());
      if (!fits(dst)) return cp_fail(KWO_M_FILE_CNTCPY, src, dst.c_str(), ENAMETOOLONG, c);
    }
    if (!KWO_FileOpMkdir(dst.c_str(), 0777, c.action, c.err)) return 0;
    // The owner bits are forced on while the directory is being filled, since a read-only source
    // would give a copy that takes no entries. A source of 0555 is filled as 0755 and gets 0555
    // back at the end.
    if (!KWO_FileOpChmod(dst.c_str(), sst.permission | 0700, MSG_SUPPRESS, c.err)) {
      // The cleanup has its own error state, so c.err still holds the chmod failure when it is
      // thrown below.
      KWO_MSG_ERRSTATE quiet;
      KWO_FileOpDelete(KWO_FILEOP_DEL_ALLOW_NONEXISTENT, dst.c_str(), MSG_SUPPRESS, &quiet);
      KWO_MessageThrowErrstate(c.action, c.err ? c.err : KWO_MessageGlobalErrstate());
      return 0;
    }
    if (c.options & KWO_FILEOP_CP_VERBOSE) KWO_Message(KWO_M_FILE_CP_VERBOSEDIR, MSG_INFO, src, dst.c_str());
  }
  KWO_DIR_STATE *d = KWO_DirOpen(src);
  if (!d) {
    file_msg(KWO_M_FILE_CNTOPNDIR, src, errno, c.action, c.err);
    return 0;
  }
  // Closes the directory on each return below, including those from inside the loop.
  struct Closer {
    KWO_DIR_STATE *d;
    ~Closer() { KWO_DirClose(d); }
  } closer{d};
  while (const char *name = KWO_DirRead(d)) {
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    std::string from = join(src, name);
    if (!fits(from)) return cp_fail(KWO_M_FILE_CNTCPY, from.c_str(), dst.c_str(), ENAMETOOLONG, c);
    // dst exists as a directory by now, so copy_one appends the entry's name itself. The first
    // entry that fails ends the whole copy.
    if (!copy_one(from.c_str(), dst.c_str(), c)) return 0;
  }
  // A directory that was merged into keeps its own permissions. If a new one cannot get its final
  // bits, the tree just copied is removed again.
  if (create && !KWO_FileOpChmod(dst.c_str(), sst.permission, MSG_SUPPRESS, c.err)) {
    KWO_MSG_ERRSTATE quiet;
    KWO_FileOpDelete(KWO_FILEOP_DEL_RECURSIVE | KWO_FILEOP_DEL_ALLOW_NONEXISTENT, dst.c_str(), MSG_SUPPRESS, &quiet);
    KWO_MessageThrowErrstate(c.action, c.err ? c.err : KWO_MessageGlobalErrstate());
    return 0;
  }
  return 1;
}

// One source onto a destination that may be an existing directory.
int copy_one(const char *src, const char *dst_in, const CopyCtx &c0) {
  // The options are copied because REQUIRE_DIRECTORY is cleared below for this source only;
  // copy_tree passes the same context again for its next entry.
  CopyCtx c = c0;
  const bool move = (c.options & 0x10000) != 0;
  struct stat lsb;
  // A move skips this branch, as rename carries a link over as a link.
  if (!move && (c.options & KWO_FILEOP_CP_RECURSIVE) && lstat(src, &lsb) == 0 && S_ISLNK(lsb.st_mode))
    return copy_link(src, dst_in, c);
  KWO_FILEOP_STAT sst;
  if (!KWO_FileOpStat(src, &sst, c.action, c.err)) return 0;
  std::string dst(dst_in);
  KWO_FILEOP_STAT dst_st;
  bool exists = quiet_stat(dst.c_str(), &dst_st);
  bool create = false;
  if (exists) {
    int round = 0;
    // At most two rounds. For source "x/f" and directory "d", the first round turns the
    // destination into "d/f"; if that is missing it will be created, and if it exists the second
    // round applies the same-file, overwrite and directory tests to it.
    for (;;) {
      if (dst == src || same_node(src, dst.c_str())) {
        if (c.options & KWO_FILEOP_CP_ALLOW_SAME) return 1;
        file_msg(KWO_M_FILE_CP_SAMEFILE, src, 0, c.action, c.err);
        return 0;
      }
      if (dst_st.kind != KWO_FILEOP_KIND_DIR) {
        if (c.options & KWO_FILEOP_CP_REQUIRE_DIRECTORY) {
          file_msg(KWO_M_FILE_CP_REQDIRDST, dst.c_str(), 0, c.action, c.err);
          return 0;
        }
        if (!(c.options & KWO_FILEOP_CP_OVERWRITE)) {
          file_msg(KWO_M_FILE_CP_DSTEXISTS, dst.c_str(), 0, c.action, c.err);
          return 0;
        }
        break;
      }
      if (round == 0) {
        dst = join(dst, last_component(src).c_str());
        if (!fits(dst)) return cp_fail(move ? KWO_M_FILE_CNTMOVE : KWO_M_FILE_CNTCPY, src, dst.c_str(), ENAMETOOLONG, c);
        // The requirement was met by the directory just entered; left on, it would reject an
        // existing file of the same name inside.
        c.options &= ~KWO_FILEOP_CP_REQUIRE_DIRECTORY;
        round = 1;
        if (quiet_stat(dst.c_str(), &dst_st)) continue;
        exists = false;
        create = true;
        break;
      }
      if (!(c.options & KWO_FILEOP_CP_RECURSIVE) || sst.kind != KWO_FILEOP_KIND_DIR) {
        file_msg(KWO_M_FILE_CP_CNTCREDIR, dst.c_str(), 0, c.action, c.err);
        return 0;
      }
      break;  // merge into the existing directory
    }
  } else {
    if (c.options & KWO_FILEOP_CP_REQUIRE_DIRECTORY) {
      file_msg(KWO_M_FILE_CP_REQDIRDST, dst.c_str(), 0, c.action, c.err);
      return 0;
    }
    create = true;
  }
  if (move) {
    if (std::rename(src, dst.c_str()) != 0) {
      int e = errno;
      // rename cannot cross file systems. A regular file is then copied and its source unlinked,
      // only after the copy has reported success; a directory is refused with the EXDEV error.
      if (e == EXDEV && sst.kind == KWO_FILEOP_KIND_FILE) {
        if (!copy_file_data(src, dst.c_str(), c)) return 0;
        if (unlink(src) != 0) return cp_fail(KWO_M_FILE_CNTMOVE, src, dst.c_str(), errno, c);
      } else {
        return cp_fail(KWO_M_FILE_CNTMOVE, src, dst.c_str(), e, c);
      }
    }
    if (c.options & KWO_FILEOP_CP_VERBOSE) KWO_Message(KWO_M_FILE_CP_VERBOSEMOVE, MSG_INFO, src, dst.c_str());
    return 1;
  }
  if (sst.kind == KWO_FILEOP_KIND_DIR) {
    if (!(c.options & KWO_FILEOP_CP_RECURSIVE)) {
      file_msg(KWO_M_FILE_CP_SRCDIR, src, 0, c.action, c.err);
      return 0;
    }
    return copy_tree(src, dst, sst, create, c);
  }
  if (!copy_file_data(src, dst.c_str(), c)) return 0;
  if (c.options & KWO_FILEOP_CP_VERBOSE)
    KWO_Message(KWO_M_FILE_CP_VERBOSEFILE, MSG_INFO, src, dst.c_str(), (long long)sst.size);
  return 1;
}

}  // namespace

extern "C" {

int KWO_FileOpStat(const char *path, KWO_FILEOP_STAT *st, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!path) path = "";
  struct stat sb;
  if (stat(path, &sb) != 0) {
    int e = errno;
    std::string p(path);
    bool ok = false;
    // stat rejects a regular file written with a trailing separator, so "f.txt/" is tried again as
    // "f.txt". The message still shows the path as given.
    if (p.size() > 1 && p.back() == '/') {
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      ok = stat(p.c_str(), &sb) == 0;
      if (!ok) e = errno;
    }
    if (!ok) {
      file_msg(KWO_M_FILE_CNTGETSTAT, path, e, action, errstate);
      return 0;
    }
  }
  fill_stat(sb, st);
  return 1;
}

// Every bit of a nonzero mask must be present, while a zero mask asks nothing. Permission 0644
// passes perm_mask 0600 and fails 0111. Links are followed, and a failed test answers 0 without a
// message.
int KWO_FileOpTest(const char *path, int kind_mask, int perm_mask, int access_mask, int zero_length, int unused,
                   int root_allowed, int *perm_out, int action) {
  (void)unused;
  (void)action;
  KWO_FILEOP_STAT st;
  if (!quiet_stat(path, &st)) {
    if (zero_length || !root_allowed || !KWO_FilePathIsRoot(path)) return 0;
    // A root that cannot be read is given a made-up record that grants all access, but it does not
    // pass as zero length.
    std::memset(&st, 0, sizeof st);
    st.kind = KWO_FILEOP_KIND_DIR;
    st.access = 7;
    st.permission = 0777;
  } else if (st.kind == KWO_FILEOP_KIND_DIR && (access_mask & KWO_FILEOP_ACC_WRITE)) {
    // The bits may say writable where files cannot be made (read-only mounts).
    if (dir_writable(path))
      st.access |= KWO_FILEOP_ACC_WRITE;
    else
      st.access &= ~KWO_FILEOP_ACC_WRITE;
  }
  if (perm_out) *perm_out = st.permission;
  if (kind_mask && (st.kind & kind_mask) != kind_mask) return 0;
  if (perm_mask && (st.permission & perm_mask) != perm_mask) return 0;
  if (access_mask && (st.access & access_mask) != access_mask) return 0;
  if (zero_length) return st.size == 0;
  return 1;
}

int KWO_FileOpExists(const char *path) { return KWO_FileOpTest(path, 0, 0, 0, 0, 0, 0, nullptr, MSG_SUPPRESS); }

// Asking for write access makes KWO_FileOpTest create and remove a probe file in the directory.
int KWO_FileOpIsWritableDir(const char *path) {
  return KWO_FileOpTest(path, KWO_FILEOP_KIND_DIR, 0, KWO_FILEOP_ACC_READ | KWO_FILEOP_ACC_WRITE, 0, 0, 0, nullptr,
                        MSG_SUPPRESS);
}

int KWO_FileOpChmod(const char *path, int perm, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!path) path = "";
  // Unlike the permission field of a status record, this mask lets the set-id and sticky bits
  // through.
  if (chmod(path, (mode_t)(perm & 07777)) != 0) {
    char fname[KWO_MSG_FILENAME_BUFLEN];
    KWO_MessageFileName(KWO_M_FILE_CNTSETMODE, KWO_MSG_NO_UNIT, path, fname);
    KWO_MessageSyscode2(KWO_M_FILE_CNTSETMODE, kErrno, errno, action, errstate, perm, fname);
    return 0;
  }
  return 1;
}

int KWO_FileOpMkdir(const char *path, int perm, int action, KWO_MSG_ERRSTATE *errstate) {
  (void)perm;
  if (!path || !*path) {
    KWO_MessageSyscode2(KWO_M_FILE_CNTMKDIR, kErrno, ENOENT, action, errstate, path ? path : "");
    return 0;
  }
  if (mkdir(path, 0777) == 0) return 1;
  int e = errno;
  // Missing parents are made by recursion. For "/a/b/c" with only "/a" present, the call for
  // "/a/b" comes first and then mkdir is tried again for the full path.
  if (e == ENOENT) {
    // Make the parent first: cut at the last run of separators after a name.
    std::string p(path);
    // Trailing separators are skipped before the cut: in "a/b//" end is 3 and the cut falls at 1,
    // giving the parent "a".
    size_t end = p.size();
    while (end > 0 && p[end - 1] == '/') end--;
    size_t cut = p.rfind('/', end ? end - 1 : 0);
    if (cut != std::string::npos && end > 0) {
      while (cut > 0 && p[cut - 1] == '/') cut--;
      if (cut > 0) {
        std::string parent = p.substr(0, cut);
        // The inner call has already reported its failure, so no second message is sent.
        if (!KWO_FileOpMkdir(parent.c_str(), perm, action, errstate)) return 0;
        if (mkdir(path, 0777) == 0) return 1;
        e = errno;
      }
    }
  }
  // A directory that already exists is success, also when another process made it in the meantime;
  // any other file of that name is an error.
  if (e == EEXIST) {
    struct stat sb;
    if (stat(path, &sb) == 0 && S_ISDIR(sb.st_mode)) return 1;
  }
  KWO_MessageSyscode2(KWO_M_FILE_CNTMKDIR, kErrno, e, action, errstate, path);
  return 0;
}

int KWO_FileOpRemove(const char *path, int is_dir, int recycle, int allow_nonexistent, int verbose, int action,
                     KWO_MSG_ERRSTATE *errstate) {
  if (!path) path = "";
  int rc, e = 0;
  if (recycle) {
    struct stat sb;
    // lstat comes first so that a missing path gives ENOENT before trash directories are made for
    // it.
    e = lstat(path, &sb) == 0 ? move_to_trash(path) : errno;
    rc = e ? -1 : 0;
  } else {
    rc = is_dir ? rmdir(path) : unlink(path);
    if (rc != 0) e = errno;
  }
  if (rc != 0) {
    if (allow_nonexistent && e == ENOENT) return 1;
    // POSIX lets rmdir report a directory with entries as either code; the message uses one of
    // them.
    if (is_dir && e == EEXIST) e = ENOTEMPTY;
    file_msg(KWO_M_FILE_CNTDELETE, path, e, action, errstate);
    return 0;
  }
  if (verbose) KWO_Message(is_dir ? KWO_M_FILE_RM_VERBOSEDIR : KWO_M_FILE_RM_VERBOSEFILE, MSG_INFO, path);
  return 1;
}

// Empties dir but leaves it in place for the caller to remove. It stops at the first entry that
// cannot be removed.
int KWO_FileOpRemoveTree(const char *dir, int recycle, int verbose, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!dir) dir = "";
  KWO_DIR_STATE *d = KWO_DirOpen(dir);
  if (!d) {
    file_msg(KWO_M_FILE_CNTOPNDIR, dir, errno, action, errstate);
    return 0;
  }
  while (const char *name = KWO_DirRead(d)) {
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    std::string p = join(dir, name);
    if (!fits(p)) {
      KWO_DirClose(d);
      file_msg(KWO_M_FILE_CNTDELETE, p.c_str(), ENAMETOOLONG, action, errstate);
      return 0;
    }
    struct stat sb;
    // lstat: a symbolic link is removed as a link, its target is left alone.
    bool is_dir = lstat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    if (is_dir) {
      // Closed before the recursion, so that a deep tree does not hold one open descriptor per
      // level.
      KWO_DirClose(d);
      if (!KWO_FileOpRemoveTree(p.c_str(), recycle, verbose, action, errstate)) return 0;
      if (!KWO_FileOpRemove(p.c_str(), 1, recycle, 0, verbose, action, errstate)) return 0;
      // The listing changed: start it again.
      d = KWO_DirOpen(dir);
      if (!d) {
        file_msg(KWO_M_FILE_CNTOPNDIR, dir, errno, action, errstate);
        return 0;
      }
      continue;
    }
    if (!KWO_FileOpRemove(p.c_str(), 0, recycle, 0, verbose, action, errstate)) {
      KWO_DirClose(d);
      return 0;
    }
  }
  KWO_DirClose(d);
  return 1;
}

int KWO_FileOpDelete(int options, const char *path, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!path) path = "";
  int is_dir = 0;
  if (!(options & KWO_FILEOP_DEL_NOTEST)) {
    struct stat sb;
    // With NOTEST is_dir stays 0: the path is treated as a file and RECURSIVE has no effect. lstat
    // makes a link to a directory count as a file, so its target is not emptied.
    is_dir = lstat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
  }
  const int recycle = (options & KWO_FILEOP_DEL_RECYCLE) != 0;
  const int verbose = (options & KWO_FILEOP_DEL_VERBOSE) != 0;
  if ((options & KWO_FILEOP_DEL_RECURSIVE) && is_dir &&
      !KWO_FileOpRemoveTree(path, recycle, verbose, action, errstate))
    return 0;
  return KWO_FileOpRemove(path, is_dir, recycle, (options & KWO_FILEOP_DEL_ALLOW_NONEXISTENT) != 0, verbose,
                          action, errstate);
}

int KWO_FileOpCopyMove(int op, int options, const char *src, const char *dst, int action,
                       KWO_MSG_ERRSTATE *errstate) {
  switch (op) {
    case KWO_FILEOP_COPY:
      break;
    case KWO_FILEOP_MOVE:
      options &= ~0x1F0;
      break;
    default:
      KWO_MessageSyscode2(KWO_M_INTERR, KWO_MSG_SYSCODE_NONE, 0, action, errstate,
                          "unsupported file operation in KWO_FileOpCopyMove");
      return 0;
  }
  // Drops a 0x10000 that a caller might pass; the internal move bit can then come only from the
  // operation code.
  options &= 0x1FF;
  if (!src || !*src || !dst || !*dst) {
    KWO_MessageSyscode2(KWO_M_FILE_NULLNAME, KWO_MSG_SYSCODE_NONE, 0, action, errstate);
    return 0;
  }
  if (op == KWO_FILEOP_MOVE) options |= 0x10000;  // internal: move
  CopyCtx c{options, action, errstate};
  return copy_one(src, dst, c);
}

int KWO_FileOpSame(const char *name1, const char *name2, int expand, int action) {
  if (!name1 || !name2) return 0;
  char a[KWO_PATH_BUFSIZE], b[KWO_PATH_BUFSIZE];
  std::snprintf(a, sizeof a, "%s", name1);
  std::snprintf(b, sizeof b, "%s", name2);
  if (expand) {
    KWO_FilePathExpand(a, action);
    KWO_FilePathExpand(b, action);
  }
  // Equal text is enough, even if no such file exists; otherwise both names must lead to one
  // existing file.
  if (!std::strcmp(a, b)) return 1;
  return same_node(a, b) ? 1 : 0;
}

}  // extern "C"
