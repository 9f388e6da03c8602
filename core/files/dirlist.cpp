// Directory listing in the shape of open, read and close, used by every
// walk over directories (path expansion, the path cache, globbing, recursive
// copy and delete). Records come from a link-node pool and are recycled.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "kwo.h"

struct KWO_DIR_STATE_s {
  int drives;   // a listing of drive letters (always empty here)
  DIR *handle;
  char name[KWO_PATH_BUFSIZE];
};

namespace {

KWO_LINK_POOL g_dir_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_drive_pool = KWO_LINK_POOL_INIT;

KWO_DIR_STATE *alloc_state(KWO_LINK_POOL *pool, const char *use) {
  KWO_MSG_ERRSTATE err;
  auto *d = static_cast<KWO_DIR_STATE *>(
      KWO_LinkNodeAlloc(pool, 10, (KWO_MEMINT)sizeof(KWO_DIR_STATE), use, MSG_SUPPRESS, &err));
  if (d) std::memset(d, 0, sizeof *d);
  return d;
}

}  // namespace

extern "C" {

KWO_DIR_STATE *KWO_DirOpen(const char *path) {
  if (!path) {
    errno = ENOENT;
    return nullptr;
  }
  size_t n = std::strlen(path);
  while (n > 1 && path[n - 1] == '/') n--;
  if (n == 0 || n + 2 >= KWO_PATH_BUFSIZE) {
    errno = n == 0 ? ENOENT : ENAMETOOLONG;
    return nullptr;
  }
  char dir[KWO_PATH_BUFSIZE];
  std::memcpy(dir, path, n);
  dir[n] = '\0';
  KWO_DIR_STATE *d = alloc_state(&g_dir_pool, "opendir state initialization");
  if (!d) {
    errno = ENOMEM;
    return nullptr;
  }
  d->handle = opendir(dir);
  if (!d->handle) {
    int e = errno;
    KWO_LinkNodeFree(&g_dir_pool, d, (KWO_MEMINT)sizeof *d);
    errno = e;
    return nullptr;
  }
  return d;
}

KWO_DIR_STATE *KWO_DirOpenDrives(int both_cases) {
  (void)both_cases;
  KWO_DIR_STATE *d = alloc_state(&g_drive_pool, "opendrives state initialization");
  if (!d) {
    errno = ENOMEM;
    return nullptr;
  }
  d->drives = 1;
  return d;
}

const char *KWO_DirRead(KWO_DIR_STATE *d) {
  if (!d || d->drives || !d->handle) {
    errno = ENOENT;
    return nullptr;
  }
  errno = 0;
  struct dirent *e = readdir(d->handle);
  if (!e) {
    if (errno == 0) errno = ENOENT;
    return nullptr;
  }
  size_t n = std::strlen(e->d_name);
  if (n > KWO_PATH_MAX) n = KWO_PATH_MAX;
  std::memcpy(d->name, e->d_name, n);
  d->name[n] = '\0';
  return d->name;
}

int KWO_DirClose(KWO_DIR_STATE *d) {
  if (!d) return 0;
  if (d->drives) {
    KWO_LinkNodeFree(&g_drive_pool, d, (KWO_MEMINT)sizeof *d);
    return 0;
  }
  if (d->handle) closedir(d->handle);
  KWO_LinkNodeFree(&g_dir_pool, d, (KWO_MEMINT)sizeof *d);
  return 0;
}

}  // extern "C"
