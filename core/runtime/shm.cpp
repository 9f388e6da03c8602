// Shared-memory segments: SHMMAP maps a named segment (a file mapping, a
// POSIX shared-memory object or private memory), SHMVAR makes array
// variables whose data lives in it, SHMUNMAP removes it once no variable uses
// it. Segments are kept in a tree keyed by their name identifier.
//
// The default kind is a named POSIX shared-memory object ("/" + the handle
// name, mode 0600). Every process that maps it holds a shared lock on it; the
// last one to unmap it (no other lock left) removes the name, so the object
// lives as long as some process maps it. Its pages are reserved when it is
// mapped, so that a /dev/shm too small for it refuses it instead of a SIGBUS
// in whichever process first writes to a page.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kwo.h"
#include "kwo/async.h"
#include "runtime/runtime_int.h"
#include "runtime/registry_int.h"

namespace {

// The values index the kinds table and are stored in each segment, so the enum and the table must
// keep the same order. KIND_NAMED is the default kind and is the one map_named backs with
// shm_open, whatever display name the table gives it.
enum { KIND_FILE = 0, KIND_PRIVATE_FILE = 1, KIND_POSIX = 2, KIND_SYSV = 3, KIND_LOCAL = 4, KIND_NAMED = 5 };

struct Kind {
  const char *display;
  const char *short_name;
  // False makes SHMMAP refuse OS_HANDLE and GET_OS_HANDLE for the kind; local memory has no system
  // object to name.
  bool handle_name_ok;
  // False makes SHMMAP stop with KWO_M_SHM_BADSEGTYPE once the layout has been checked, so /SYSV
  // is parsed like the other kinds but never reaches a mapping call.
  bool can_map;
};
const Kind kinds[6] = {
    {"Memory Mapped File", "MappedFile", true, true},
    {"Private Memory Mapped File", "PrivateMappedFile", true, true},
    {"Posix Shared Memory", "Posix", true, false},
    {"System V IPC Shared Memory", "SysV", true, false},
    {"Local Memory", "Local", false, true},
    {"Windows Anonymous Mapped Memory", "WindowsAnonymous", true, true},
};

// One node per mapped segment, taken from g_pool and found through the tree. It is filled
// completely before it enters the tree, and it leaves the tree before it is freed, so whatever
// lookup returns is mapped and usable.
struct KWO_SHM_SEGMENT {
  KWO_IDENT *name;
  int kind;
  // Kept for the HELP listing only; the mapping itself is made from the full path in map_file.
  char file_name[1025];
  char handle_name[1025];
  int sysv_key;
  // Number of live SHMVAR arrays over the data: shm_var raises it and release_var lowers it. The
  // mapping must stay while it is above zero.
  int refcount;
  // Set when SHMUNMAP comes while arrays still use the segment. From then on SHMVAR and a new
  // SHMMAP of the same name are refused, and the release of the last array does the unmapping.
  int unmap_pending;
  int destroy;
  int type;
  int n_dim;
  KWO_LONG64 dims[KWO_MAX_ARRAY_DIM];
  KWO_LONG64 n_elts;
  // Size of the array data alone, counted from data. mapped_bytes counts from view_base and so
  // also covers the bytes in front of the data.
  KWO_LONG64 byte_size;
  // For a structure without a name the segment holds its own reference, taken at the end of
  // shm_map and given back in unmap_segment.
  KWO_STRUCTDEF *sdef;
  int handle;  // descriptor of a named object (kind 5), else -1
  KWO_LONG64 offset;
  // Start of the mapping or allocation, which is the address munmap or KWO_MemFree must get. It
  // differs from data when the offset does not fall on a page boundary, and for local memory with
  // any offset above zero.
  void *view_base;
  UCHAR *data;
  KWO_LONG64 mapped_bytes;
};

KWO_LINK_POOL g_pool = KWO_LINK_POOL_INIT;
long g_granularity = 0;
int g_debug = 0;

KWO_RBTREE *tree() { return KWO_RBtreeSharedMemorySegments; }

// Gives null both for an unknown name and when there is no tree yet, so callers need only one
// test.
KWO_SHM_SEGMENT *lookup(KWO_IDENT *id) {
  return tree() ? static_cast<KWO_SHM_SEGMENT *>(KWO_RBtreeSearch_ID(tree(), id)) : nullptr;
}

// Takes a snapshot of the pointers, so a caller can unmap segments while it walks the result, as
// KWO_ShmReleaseAll does, without changing the tree under a running traversal.
std::vector<KWO_SHM_SEGMENT *> all_segments() {
  std::vector<KWO_SHM_SEGMENT *> out;
  if (!tree()) return out;
  KWO_RBtreeTraverse_ID(tree(), &out, [](KWO_IDENT *, void *value, void *user) -> int {
    if (value) static_cast<std::vector<KWO_SHM_SEGMENT *> *>(user)->push_back(static_cast<KWO_SHM_SEGMENT *>(value));
    return 1;
  });
  return out;
}

// Matches only the exact start of a segment's data; an address further inside finds nothing. This
// is enough for release_var because SHMVAR arrays begin at s->data.
KWO_SHM_SEGMENT *by_data(const void *data) {
  for (KWO_SHM_SEGMENT *s : all_segments())
    if (s->data == data) return s;
  return nullptr;
}

// Largest alignment of a structure's tags.
int struct_align(KWO_STRUCTDEF *def) {
  int m = 1;
  for (int i = 0; def && i < def->ntags; i++) {
    const KWO_VARIABLE &v = def->tags[i].var;
    // Nested structures are followed to their own tags: a byte tag beside a structure whose widest
    // tag aligns to 8 gives 8. A type code beyond the table falls back to entry 0.
    int a = v.type == TYP_STRUCT ? struct_align(v.value.s.sdef) : KWO_TypeAlignTable[v.type < KWO_NUM_TYPES ? v.type : 0];
    if (a > m) m = a;
  }
  return m;
}

// The result is used as a divisor in the offset checks, so it must never be below 1; struct_align
// starts from 1 for the same reason.
int type_align(int type, KWO_STRUCTDEF *sdef) {
  if (type == TYP_STRUCT) return struct_align(sdef);
  int a = KWO_TypeAlignTable[type < KWO_NUM_TYPES ? type : 0];
  return a < 1 ? 1 : a;
}

// Text of a string variable, or of the first element of a string array. Any other type gives an
// empty string rather than an error, so callers that need a string must test the type themselves.
std::string var_text(KWO_VARIABLE *v) {
  if (!v || v->type != TYP_STRING) return "";
  const KWO_STRING *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(v->value.arr->data) : &v->value.str;
  return (s->slen > 0 && s->s) ? std::string(s->s, static_cast<size_t>(s->slen)) : std::string();
}

// Accepts a letter or underscore first, then letters, digits, underscores and dollar signs:
// "seg$1" passes, "1seg" and "" do not. The casts to unsigned char matter because the ctype
// functions are undefined for negative char values.
bool valid_ident(const std::string &s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
  return true;
}

// The identifier of a given segment name (upper-cased).
KWO_IDENT *name_ident(const std::string &name) {
  if (name.size() > 1000) KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, "segment name");
  if (!valid_ident(name)) KWO_Message(KWO_M_ILLIDENT, MSG_LONGJMP, name.c_str());
  return KWO_IdentHash(name.c_str(), 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
}

// ---- keywords

struct ShmKw {
  int free_required;
  KWO_LONG t_byte, t_complex, t_dcomplex;
  KWO_LONG destroy;
  int destroy_there;
  KWO_VARIABLE *dimension;
  int dimension_there;
  KWO_LONG t_double;
  KWO_STRING filename;
  int filename_there;
  KWO_LONG t_float;
  KWO_VARIABLE *get_name;
  int get_name_there;
  KWO_VARIABLE *get_os_handle;
  int get_os_handle_there;
  KWO_LONG t_int, t_l64, local_memory, t_long;
  KWO_LONG64 offset;
  KWO_STRING os_handle;
  int os_handle_there;
  KWO_LONG priv;
  KWO_VARIABLE *size;
  int size_there;
  KWO_LONG sysv;
  KWO_VARIABLE *tmpl;
  int tmpl_there;
  KWO_LONG type;
  KWO_LONG t_uint, t_ul64, t_ulong;
};

// The tables hold offsets into ShmKw rather than addresses, so each call can fill a ShmKw of its
// own on the stack.
#define OFF(f) KWO_KW_OFFSETOF2(ShmKw, f)
#define THERE(f) reinterpret_cast<int *>(OFF(f))
#define FLAGKW(n, f) {n, TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(f)}
#define INVAR(n, f, t) {n, 0, 1, KWO_KWF_INPUT_VAR, THERE(t), OFF(f)}
#define OUTVAR(n, f, t) {n, 0, 1, KWO_KWF_OUTPUT, THERE(t), OFF(f)}

// Entries stand in alphabetical order and end with a null name; a new keyword belongs in its
// sorted place.
KWO_KWDEF map_kw[] = {
    FLAGKW("BYTE", t_byte),
    FLAGKW("COMPLEX", t_complex),
    FLAGKW("DCOMPLEX", t_dcomplex),
    {"DESTROY_SEGMENT", TYP_LONG, 1, 0, THERE(destroy_there), OFF(destroy)},
    INVAR("DIMENSION", dimension, dimension_there),
    FLAGKW("DOUBLE", t_double),
    {"FILENAME", TYP_STRING, 1, 0, THERE(filename_there), OFF(filename)},
    FLAGKW("FLOAT", t_float),
    OUTVAR("GET_NAME", get_name, get_name_there),
    OUTVAR("GET_OS_HANDLE", get_os_handle, get_os_handle_there),
    FLAGKW("INTEGER", t_int),
    FLAGKW("L64", t_l64),
    FLAGKW("LOCAL_MEMORY", local_memory),
    FLAGKW("LONG", t_long),
    {"OFFSET", TYP_LONG64, 1, KWO_KWF_ZERO, nullptr, OFF(offset)},
    {"OS_HANDLE", TYP_STRING, 1, 0, THERE(os_handle_there), OFF(os_handle)},
    FLAGKW("PRIVATE", priv),
    INVAR("SIZE", size, size_there),
    FLAGKW("SYSV", sysv),
    INVAR("TEMPLATE", tmpl, tmpl_there),
    {"TYPE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(type)},
    FLAGKW("UINT", t_uint),
    FLAGKW("UL64", t_ul64),
    FLAGKW("ULONG", t_ulong),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Only the keywords that shape an array are here. Those that choose the storage, such as FILENAME
// or OFFSET, are settled when the segment is mapped.
KWO_KWDEF var_kw[] = {
    FLAGKW("BYTE", t_byte),
    FLAGKW("COMPLEX", t_complex),
    FLAGKW("DCOMPLEX", t_dcomplex),
    INVAR("DIMENSION", dimension, dimension_there),
    FLAGKW("DOUBLE", t_double),
    FLAGKW("FLOAT", t_float),
    FLAGKW("INTEGER", t_int),
    FLAGKW("L64", t_l64),
    FLAGKW("LONG", t_long),
    INVAR("SIZE", size, size_there),
    INVAR("TEMPLATE", tmpl, tmpl_there),
    {"TYPE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(type)},
    FLAGKW("UINT", t_uint),
    FLAGKW("UL64", t_ul64),
    FLAGKW("ULONG", t_ulong),
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF
#undef THERE
#undef FLAGKW
#undef INVAR
#undef OUTVAR


// Values of an integer keyword variable as LONG64.
std::vector<KWO_LONG64> long64_values(KWO_VARIABLE *v) {
  std::vector<KWO_LONG64> out;
  if (!v) return out;
  if (v->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, v, MSG_LONGJMP);
  // A scalar counts as a list of one value, so DIMENSION=10 describes a vector of 10 elements.
  if (!(v->flags & VAR_NOT_SCALAR)) {
    out.push_back(KWO_Long64Scalar(v));
    return out;
  }
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG64);
  auto *d = reinterpret_cast<KWO_LONG64 *>(c->value.arr->data);
  out.assign(d, d + c->value.arr->n_elts);
  // The conversion can hand back v itself when no change of type is needed; only a real temporary
  // may be deleted, and only after its values have been copied out.
  if (c != v) KWO_Deltmp(c);
  return out;
}

// Shape of an array while it is being worked out. n_elts and byte_size are valid only once
// make_layout has returned, since its last step computes them.
struct Layout {
  int type = 0;
  int n_dim = 0;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM] = {};
  KWO_STRUCTDEF *sdef = nullptr;
  KWO_MEMINT n_elts = 0;
  KWO_MEMINT byte_size = 0;
};

const char *const kSeg = "<Shared Memory Segment>";

// Builds the layout from the keywords and the positional dimensions over a
// starting layout (empty for SHMMAP, the segment's for SHMVAR).
void make_layout(Layout &l, ShmKw &kw, int n_dims_args, KWO_VARIABLE **dim_args) {
  // The template is applied first so that the other keywords can override it. A scalar template
  // gives only its type and leaves the starting dimensions alone.
  if (kw.tmpl_there && kw.tmpl && kw.tmpl->type != TYP_UNDEFINED) {
    KWO_VARIABLE *t = kw.tmpl;
    l.type = t->type;
    if (t->flags & VAR_ARRAY) {
      l.n_dim = t->value.arr->n_dim;
      for (int i = 0; i < l.n_dim; i++) l.dims[i] = t->value.arr->dim[i];
    }
    l.sdef = (t->type == TYP_STRUCT) ? t->value.s.sdef : nullptr;
  }
  std::vector<KWO_LONG64> size;
  if (kw.size_there && kw.size) {
    size = long64_values(kw.size);
    // The expected order is the dimension count, the dimensions, the type code and the element
    // count, so n dimensions need n + 3 values: a 2 by 3 array has 5, starting 2, 2, 3. The length
    // is tested first, which makes size[0] and the later indexing valid.
    if (size.size() < 4 || size.size() > 11)
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "SIZE must have 4 to 11 elements.");
    if (size[0] < 1 || size[0] > KWO_MAX_ARRAY_DIM || static_cast<size_t>(size[0]) + 3 != size.size())
      KWO_Message_BADARRDNUM(MSG_LONGJMP);
  }
  const struct {
    KWO_LONG ShmKw::*f;
    int type;
  } flags[] = {{&ShmKw::t_byte, TYP_BYTE},     {&ShmKw::t_int, TYP_INT},         {&ShmKw::t_long, TYP_LONG},
               {&ShmKw::t_float, TYP_FLOAT},   {&ShmKw::t_double, TYP_DOUBLE},   {&ShmKw::t_complex, TYP_COMPLEX},
               {&ShmKw::t_dcomplex, TYP_DCOMPLEX}, {&ShmKw::t_uint, TYP_UINT},   {&ShmKw::t_ulong, TYP_ULONG},
               {&ShmKw::t_l64, TYP_LONG64},    {&ShmKw::t_ul64, TYP_ULONG64}};
  // The type comes from TYPE if it is not zero, else from the first type flag set in the order of
  // the table above, else from the next to last element of SIZE. If none gives one, the type of
  // the template or of the starting layout stays.
  int type = kw.type;
  if (!type)
    for (const auto &fl : flags)
      if (kw.*(fl.f)) {
        type = fl.type;
        break;
      }
  if (!type && size.size() >= 2) type = static_cast<int>(size[size.size() - 2]);
  if (type < 0 || type > 15) KWO_Message(KWO_M_ARRAY_BADTYPE, MSG_LONGJMP);
  if (type) {
    // A change to a plain type drops the inherited structure definition. Asking for TYP_STRUCT
    // keeps the one from the template or the segment; if there is none, the structure check below
    // refuses the request.
    if (type != l.type && type != TYP_STRUCT) l.sdef = nullptr;
    l.type = type;
  }
  // Positional dimensions win over the keywords. Among the keywords SIZE is applied after
  // DIMENSION and so replaces it, and both replace the dimensions of the template.
  if (n_dims_args > 0) {
    int n = 0;
    KWO_DimsFromArgs(n_dims_args, dim_args, &n, l.dims);
    l.n_dim = n;
  } else {
    if (kw.dimension_there && kw.dimension) {
      std::vector<KWO_LONG64> d = long64_values(kw.dimension);
      if (d.empty() || d.size() > KWO_MAX_ARRAY_DIM) KWO_Message_BADARRDNUM(MSG_LONGJMP);
      l.n_dim = static_cast<int>(d.size());
      for (int i = 0; i < l.n_dim; i++) l.dims[i] = d[i];
    }
    if (size.size() > 2) {
      l.n_dim = static_cast<int>(size[0]);
      for (int i = 0; i < l.n_dim; i++) l.dims[i] = size[1 + i];
    }
  }
  // Reached with no type only when neither the keywords nor the starting layout named one; a
  // segment then defaults to float.
  if (l.type == TYP_UNDEFINED) l.type = TYP_FLOAT;
  if (l.type == TYP_STRING) KWO_Message(KWO_M_NOSTRING, MSG_LONGJMP, kSeg);
  if (l.type == TYP_POINTER) KWO_Message(KWO_M_NOPTR, MSG_LONGJMP, kSeg);
  if (l.type == TYP_OBJREF) KWO_Message(KWO_M_NOOBJREF, MSG_LONGJMP, kSeg);
  if (l.type == TYP_STRUCT) {
    // Strings and heap references hold process-local addresses: such
    // structures cannot live in shared memory.
    int found = 0;
    // A variable without data, made only so that KWO_VarContainsType can search the definition,
    // nested structures included, for the forbidden types.
    KWO_VARIABLE probe;
    std::memset(&probe, 0, sizeof probe);
    if (l.sdef) {
      probe.type = TYP_STRUCT;
      probe.flags = VAR_STRUCT;
      probe.value.s.sdef = l.sdef;
    }
    if (!l.sdef ||
        KWO_VarContainsType(&probe, (1 << TYP_STRING) | (1 << TYP_POINTER) | (1 << TYP_OBJREF), &found))
      KWO_Message(KWO_M_SHM_BADSTRUCT, MSG_LONGJMP);
  } else {
    l.sdef = nullptr;
  }
  if (l.n_dim < 1) KWO_Message(KWO_M_NOTARRAY, MSG_LONGJMP, kSeg);
  for (int i = 0; i < l.n_dim; i++)
    if (l.dims[i] < 1) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Array dimensions must be greater than 0.");
  // With the type and dimensions settled, this gives the two sizes the callers rely on: 3 by 4
  // elements of 8 bytes make n_elts 12 and byte_size 96.
  KWO_MEMINT elt = l.type == TYP_STRUCT ? l.sdef->length : KWO_TypeSizeFunc(static_cast<unsigned>(l.type));
  KWO_DimProduct(l.n_dim, l.dims, elt, &l.n_elts, &l.byte_size);
}

// ---- mapping

long granularity() {
  // The page size does not change while the process runs, so it is asked for once and kept.
  if (g_granularity <= 0) {
    long g = sysconf(_SC_PAGESIZE);
    if (g <= 0) KWO_MessageErrno(KWO_M_SHM_CNTGETPAGESIZE, errno, MSG_LONGJMP);
    g_granularity = g;
  }
  return g_granularity;
}

// Maps the view of the descriptor fd; closes fd on failure when asked.
void map_view(KWO_SHM_SEGMENT *s, int fd, bool copy_on_write) {
  long g = granularity();
  // mmap needs a file offset on a page boundary, so the view starts at the boundary at or below
  // the offset and data is moved forward by the rest. With 4096-byte pages and offset 5000 the
  // view starts at 4096, is 904 + byte_size long, and data is view_base + 904.
  KWO_LONG64 view_off = s->offset - s->offset % g;
  KWO_LONG64 len = (s->offset - view_off) + s->byte_size;
  void *p = mmap(nullptr, static_cast<size_t>(len), PROT_READ | PROT_WRITE, copy_on_write ? MAP_PRIVATE : MAP_SHARED,
                 fd, static_cast<off_t>(view_off));
  if (p == MAP_FAILED) {
    // errno is saved because close may overwrite it before the message is made.
    int e = errno;
    close(fd);
    KWO_MessageErrno(KWO_M_SHM_CNTMAP, e, MSG_LONGJMP);
  }
  s->view_base = p;
  s->mapped_bytes = len;
  s->data = static_cast<UCHAR *>(p) + (s->offset - view_off);
}

void map_file(KWO_SHM_SEGMENT *s, const std::string &given) {
  char path[4096];
  KWO_StrBase_strlcpy(path, given.c_str(), sizeof path);
  KWO_FilePathExpand(path, MSG_LONGJMP);
  int changed = 0;
  KWO_FilePathFull(path, 0, &changed);
  bool priv = s->kind == KIND_PRIVATE_FILE;
  // Read access is enough for a private mapping, since its writes go to copies of the pages and
  // never to the file. A shared mapping writes to the file, so it is opened for writing and
  // created if it does not exist.
  int fd = priv ? open(path, O_RDONLY | O_CLOEXEC) : open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) KWO_MessageErrno(KWO_M_SHM_CNTCREATE, errno, MSG_LONGJMP);
  KWO_StrBase_strlcpy(s->file_name, path, sizeof s->file_name);
  // The file must reach from its start to the end of the data, so the offset counts as well. Pages
  // of a mapping that lie wholly past the end of the file raise SIGBUS when touched.
  KWO_LONG64 need = s->byte_size + s->offset;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    KWO_MessageErrno(KWO_M_SHM_CNTCREATE, e, MSG_LONGJMP);
  }
  if (st.st_size < need) {
    // A shared file mapping grows the file, with the space reserved (a page
    // the file system has no room for would be SIGBUS when first written);
    // a private one cannot grow.
    int e = priv ? EINVAL : posix_fallocate(fd, st.st_size, need - st.st_size);
    if (e) {
      close(fd);
      KWO_MessageErrno(KWO_M_SHM_CNTCREATE, e, MSG_LONGJMP);
    }
  }
  map_view(s, fd, priv);
  // The mapping keeps the file open by itself, so the descriptor can go. With handle at -1,
  // unmap_segment skips the lock and unlink steps, which are only for named objects.
  close(fd);
  s->handle = -1;
}

void map_named(KWO_SHM_SEGMENT *s) {
  std::string oname = std::string("/") + s->handle_name;
  int fd = shm_open(oname.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) KWO_MessageErrno(KWO_M_SHM_CNTCREATE, errno, MSG_LONGJMP);
  flock(fd, LOCK_SH);
  // The name goes when nobody else holds the object.
  auto drop = [&](int held) {
    // Asks to turn the shared lock into an exclusive one without waiting. This succeeds only when
    // no other open of the object holds a lock; a second segment over the same object counts as
    // another holder even within this process.
    if (flock(held, LOCK_EX | LOCK_NB) == 0) shm_unlink(oname.c_str());
    close(held);
  };
  KWO_LONG64 need = s->byte_size + s->offset;
  struct stat st;
  // The object only ever grows here. One that another process made larger keeps its size, because
  // cutting it would take pages away from that process's mapping.
  if (fstat(fd, &st) != 0 || (st.st_size < need && ftruncate(fd, static_cast<off_t>(need)) != 0)) {
    int e = errno;
    drop(fd);
    KWO_MessageErrno(KWO_M_SHM_CNTCREATE, e, MSG_LONGJMP);
  }
  try {
    map_view(s, fd, false);
  } catch (...) {
    // map_view closed fd.
    int fd2 = shm_open(oname.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd2 >= 0) drop(fd2);
    throw;
  }
  char why[KWO_MSG_ERRSTATE_SYS_TEXT_LEN];
  // Recovers the page-aligned offset that map_view used: with offset 5000 and data 904 bytes into
  // the view it is 4096. KWO_ShmReserve needs the offset that belongs to view_base, not the one of
  // the data.
  KWO_LONG64 view_off = s->offset - (static_cast<UCHAR *>(s->data) - static_cast<UCHAR *>(s->view_base));
  if (int e = KWO_ShmReserve(fd, s->view_base, view_off, s->mapped_bytes, why, sizeof why)) {
    // Undone by hand because the segment is not in the tree yet, so unmap_segment will not run for
    // it; the node itself is freed by the guard in shm_map.
    munmap(s->view_base, static_cast<size_t>(s->mapped_bytes));
    s->view_base = nullptr;
    drop(fd);
    // The segment cannot be made; the system's reason says why.
    KWO_MSG_ERRSTATE es;
    KWO_MessageSyscode2(KWO_M_SHM_CNTCREATE, KWO_MSG_SYSCODE_ERRNO, e, MSG_SUPPRESS, &es);
    KWO_StrBase_strlcpy(es.sys_msg, why, sizeof es.sys_msg);
    KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
  }
  // Kept open for the life of the segment, since the shared lock lasts only as long as the
  // descriptor does.
  s->handle = fd;
}

// Unmaps a segment and removes its record; errors are reported with action
// once the record is gone.
void unmap_segment(KWO_SHM_SEGMENT *s, int action) {
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  bool failed = false;
  if (s->sdef && !s->sdef->id) KWO_StructDefRelease(s->sdef, MSG_RET, nullptr);
  if (s->kind == KIND_LOCAL) {
    KWO_MemFree(s->view_base);
  } else {
    if (s->view_base && munmap(s->view_base, static_cast<size_t>(s->mapped_bytes)) != 0) {
      KWO_MessageSyscode(KWO_M_SHM_CNTUNMAP, KWO_MSG_SYSCODE_ERRNO, errno, MSG_SUPPRESS);
      failed = true;
    }
    if (s->handle >= 0) {
      // Must come before the close, which gives up the lock: the last holder gets the exclusive
      // lock and removes the name, while any other holder makes the attempt fail and the name
      // stays.
      if (flock(s->handle, LOCK_EX | LOCK_NB) == 0) {
        std::string oname = std::string("/") + s->handle_name;
        shm_unlink(oname.c_str());
      }
      // After a failed munmap a close error is not recorded, so the first failure is the one
      // reported.
      if (close(s->handle) != 0 && !failed) {
        KWO_MessageSyscode(KWO_M_SHM_CNTDESTROY, KWO_MSG_SYSCODE_ERRNO, errno, MSG_SUPPRESS);
        failed = true;
      }
    }
  }
  if (failed) {
    // Copied now, before the steps below can put another error in its place.
    KWO_MSG_ERRSTATE *last = KWO_MessageLastError();
    if (last) es = *last;
  }
  // Storing a null value takes the segment out of reach of lookup and all_segments. It has to
  // happen before the node is freed, or the tree would keep a dangling pointer.
  KWO_RBtreeInsert_ID(tree(), s->name, nullptr, nullptr, MSG_RET, nullptr);
  KWO_LinkNodeFree(&g_pool, s, sizeof(KWO_SHM_SEGMENT));
  if (failed && action != MSG_SUPPRESS) KWO_MessageThrowErrstate(action, &es);
}

// Free callback of SHMVAR arrays.
void release_var(UCHAR *data, int *ok, int action, KWO_MSG_ERRSTATE *) {
  KWO_SHM_SEGMENT *s = by_data(data);
  // Nothing is left to count when the segment is already gone, as for an array released after
  // KWO_ShmReleaseAll.
  if (!s) return;
  s->refcount--;
  // Printed before the step below, which may free s and with it the way to its name.
  if (g_debug) {
    KWO_Message(KWO_M_SHM_VARRELEASE, MSG_INFO, s->name->name);
    KWO_Traceback("Released at:", 0x1);
  }
  if (s->unmap_pending && s->refcount == 0) {
    unmap_segment(s, action == MSG_SUPPRESS ? MSG_SUPPRESS : action);
    (void)ok;
  } else if (s->refcount < 0 && !s->unmap_pending) {
    KWO_Message(KWO_M_INTERR, MSG_INFO, "unexpected negative reference count on shared memory segment");
    s->refcount = 0;
  }
}

// ---- routines

void shm_map(int argc, KWO_VARIABLE *argv[], char *argk) {
  ShmKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[9] = {};
  int n = argc;
  if (argk) n = KWO_KWProcessByOffset(argc, argv, argk, map_kw, plain, 1, &kw);
  else
    for (int i = 0; i < argc && i < 9; i++) plain[i] = argv[i];
  KWO_KWFreeGuard guard{&kw.free_required};

  int kind = KIND_NAMED, chosen = 0;
  // Each storage keyword raises chosen, so two of them together conflict; with none the kind stays
  // KIND_NAMED. PRIVATE only matters beside FILENAME.
  if (kw.local_memory) kind = KIND_LOCAL, chosen++;
  if (kw.sysv) kind = KIND_SYSV, chosen++;
  if (kw.filename_there) kind = kw.priv ? KIND_PRIVATE_FILE : KIND_FILE, chosen++;
  if (chosen > 1) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (kw.offset < 0) KWO_Message(KWO_M_SHM_NEGOFFSET, MSG_LONGJMP);
  // The output variables are set to 0 early, so that an error raised further down leaves 0 in them
  // instead of a value from an earlier call.
  KWO_ALLTYPES zero{};
  if (kw.get_name_there && kw.get_name) KWO_StoreScalar(kw.get_name, TYP_LONG, &zero);
  if (kw.get_os_handle_there && kw.get_os_handle) KWO_StoreScalar(kw.get_os_handle, TYP_LONG, &zero);
  if ((kw.os_handle_there || kw.get_os_handle_there) && !kinds[kind].handle_name_ok)
    KWO_Message(KWO_M_SHM_NOOSHANDLE, MSG_LONGJMP, kinds[kind].display);

  // Name: a leading string argument; dimensions follow it.
  int first_dim = 0;
  std::string given;
  KWO_IDENT *id = nullptr;
  // A leading string takes the name's place even when it is empty: a name is then generated, and
  // the dimensions still start at the second argument.
  if (n > 0 && plain[0] && plain[0]->type == TYP_STRING) {
    given = var_text(plain[0]);
    first_dim = 1;
  }
  if (!given.empty()) {
    id = name_ident(given);
  } else {
    char buf[64];
    for (int k = 0;; k++) {
      if (k == 0x7fffffff) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unable to generate segment name");
      std::snprintf(buf, sizeof buf, "KWO_SHM_%d_%d", static_cast<int>(getpid()), k);
      // Only looks the identifier up, so names that are merely tried are not added. An identifier
      // that exists but has no segment is free again, so process 1234 gets KWO_SHM_1234_0 first
      // and KWO_SHM_1234_1 only while the first is mapped.
      KWO_IDENT *cand = KWO_IdentHash(buf, 0, KWO_IDENT_FIND, MSG_RET, nullptr);
      if (!cand || !lookup(cand)) {
        id = KWO_IdentHash(buf, 0, 0, MSG_LONGJMP, nullptr);
        break;
      }
    }
  }
  Layout l;
  make_layout(l, kw, n - first_dim, plain + first_dim);
  if (!kinds[kind].can_map) KWO_Message(KWO_M_SHM_BADSEGTYPE, MSG_LONGJMP, kinds[kind].display);
  // Tested before anything is allocated or opened, because inserting over an existing name would
  // lose the old segment together with its mapping.
  if (KWO_SHM_SEGMENT *old = lookup(id))
    KWO_Message(old->unmap_pending ? KWO_M_SHM_UNMAPPENDING : KWO_M_SHM_REDEFSEG, MSG_LONGJMP);

  std::string os_handle = kw.os_handle_there && kw.os_handle.s ? std::string(kw.os_handle.s, static_cast<size_t>(kw.os_handle.slen)) : "";
  std::string handle;
  // For files the handle is only a label and may be empty. A named object takes OS_HANDLE, else
  // the name as it was typed, else the generated one. SHMMAP, 'abc' is thus the segment ABC here
  // but the object "/abc", so processes that share it must agree on upper and lower case.
  if (kind == KIND_FILE || kind == KIND_PRIVATE_FILE) handle = os_handle;
  else if (kind == KIND_LOCAL) handle = id->name;
  else handle = !os_handle.empty() ? os_handle : (!given.empty() ? given : std::string(id->name));
  if (handle.find('\\') != std::string::npos) KWO_Message(KWO_M_SHM_BADWINSEGNAM, MSG_LONGJMP);
  // The handle becomes one name after the leading slash, so it cannot contain another.
  if (kind == KIND_NAMED && (handle.find('/') != std::string::npos || handle.size() > 250))
    KWO_Message(KWO_M_SHM_BADPOSIXSEGNAM, MSG_LONGJMP);
  if (handle.size() > 1024) KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, "OS_HANDLE");
  // The data start must suit the element type: for an alignment of 8, offset 16 passes and offset
  // 12 is refused, since 12 % 8 is 4.
  if (kw.offset != 0 && kw.offset % type_align(l.type, l.sdef) != 0)
    KWO_Message(KWO_M_SHM_BADOFFSETALIGN, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(l.type), kw.offset);
  std::string file = kw.filename_there && kw.filename.s ? std::string(kw.filename.s, static_cast<size_t>(kw.filename.slen)) : "";
  if ((kind == KIND_FILE || kind == KIND_PRIVATE_FILE) && file.empty())
    KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, "FILENAME");

  auto *s = static_cast<KWO_SHM_SEGMENT *>(
      KWO_LinkNodeAlloc(&g_pool, 10, sizeof(KWO_SHM_SEGMENT), "shared memory segment nodes", MSG_LONGJMP, nullptr));
  std::memset(s, 0, sizeof *s);
  // Frees the node if mapping or inserting it ends in an exception. Clearing ng.s after the
  // insertion hands the node to the tree.
  struct NodeGuard {
    KWO_SHM_SEGMENT *s;
    ~NodeGuard() {
      if (s) KWO_LinkNodeFree(&g_pool, s, sizeof(KWO_SHM_SEGMENT));
    }
  } ng{s};
  s->name = id;
  s->kind = kind;
  s->handle = -1;
  KWO_StrBase_strlcpy(s->handle_name, handle.c_str(), sizeof s->handle_name);
  // -1 records that DESTROY_SEGMENT was not given, which differs from an explicit 0.
  s->destroy = kw.destroy_there ? kw.destroy : -1;
  s->type = l.type;
  s->n_dim = l.n_dim;
  for (int i = 0; i < l.n_dim; i++) s->dims[i] = l.dims[i];
  s->n_elts = l.n_elts;
  s->byte_size = l.byte_size;
  s->sdef = l.sdef;
  s->offset = kw.offset;
  if (kind == KIND_LOCAL) {
    s->view_base = KWO_MemAlloc(static_cast<KWO_UMEMINT>(l.byte_size + kw.offset), "local memory segment", MSG_LONGJMP);
    // Cleared so that local memory starts as zeros, as the pages of a newly created shared object
    // do.
    std::memset(s->view_base, 0, static_cast<size_t>(l.byte_size + kw.offset));
    s->data = static_cast<UCHAR *>(s->view_base) + kw.offset;
    s->mapped_bytes = l.byte_size + kw.offset;
  } else if (kind == KIND_NAMED) {
    map_named(s);
  } else {
    map_file(s, file);
  }
  KWO_RBtreeInsert_ID(tree(), id, s, nullptr, MSG_LONGJMP, nullptr);
  ng.s = nullptr;
  if (s->sdef && !s->sdef->id) KWO_StructDefAddRef(s->sdef);
  if (kw.get_name_there && kw.get_name) KWO_VarCopy(KWO_StrToSTRING(id->name), kw.get_name);
  if (kw.get_os_handle_there && kw.get_os_handle) KWO_VarCopy(KWO_StrToSTRING(s->handle_name), kw.get_os_handle);
}

KWO_SHM_SEGMENT *segment_arg(KWO_VARIABLE *v) {
  std::string name = var_text(v);
  // var_text gives an empty string for other types, so the type is tested before the empty name;
  // otherwise a number would be reported as a null string.
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (name.empty()) KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, KWO_VarName(v));
  KWO_IDENT *id = name_ident(name);
  KWO_SHM_SEGMENT *s = lookup(id);
  if (!s) KWO_Message(KWO_M_SHM_NOSUCHSEG, MSG_LONGJMP, id->name);
  return s;
}

KWO_VARIABLE *shm_var(int argc, KWO_VARIABLE *argv[], char *argk) {
  ShmKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[9] = {};
  int n = argc;
  if (argk) n = KWO_KWProcessByOffset(argc, argv, argk, var_kw, plain, 1, &kw);
  else
    for (int i = 0; i < argc && i < 9; i++) plain[i] = argv[i];
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_SHM_SEGMENT *s = segment_arg(plain[0]);
  if (s->unmap_pending) KWO_Message(KWO_M_SHM_UNMAPPENDING, MSG_LONGJMP);
  Layout l;
  // The segment's own layout is the starting point, so a call with only a name gives an array of
  // the type and shape it was mapped with.
  l.type = s->type;
  l.n_dim = s->n_dim;
  for (int i = 0; i < s->n_dim; i++) l.dims[i] = s->dims[i];
  l.sdef = s->sdef;
  make_layout(l, kw, n - 1, plain + 1);
  // The array may be smaller than the segment or have another type, but it may not reach past the
  // data: a segment of 96 bytes can be seen as 12 elements of 8 bytes or 24 of 4, not as 13 of 8.
  if (l.byte_size > s->byte_size) KWO_Message(KWO_M_SHM_VARTOOLONG, MSG_LONGJMP, s->name->name);
  // Checked again because the type can differ from the one the offset was tested against in
  // shm_map.
  if (s->offset % type_align(l.type, l.sdef) != 0)
    KWO_Message(KWO_M_SHM_BADOFFSETALIGN, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(l.type), s->offset);
  // The array uses the segment's memory directly, and release_var runs when it is freed. That
  // callback gets only the data address, so the array has to start exactly at s->data.
  KWO_VARIABLE *v = KWO_ImportArray(l.n_dim, l.dims, l.type, s->data,
                                    reinterpret_cast<void (*)(void)>(release_var), l.sdef);
  v->value.arr->flags |= KWO_A_SHM;
  // Counted only once the array exists, so that an error while making it leaves no reference that
  // nobody would release.
  s->refcount++;
  return v;
}

void shm_unmap(int, KWO_VARIABLE *argv[], char *) {
  if (argv[0]->type == TYP_STRING && var_text(argv[0]).empty())
    KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, KWO_VarName(argv[0]));
  KWO_SHM_SEGMENT *s = segment_arg(argv[0]);
  // With arrays still alive the mapping has to stay, or they would point at unmapped memory; the
  // request is noted and release_var carries it out.
  if (s->refcount == 0) unmap_segment(s, MSG_LONGJMP);
  else s->unmap_pending = 1;
}

// Sets the flag that makes release_var report each release with a traceback, and returns the
// previous value so that a caller can restore it.
KWO_VARIABLE *shm_debug(int, KWO_VARIABLE *argv[], char *) {
  int old = g_debug;
  g_debug = KWO_LongScalar(argv[0]);
  return KWO_GettmpLong(old);
}

// HELP, /SHARED_MEMORY
void shm_help(int, KWO_VARIABLE *[], KWO_HELP_OPTIONS *opts) {
  for (KWO_SHM_SEGMENT *s : all_segments()) {
    const char *nm = s->name->name;
    if (opts && opts->names && !kwo_reg_name_match(opts->names, nm)) continue;
    if (opts && opts->brief) {
      KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s", nm);
    } else {
      // Large enough for the longest case, a handle name and a file name of up to 1024 characters
      // each plus the fixed text.
      char prefix[3000];
      const char *pending = s->unmap_pending ? "UnmapPending, " : "";
      const char *destroy = s->destroy > 0 ? "DestroyOnUnmap, " : "";
      const char *sn = kinds[s->kind].short_name;
      long long off = static_cast<long long>(s->offset);
      switch (s->kind) {
        case KIND_FILE:
        case KIND_PRIVATE_FILE:
          std::snprintf(prefix, sizeof prefix, "<%s(%s%s%s), Offset(%lld), %sRefcnt(%d)> ", sn, s->handle_name,
                        s->handle_name[0] ? ", " : "", s->file_name, off, pending, s->refcount);
          break;
        case KIND_POSIX:
          std::snprintf(prefix, sizeof prefix, "<%s(%s), Offset(%lld), %s%sRefcnt(%d)> ", sn, s->handle_name, off,
                        destroy, pending, s->refcount);
          break;
        case KIND_SYSV:
          std::snprintf(prefix, sizeof prefix, "<%s(%d), Offset(%lld), %s%sRefcnt(%d)> ", sn, s->sysv_key, off,
                        destroy, pending, s->refcount);
          break;
        case KIND_LOCAL:
          std::snprintf(prefix, sizeof prefix, "<%s, Offset(%lld), %sRefcnt(%d)> ", sn, off, pending, s->refcount);
          break;
        default:
          std::snprintf(prefix, sizeof prefix, "<%s(%s), Offset(%lld), %sRefcnt(%d)> ", sn, s->handle_name, off,
                        pending, s->refcount);
          break;
      }
      // A description of the layout (no data) for the variable-style line.
      KWO_ARRAY desc;
      std::memset(&desc, 0, sizeof desc);
      desc.n_dim = static_cast<UCHAR>(s->n_dim);
      for (int i = 0; i < s->n_dim; i++) desc.dim[i] = s->dims[i];
      desc.n_elts = s->n_elts;
      KWO_VARIABLE v;
      std::memset(&v, 0, sizeof v);
      v.type = static_cast<UCHAR>(s->type);
      v.flags = VAR_ARRAY | (s->type == TYP_STRUCT ? VAR_STRUCT : 0);
      v.value.s.arr = &desc;
      v.value.s.sdef = s->type == TYP_STRUCT ? s->sdef : nullptr;
      KWO_HelpVariableLine(0, &v, nullptr, nullptr, nm, prefix);
    }
    if (!KWO_ToutMoreContinue()) break;
  }
}

// The numbers are the fewest and most positional arguments. SHMVAR takes a name and up to 8
// dimensions, which is why the plain arrays hold 9 pointers.
KWO_SYSFUN_DEF2 shm_functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(shm_debug), "SHMDEBUG", 1, 1, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(shm_var), "SHMVAR", 1, 9, KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_KEYWORDS,
     nullptr},
};
KWO_SYSFUN_DEF2 shm_procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(shm_map), "SHMMAP", 0, 9, KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_KEYWORDS,
     nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(shm_unmap), "SHMUNMAP", 1, 1, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};

void shm_exit_handler() { KWO_ShmReleaseAll(); }

// ---- reserving

// Bytes of memory the system could still give this process: what it reports
// available plus free swap (where shared-memory pages may go), within what
// the process's control groups leave; -1 when nothing says.
long long memory_room() {
  // Stays -1 until some source gives a figure. The values in /proc/meminfo are in kB: 1000000
  // available and 500000 of free swap make 1536000000 bytes. Swap counts only when the
  // MemAvailable line was found.
  long long room = -1;
  if (FILE *f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kb, avail = -1, swap = 0;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) avail = kb;
      else if (std::sscanf(line, "SwapFree: %lld kB", &kb) == 1) swap = kb;
    }
    std::fclose(f);
    if (avail >= 0) room = (avail + swap) * 1024;
  }
  const long long left = kwo_cgroup_memory_left("");
  // The smaller of the two figures applies, and a control group limit stands alone when
  // /proc/meminfo gave nothing.
  if (left >= 0 && (room < 0 || left < room)) room = left;
  return room;
}

}  // namespace

void kwo_register_shm_routines() {
  KWO_SysRtnAdd(shm_functions, 1, static_cast<int>(sizeof shm_functions / sizeof shm_functions[0]));
  KWO_SysRtnAdd(shm_procedures, 0, static_cast<int>(sizeof shm_procedures / sizeof shm_procedures[0]));
  KWO_HelpSetListing(KWO_HELP_MODE_SHARED_MEMORY, shm_help);
  KWO_ExitRegister(shm_exit_handler);
}

extern "C" {

void KWO_ShmReleaseAll(void) {
  g_debug = 0;
  // Unmaps every segment whatever its reference count. Errors are only reported with MSG_INFO, so
  // one failing segment does not keep the others mapped.
  for (KWO_SHM_SEGMENT *s : all_segments()) unmap_segment(s, MSG_INFO);
}

const char *KWO_ShmSegmentNameOf(const void *data) {
  KWO_SHM_SEGMENT *s = by_data(data);
  return s ? s->name->name : "<unknown>";
}

// Calls fn(offset, length, user) on pieces that together cover 0 to n once without overlap, and
// returns when all are done. fn can run on several threads at once, so it must guard what it
// shares, and it must not throw, since an exception leaving a thread ends the process.
void KWO_ShmInPieces(size_t n, void (*fn)(size_t, size_t, void *), void *user) {
  constexpr size_t piece = size_t{16} << 20;
  unsigned threads = std::thread::hardware_concurrency();
  if (threads > 8) threads = 8;
  // Below 32 MiB the work runs on the calling thread alone, as it does when hardware_concurrency
  // reports 0 or 1.
  if (n < 2 * piece || threads < 2) {
    fn(0, n, user);
    return;
  }
  // Rounded up to a multiple of 4096 because madvise needs a page-aligned start. For n = 40000000
  // and 8 threads, 5000000 becomes 5001216; seven pieces have that length and the last has
  // 4991488. Rounding up can use up n early, hence the t * chunk < n test.
  size_t chunk = (n / threads + 4095) & ~size_t{4095};
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t * chunk < n; t++) {
    size_t off = t * chunk, len = n - off < chunk ? n - off : chunk;
    try {
      pool.emplace_back([=] { fn(off, len, user); });
    } catch (const std::system_error &) {
      fn(off, len, user);  // no thread to be had: this piece on ours
    }
  }
  // The first piece runs here while the threads work on theirs; the joins must follow before user
  // or the memory can go out of scope.
  fn(0, chunk < n ? chunk : n, user);
  for (std::thread &th : pool) th.join();
}

// Returns 0 or an errno value, and writes why only on failure. view must be the address at which
// the byte at offset of fd is mapped, since the pages are made through the mapping first and
// through the descriptor if that fails.
int KWO_ShmReserve(int fd, void *view, KWO_LONG64 offset, KWO_LONG64 length, char *why, size_t why_len) {
  if (length <= 0) return 0;
  // An object whose pages all exist was reserved by its creator: walking the
  // pages again would cost as much as making them. A fresh one, or one that
  // another program sized, has holes.
  struct stat st;
  bool known = fstat(fd, &st) == 0;
  // st_blocks counts units of 512 bytes: 2048 blocks are 1048576 bytes, the whole of a 1 MiB
  // object. If fstat fails, no page is taken as made and the full length is asked for.
  KWO_LONG64 made = known ? static_cast<KWO_LONG64>(st.st_blocks) * 512 : 0;
  if (known && st.st_size >= offset + length && made >= static_cast<KWO_LONG64>(st.st_size)) return 0;
  // What the file system or the memory cannot hold is refused before any
  // page is made: making pages until the room runs out would first take the
  // machine's memory (and the out-of-memory killer this process or another).
  unsigned long long needed = static_cast<unsigned long long>(length - (made < length ? made : length));
  int e = 0;
  struct statvfs fs;
  long long room;
  // A file system that reports no blocks has no size to compare with, so only the memory check
  // applies to it.
  if (fstatvfs(fd, &fs) == 0 && fs.f_blocks > 0 &&
      needed > static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize)
    e = ENOSPC;
  else if ((room = memory_room()) >= 0 && needed > static_cast<unsigned long long>(room))
    e = ENOMEM;
  if (!e) {
    // Populating for writing in parallel costs what the first copy's faults
    // would have; where the kernel cannot populate, or a page could not be
    // made, posix_fallocate reserves the pages or names the reason.
    struct Job {
      UCHAR *view;
      // Atomic because several threads may fail together; the exchange stores only the first
      // error. It serves as a sign of failure, and the reason reported comes from posix_fallocate.
      std::atomic<int> err;
    } job{static_cast<UCHAR *>(view), {0}};
    KWO_ShmInPieces(
        static_cast<size_t>(length),
        [](size_t off, size_t len, void *user) {
          auto *j = static_cast<Job *>(user);
          if (madvise(j->view + off, len, MADV_POPULATE_WRITE) != 0) {
            int none = 0;
            j->err.compare_exchange_strong(none, errno);
          }
        },
        &job);
    // posix_fallocate returns the error number itself and does not set errno. If it manages what
    // populating could not, the result is 0 and the reservation stands.
    e = job.err ? posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length)) : 0;
  }
  if (e && why && why_len)
    std::snprintf(why, why_len, "%" PRId64 " bytes of shared memory (/dev/shm) could not be reserved: %s",
                  static_cast<int64_t>(length), std::strerror(e));
  return e;
}

}  // extern "C"
