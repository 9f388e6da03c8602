// Named semaphores: SEM_CREATE/SEM_LOCK/SEM_RELEASE/SEM_DELETE over a
// registry of names, and the class KWO_SEMAPHORE.
//
// A named semaphore of count 1 is a lock file per name in a private
// per-user directory ($XDG_RUNTIME_DIR/kwo-sem, else /dev/shm/kwo-sem-<uid>),
// locked with flock(LOCK_EX | LOCK_NB) on a descriptor that the registry
// record or the object opened itself. flock locks belong to the open file
// description, so two records or objects of one process exclude each other
// as two processes do, and the kernel drops a lock when its holder dies:
// a killed session never leaves a name locked. Lock files are never removed:
// removing one while another session has it open would let a third create a
// fresh file and lock it beside the holder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {
    {"KWO_M_SEMAPHORE_UNKNOWNSEM", "%NUnknown semaphore name provided: %s."},
    {"KWO_M_SEMAPHORE_DELERROR", "%NUnable to delete semaphore."},
    {"KWO_M_SEMAPHORE_RELERROR", "%NUnable to release semaphore."},
    {"KWO_M_SEMAPHORE_LOCKERROR", "%NError encountered when locking the semaphore."},
};
enum { M_UNKNOWNSEM = 0, M_DELERROR = -1, M_RELERROR = -2, M_LOCKERROR = -3 };

KWO_MSG_BLOCK *g_block = nullptr;
KWO_STRUCTDEF *g_class = nullptr;

// ---- lock files

// The directory of the lock files, made private on first use; "" when it
// cannot be made or is not safe (a symbolic link, or another user's).
std::string lock_dir() {
  std::string dir;
  const char *rt = std::getenv("XDG_RUNTIME_DIR");
  if (rt && rt[0] == '/') dir = std::string(rt) + "/kwo-sem";
  else dir = "/dev/shm/kwo-sem-" + std::to_string(static_cast<unsigned long>(geteuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return "";
  return dir;
}

// The lock file's name: the semaphore name with every byte other than a
// letter, digit, "-" or "_" written as %XX, so that no name can reach
// another directory; the empty name is "%".
std::string file_name(const std::string &name) {
  static const char hex[] = "0123456789ABCDEF";
  if (name.empty()) return "%";
  std::string r;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

// Opens (creating when missing) the lock file of a name: the descriptor, or
// -1 when the semaphore cannot be had.
int open_semaphore(const std::string &name) {
  std::string dir = lock_dir();
  if (dir.empty()) return -1;
  std::string path = dir + "/" + file_name(name);
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The lock state of one registry record or object.
struct Lock {
  int fd = -1;
  int has_lock = 0;
};

// Try-lock: 1 when this record holds the lock (at once when it did
// already), 0 when another holds it.
int try_lock(Lock &l) {
  if (l.has_lock) return 1;
  for (;;) {
    if (flock(l.fd, LOCK_EX | LOCK_NB) == 0) {
      l.has_lock = 1;
      return 1;
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      l.has_lock = 0;
      return 0;
    }
    KWO_MessageSyscodeFromBlock(g_block, M_LOCKERROR, KWO_MSG_SYSCODE_ERRNO, errno, MSG_LONGJMP);
  }
}

// Release: nothing when the record does not hold the lock. Answers the
// errno of a failure (0 on success) so callers choose when to report.
int release(Lock &l) {
  if (!l.has_lock) return 0;
  l.has_lock = 0;
  return flock(l.fd, LOCK_UN) == 0 ? 0 : errno;
}

void release_or_fail(Lock &l) {
  if (int e = release(l)) KWO_MessageSyscodeFromBlock(g_block, M_RELERROR, KWO_MSG_SYSCODE_ERRNO, e, MSG_LONGJMP);
}

// Releases and closes; the errno of a failed close, else 0.
int close_lock(Lock &l) {
  release(l);
  int e = 0;
  if (l.fd >= 0 && close(l.fd) != 0) e = errno;
  l.fd = -1;
  return e;
}

// ---- arguments

std::string name_arg(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return v->value.str.slen > 0 ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

struct CreateKw {
  int kw_free;
  int destroy_given;
  KWO_LONG destroy;
};
KWO_KWDEF create_kw[] = {
    {"DESTROY_SEMAPHORE", TYP_LONG, 1, 0, KWO_KW_GIVEN2(CreateKw, destroy_given), KWO_KW_OFFSETOF2(CreateKw, destroy)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// AUTODELETE: 1 unless DESTROY_SEMAPHORE was given as 0. The system drops a
// lock with its last holder whatever it says, so it is only recorded.
int autodelete(int argc, KWO_VARIABLE *argv[], char *argk) {
  CreateKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, create_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  return (kw.destroy_given && kw.destroy == 0) ? 0 : 1;
}

// ---- the registry

struct Record {
  std::string name;  // as first given
  int autodelete = 1;
  int deleted = 0;
  Lock lock;
};

KWO_RBTREE *g_registry = nullptr;

KWO_IDENT *registry_key(const std::string &name) {
  return KWO_IdentHash(name.c_str(), static_cast<int>(name.size()), KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
}

// The live record of a name; unknown names long-jump.
Record &known(const std::string &name) {
  Record *r = nullptr;
  if (g_registry) {
    KWO_IDENT *id = KWO_IdentHash(name.c_str(), static_cast<int>(name.size()), KWO_IDENT_UPCASE | KWO_IDENT_FIND,
                                  MSG_RET, nullptr);
    if (id) r = static_cast<Record *>(KWO_RBtreeSearch_ID(g_registry, id));
  }
  if (!r || r->deleted) KWO_MessageFromBlock(g_block, M_UNKNOWNSEM, MSG_LONGJMP, name.c_str());
  return *r;
}

KWO_VARIABLE *sem_create(int argc, KWO_VARIABLE *argv[], char *argk) {
  int ad = autodelete(argc, argv, argk);
  std::string name = name_arg(argv[0]);
  if (!g_registry) g_registry = KWO_RBtreeInit("SEMAPHORES", KWO_RBTREE_KEY_IDENT, MSG_LONGJMP, nullptr);
  KWO_IDENT *id = registry_key(name);
  auto *r = static_cast<Record *>(KWO_RBtreeSearch_ID(g_registry, id));
  if (r && !r->deleted) return KWO_GettmpInt(1);
  int fd = open_semaphore(name);
  if (fd < 0) return KWO_GettmpInt(0);
  if (!r) {
    r = new Record;
    if (!KWO_RBtreeInsert_ID(g_registry, id, r, nullptr, MSG_RET, nullptr)) {
      close(fd);
      delete r;
      return KWO_GettmpInt(0);
    }
  }
  r->name = name;
  r->autodelete = ad;
  r->deleted = 0;
  r->lock = Lock{fd, 0};
  return KWO_GettmpInt(1);
}

KWO_VARIABLE *sem_lock(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpInt(static_cast<KWO_INT>(try_lock(known(name_arg(argv[0])).lock)));
}

void sem_release(int, KWO_VARIABLE *argv[], char *) { release_or_fail(known(name_arg(argv[0])).lock); }

void sem_delete(int, KWO_VARIABLE *argv[], char *) {
  Record &r = known(name_arg(argv[0]));
  release_or_fail(r.lock);
  int e = close_lock(r.lock);
  r.name.clear();
  r.autodelete = 0;
  r.deleted = 1;
  if (e) KWO_MessageSyscodeFromBlock(g_block, M_DELERROR, KWO_MSG_SYSCODE_ERRNO, e, MSG_LONGJMP);
}

// At exit every live registry record lets go of its lock and file.
void exit_handler() {
  if (!g_registry) return;
  KWO_RBtreeTraverse_ID(g_registry, nullptr, [](KWO_IDENT *, void *v, void *) -> int {
    auto *r = static_cast<Record *>(v);
    if (r && !r->deleted) {
      close_lock(r->lock);
      r->deleted = 1;
    }
    return 1;
  });
}

// ---- the class KWO_SEMAPHORE

KWO_TAGDEF class_tags[] = {{const_cast<char *>("KWO_SEMAPHORE_TOP"), nullptr, (void *)TYP_LONG64, 0},
                           {const_cast<char *>("KWO_SEMAPHOREVERSION"), nullptr, (void *)TYP_INT, 0},
                           {const_cast<char *>("NAME"), nullptr, (void *)TYP_STRING, 0},
                           {const_cast<char *>("AUTODELETE"), nullptr, (void *)TYP_INT, 0},
                           {const_cast<char *>("HASLOCK"), nullptr, (void *)TYP_INT, 0},
                           {const_cast<char *>("ISDELTED"), nullptr, (void *)TYP_INT, 0},
                           {const_cast<char *>("SEMHANDLE"), nullptr, (void *)TYP_LONG64, 0},
                           {const_cast<char *>("KWO_SEMAPHORE_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                           {nullptr, nullptr, nullptr, 0}};

// The class part of an object.
struct Instance {
  kwo_module::ClassPart part;
  KWO_STRING *name() const { return part.field<KWO_STRING>("NAME"); }
  KWO_INT *autodelete() const { return part.field<KWO_INT>("AUTODELETE"); }
  KWO_INT *has_lock() const { return part.field<KWO_INT>("HASLOCK"); }
  KWO_LONG64 *handle() const { return part.field<KWO_LONG64>("SEMHANDLE"); }
};

// Descriptors opened for objects, each with its owner's heap id: SEMHANDLE
// is trusted only when it names a descriptor this module opened for that
// very object (an object restored from a save file carries a stale number
// that must never be locked or closed).
std::map<int, KWO_HVID> g_object_fds;

// SEMHANDLE holds the descriptor plus one, so that 0 means no handle.
Lock object_lock(const Instance &in, KWO_HVID self) {
  Lock l;
  KWO_LONG64 h = *in.handle();
  if (h > 0 && h <= 0x7fffffff) {
    auto it = g_object_fds.find(static_cast<int>(h - 1));
    if (it != g_object_fds.end() && it->second == self) l.fd = it->first;
  }
  l.has_lock = (l.fd >= 0 && *in.has_lock()) ? 1 : 0;
  return l;
}

void store_lock(const Instance &in, const Lock &l) {
  *in.has_lock() = l.has_lock;
  *in.handle() = l.fd >= 0 ? l.fd + 1 : 0;
}

Instance self_instance(KWO_VARIABLE *self) {
  return Instance{kwo_module::ClassPart::of(g_class, "KWO_SEMAPHORE", self)};
}

KWO_VARIABLE *obj_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  int ad = autodelete(argc, argv, argk);
  Instance in = self_instance(argv[0]);
  std::string name = name_arg(argv[1]);
  int fd = open_semaphore(name);
  if (fd < 0) return KWO_GettmpInt(0);
  g_object_fds[fd] = argv[0]->value.hvid;
  KWO_StrStore(in.name(), name.c_str());
  *in.autodelete() = ad;
  store_lock(in, Lock{fd, 0});
  return KWO_GettmpInt(1);
}

KWO_VARIABLE *obj_lock(int, KWO_VARIABLE *argv[], char *) {
  Instance in = self_instance(argv[0]);
  Lock l = object_lock(in, argv[0]->value.hvid);
  if (l.fd < 0) return KWO_GettmpInt(0);
  int got = try_lock(l);
  store_lock(in, l);
  return KWO_GettmpInt(static_cast<KWO_INT>(got));
}

void obj_release(int, KWO_VARIABLE *argv[], char *) {
  Instance in = self_instance(argv[0]);
  Lock l = object_lock(in, argv[0]->value.hvid);
  if (l.fd < 0) return;
  int e = release(l);
  store_lock(in, l);
  if (e) KWO_MessageSyscodeFromBlock(g_block, M_RELERROR, KWO_MSG_SYSCODE_ERRNO, e, MSG_LONGJMP);
}

// Releases and closes an object's semaphore; the errno of a failed close.
int close_object(const Instance &in, KWO_HVID self) {
  Lock l = object_lock(in, self);
  if (l.fd < 0) return 0;
  g_object_fds.erase(l.fd);
  int e = close_lock(l);
  store_lock(in, l);
  return e;
}

void obj_cleanup(int, KWO_VARIABLE *argv[], char *) {
  Instance in = self_instance(argv[0]);
  if (int e = close_object(in, argv[0]->value.hvid))
    KWO_MessageSyscodeFromBlock(g_block, M_DELERROR, KWO_MSG_SYSCODE_ERRNO, e, MSG_LONGJMP);
}

void session_reset(KWO_HEAPVAR *hv) {
  UCHAR *top = KWO_ObjGetInstanceData(&hv->value, 0, "KWO_SEMAPHORE", 0);
  if (top) close_object(Instance{kwo_module::ClassPart(g_class, "KWO_SEMAPHORE", top)}, hv->id);
}

struct PropKw {
  int kw_free;
  KWO_VARIABLE *name;
};
KWO_KWDEF prop_kw[] = {
    {"NAME", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(PropKw, name)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void obj_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, prop_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Instance in = self_instance(argv[0]);
  if (kw.name) {
    KWO_STRING *s = in.name();
    std::string t = s->slen > 0 ? std::string(s->s, static_cast<size_t>(s->slen)) : std::string();
    KWO_VarCopy(KWO_StrToSTRING(t.c_str()), kw.name);
  }
}

// ---- tables

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 functions[] = {
    {FN(obj_init), "KWO_SEMAPHORE::INIT", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(obj_lock), "KWO_SEMAPHORE::LOCK", 1, 1, 0, nullptr},
    {FN(sem_create), "SEM_CREATE", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(sem_lock), "SEM_LOCK", 1, 1, 0, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(obj_cleanup), "KWO_SEMAPHORE::CLEANUP", 1, 1, 0, nullptr},
    {FN(obj_getproperty), "KWO_SEMAPHORE::GETPROPERTY", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(obj_release), "KWO_SEMAPHORE::RELEASE", 1, 1, 0, nullptr},
    {FN(sem_delete), "SEM_DELETE", 1, 1, 0, nullptr},
    {FN(sem_release), "SEM_RELEASE", 1, 1, 0, nullptr},
};
#undef FN

kwo_module::Structure structures[] = {{"KWO_SEMAPHORE", class_tags, true, session_reset, &g_class}};

const kwo_module::Spec spec{structures,  KWO_MODULE_COUNT(structures), exit_handler, "KWO_MBLK_SEMAPHORE",
                            messages,    KWO_MODULE_COUNT(messages),   &g_block,     nullptr,
                            functions,   KWO_MODULE_COUNT(functions),  procedures,   KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
