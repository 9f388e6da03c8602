// The working directory, the module directory, scratch files that capture
// the output of child processes, line counting and copying data between
// streams.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"

namespace {

constexpr KWO_MEMINT kChunk = 32768;

char g_last_wd[KWO_PATH_BUFSIZE];

void copy_cut(char *out, const char *s) {
  size_t n = std::strlen(s);
  if (n > KWO_PATH_MAX) n = KWO_PATH_MAX;
  std::memcpy(out, s, n);
  out[n] = '\0';
}

bool is_eof(const KWO_MSG_ERRSTATE &e) { return e.code == KWO_M_FILE_EOF; }

// Passes a recorded stream error on with the caller's action and record.
void pass_on(const KWO_MSG_ERRSTATE &e, int action, KWO_MSG_ERRSTATE *err) {
  KWO_MSG_ERRSTATE *dst = err ? err : KWO_MessageGlobalErrstate();
  if (dst != &e) *dst = e;
  KWO_MessageThrowErrstate(action, dst);
}

void user_abort(int action, KWO_MSG_ERRSTATE *err) {
  KWO_MessageSyscode2(KWO_M_FILE_USROPABORT, KWO_MSG_SYSCODE_NONE, 0, action, err);
}

struct Closer {
  KWO_SFILE *s;
  ~Closer() {
    if (s) {
      KWO_MSG_ERRSTATE q;
      KWO_SFileClose(s, 1, nullptr, MSG_SUPPRESS, &q);
    }
  }
};

// Reads the lines of s (each cut at limit bytes when limit > 0) and hands
// them to fn; the number of lines, or -1 on a read error.
template <class Fn>
KWO_MEMINT each_line(KWO_SFILE *s, KWO_MEMINT limit, Fn fn) {
  KWO_MSG_ERRSTATE e;
  KWO_MEMINT n = 0;
  KWO_IOBUF grow{};
  std::vector<char> fixed(limit > 0 ? (size_t)limit + 1 : 1);
  for (;;) {
    e.code = 0;
    KWO_MEMINT len = limit > 0 ? KWO_SFileReadLine(fixed.data(), limit + 1, nullptr, 0, s, MSG_SUPPRESS, &e)
                               : KWO_SFileReadLine(nullptr, 0, &grow, 0, s, MSG_SUPPRESS, &e);
    if (len < 0) break;
    fn(limit > 0 ? fixed.data() : grow.start, len);
    n++;
  }
  if (grow.start) KWO_MemFree(grow.start);
  return n;
}

}  // namespace

extern "C" {

int KWO_FileOpCountLines(const char *path, int compressed, KWO_LONG64 *count, int action,
                         KWO_MSG_ERRSTATE *errstate) {
  if (count) *count = 0;
  KWO_SFILE *s = KWO_SFileOpen(KWO_MSG_NO_UNIT, path, KWO_FA_READ, compressed ? KWO_UF_COMPRESS : 0, 0, 1,
                               nullptr, action, errstate);
  if (!s) return 0;
  Closer closer{s};
  std::vector<char> buf((size_t)kChunk);
  KWO_LONG64 lines = 0;
  bool pending = false, after_cr = false;
  for (int chunk = 1;; chunk++) {
    if (chunk % 252 == 0 && KWO_BailOut(0)) {
      user_abort(action, errstate);
      return 0;
    }
    KWO_MSG_ERRSTATE e;
    e.code = 0;
    KWO_MEMINT got = KWO_SFileRead(buf.data(), 1, kChunk, s, MSG_SUPPRESS, &e);
    for (KWO_MEMINT i = 0; i < got; i++) {
      char c = buf[(size_t)i];
      if (after_cr) {
        after_cr = false;
        if (c == '\n') continue;
      }
      if (c == '\r') {
        lines++;
        after_cr = true;
        pending = false;
      } else if (c == '\n') {
        lines++;
        pending = false;
      } else {
        pending = true;
      }
    }
    if (got < kChunk) {
      if (e.code && !is_eof(e)) {
        pass_on(e, action, errstate);
        return 0;
      }
      break;
    }
  }
  if (pending) lines++;
  if (count) *count = lines;
  return 1;
}

int KWO_FileOpCopyBytes(KWO_SFILE *in, KWO_SFILE *out, KWO_LONG64 count, KWO_LONG64 *transferred, int action,
                        KWO_MSG_ERRSTATE *errstate) {
  KWO_LONG64 done = 0;
  if (transferred) *transferred = 0;
  std::vector<char> buf((size_t)kChunk);
  int ok = 1;
  for (int chunk = 1; count < 0 || done < count; chunk++) {
    if (chunk % 34 == 0 && KWO_BailOut(0)) {
      user_abort(action, errstate);
      ok = 0;
      break;
    }
    KWO_MEMINT want = kChunk;
    if (count >= 0 && count - done < want) want = (KWO_MEMINT)(count - done);
    KWO_MSG_ERRSTATE e;
    e.code = 0;
    KWO_MEMINT got = KWO_SFileRead(buf.data(), 1, want, in, MSG_SUPPRESS, &e);
    if (got > 0 && out) {
      KWO_MSG_ERRSTATE we;
      we.code = 0;
      KWO_MEMINT put = KWO_SFileWrite(buf.data(), 1, got, out, MSG_SUPPRESS, &we);
      if (put < got) {
        done += put > 0 ? put : 0;
        pass_on(we, action, errstate);
        ok = 0;
        break;
      }
    }
    done += got;
    if (got < want) {
      if (is_eof(e) && count < 0) break;
      if (!e.code) {
        // A short read without a recorded error: treat as the end.
        if (count < 0) break;
        KWO_SFileMessage(KWO_M_FILE_EOF, MSG_SUPPRESS, &e, in);
      }
      pass_on(e, action, errstate);
      ok = 0;
      break;
    }
  }
  if (transferred) *transferred = done;
  return ok;
}

int KWO_FileOpCopyLines(KWO_SFILE *in, KWO_SFILE *out, KWO_LONG64 count, KWO_LONG64 *lines, int action,
                        KWO_MSG_ERRSTATE *errstate) {
  KWO_LONG64 done = 0;
  if (lines) *lines = 0;
  KWO_IOBUF grow{};
  struct Free {
    KWO_IOBUF &b;
    ~Free() {
      if (b.start) KWO_MemFree(b.start);
    }
  } free_buf{grow};
  int ok = 1;
  while (count < 0 || done < count) {
    if ((done + 1) % 252 == 0 && KWO_BailOut(0)) {
      user_abort(action, errstate);
      ok = 0;
      break;
    }
    KWO_MSG_ERRSTATE e;
    e.code = 0;
    KWO_MEMINT len = KWO_SFileReadLine(nullptr, 0, &grow, 0, in, MSG_SUPPRESS, &e);
    if (len < 0) {
      if (e.code) {
        pass_on(e, action, errstate);
        ok = 0;
      } else if (count >= 0) {
        KWO_SFileMessage(KWO_M_FILE_EOF, action, errstate, in);
        ok = 0;
      }
      break;
    }
    if (out) {
      // Records on this platform end in a line feed.
      grow.start[len] = '\n';
      KWO_MSG_ERRSTATE we;
      we.code = 0;
      if (KWO_SFileWrite(grow.start, 1, len + 1, out, MSG_SUPPRESS, &we) < len + 1) {
        if (!we.code) KWO_SFileMessage(KWO_M_FILE_WRITERR, MSG_SUPPRESS, &we, out);
        pass_on(we, action, errstate);
        ok = 0;
        break;
      }
    }
    done++;
  }
  if (lines) *lines = done;
  return ok;
}

KWO_SFILE *KWO_FileOpTempCapture(const char *prefix) {
  char dir[KWO_PATH_BUFSIZE];
  KWO_FilePathGetTmpDir(dir);
  std::string name = std::string(dir) + (prefix ? prefix : "kwo_tmp_") + "XXXXXX";
  if (name.size() > KWO_PATH_MAX) return nullptr;
  int fd = mkstemp(name.data());
  if (fd >= 0) close(fd);
  KWO_MSG_ERRSTATE e;
  return KWO_SFileOpen(KWO_MSG_NO_UNIT, name.c_str(), KWO_FA_READ | KWO_FA_WRITE | KWO_FA_NEW, KWO_UF_DELETE, 0, 0,
                       nullptr, MSG_SUPPRESS, &e);
}

KWO_MEMINT KWO_FileOpEchoCapture(KWO_SFILE *s) {
  if (!s) return 0;
  Closer closer{s};
  KWO_MSG_ERRSTATE e;
  KWO_SFileSeek(s, 0, SEEK_SET, MSG_SUPPRESS, &e);
  KWO_MEMINT n = each_line(s, 1024, [](const char *, KWO_MEMINT) {});
  KWO_SFileSeek(s, 0, SEEK_SET, MSG_SUPPRESS, &e);
  each_line(s, 1024, [](const char *line, KWO_MEMINT) { KWO_ToutPrintf(KWO_TOUT_F_NLPOST, "%s", line); });
  return n;
}

KWO_MEMINT KWO_FileOpReadCapture(KWO_SFILE *s, KWO_VARIABLE *result) {
  if (!s) return 0;
  Closer closer{s};
  KWO_MSG_ERRSTATE e;
  KWO_SFileSeek(s, 0, SEEK_SET, MSG_SUPPRESS, &e);
  KWO_MEMINT n = each_line(s, 0, [](const char *, KWO_MEMINT) {});
  KWO_VARIABLE *res = nullptr;
  if (n == 0) {
    res = KWO_StrToSTRING("");
  } else {
    auto *data = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, n, 1, &res));
    KWO_SFileSeek(s, 0, SEEK_SET, MSG_SUPPRESS, &e);
    KWO_MEMINT i = 0;
    each_line(s, 0, [&](const char *line, KWO_MEMINT) {
      if (i < n) KWO_StrStore(&data[i++], line);
    });
  }
  if (result) {
    KWO_VarCopy(res, result);
  } else {
    KWO_Deltmp(res);
  }
  return n;
}

char *KWO_FileOpGetModuleDir(char *out) {
  Dl_info info;
  char full[PATH_MAX];
  std::string name;
  if (dladdr(reinterpret_cast<void *>(&KWO_FileOpGetModuleDir), &info) && info.dli_fname) {
    name = realpath(info.dli_fname, full) ? full : info.dli_fname;
  }
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    if (!KWO_FileOpGetWorkingDir(out, MSG_SUPPRESS)) return out;
    size_t n = std::strlen(out);
    if ((n == 0 || out[n - 1] != '/') && n < KWO_PATH_MAX) {
      out[n] = '/';
      out[n + 1] = '\0';
    }
    return out;
  }
  copy_cut(out, name.substr(0, slash + 1).c_str());
  return out;
}

int KWO_FileOpGetWorkingDir(char *out, int action) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) && std::strlen(buf) <= KWO_PATH_MAX) {
    copy_cut(out, buf);
    copy_cut(g_last_wd, buf);
    return 1;
  }
  int e = errno ? errno : ENAMETOOLONG;
  if ((action & KWO_MSG_ACTION_MASK) == MSG_SUPPRESS) {
    copy_cut(out, g_last_wd);
    return 0;
  }
  copy_cut(out, "<Unknown>");
  KWO_MessageErrno(KWO_M_CNTGETWD, e, action);
  return 0;
}

int KWO_FileOpSetWorkingDirNotify(const char *dir, char *out, int action, KWO_MSG_ERRSTATE *errstate, int notify) {
  if (!dir) {
    KWO_MessageSyscode2(KWO_M_FILE_NULLNAME, KWO_MSG_SYSCODE_NONE, 0, action, errstate);
    return 0;
  }
  char path[KWO_PATH_BUFSIZE];
  copy_cut(path, *dir ? dir : KWO_FilePathDistDir());
  if (*path) KWO_FilePathExpand(path, action);
  if (!*path || chdir(path) != 0) {
    KWO_MessageSyscode2(KWO_M_CNTCNGDIR, KWO_MSG_SYSCODE_ERRNO, *path ? errno : ENOENT, action, errstate,
                        *dir ? dir : path);
    return 0;
  }
  char buf[KWO_PATH_BUFSIZE];
  if (!out) out = buf;
  KWO_FileOpGetWorkingDir(out, MSG_SUPPRESS);
  if (notify) KWO_UicbWorkingDirChange(out);
  return 1;
}

int KWO_FileOpSetStartDir(const char *dir, char *out, int action, KWO_MSG_ERRSTATE *errstate) {
  return KWO_FileOpSetWorkingDirNotify(dir, out, action, errstate, 1);
}

}  // extern "C"
