// The class KWOFFSHAPE: ESRI shapefiles (geometry through shapelib's SHP
// interface, attribute tables through its DBF interface). Entities come back
// as KWO_SHAPE_ENTITY structures whose arrays live in heap pointers;
// attribute records are elements of an anonymous structure made from the
// table's fields.
//
// Native handles are kept in a table of this module keyed by the object's
// heap id; the LONG64 tags only mirror them, so an object restored from a
// save file (whose tags hold stale addresses) is simply closed.
//
// Large files opened for reading get one extra read-only handle pair per
// reader thread. A bulk read then reads the shapelib objects or attribute
// values on std::threads, each with its own pair, into native buffers; the
// language values are made afterwards on the calling thread, so worker
// threads never call into the core.
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <shapefil.h>

#include "kwo_module.h"

namespace {

// Codes in the enum below are minus the position in this table, counted from 0: the text at
// position 13 is the index-range one, and M_BADINDEX is -13. A new message goes at the end with
// the next negative number, because an insertion in the middle would shift the texts of the codes
// after it.
KWO_MSG_DEF messages[] = {
    {"KWO_M_SHAPE_FATAL", "%NShape fatal error: %s"},
    {"KWO_M_SHAPE_NOTOPEN", "%NA shapefile is not currently open."},
    {"KWO_M_SHAPE_NOATTROPEN", "%NAttribute file not open."},
    {"KWO_M_SHAPE_NOATTRIBS", "%NNo attributes exist for this shapefile."},
    {"KWO_M_SHAPE_NOENTITIES", "%NThe shapefile contains no entities."},
    {"KWO_M_SHAPE_HASRECS", "%NAttributes can only be added to files that contain no records."},
    {"KWO_M_SHAPE_BADATTRTYPE", "%NInvalid type specified. Only Long(%d), Double(%d) or String(%d) types are valid."},
    {"KWO_M_SHAPE_BADWIDTH", "%NWidth must be greater than 0."},
    {"KWO_M_SHAPE_BADPREC", "%NPrecision must be greater than 0 and less than 40."},
    {"KWO_M_SHAPE_BADATTRADD", "%NUnknown error while adding attribute."},
    {"KWO_M_SHAPE_BADINDXMATCH",
     "%NLength of record index array must be equal to the length of the data values array."},
    {"KWO_M_SHAPE_BADFIELDDEX", "%NInvalid field number."},
    {"KWO_M_SHAPE_BADDATATYPE", "%NData type doesn't match attribute type."},
    {"KWO_M_SHAPE_BADINDEX", "%NIndex value out of range."},
    {"KWO_M_SHAPE_ATTRSETERR", "%NUnknown error while setting attribute."},
    {"KWO_M_SHAPE_BADATTRREC", "%NInvalid Attribute record structure. The structure type must match the type."},
    {"KWO_M_SHAPE_FILEOPEN", "%NShapefile already open."},
    {"KWO_M_SHAPE_INDEXALLOC", "%NInternal error constructing entity index."},
    {"KWO_M_SHAPE_ATTRREADERR", "%NError reading attributes."},
    {"KWO_M_SHAPE_BADENTSTRUCT", "%NIncorrect structure type. Only entity structures types are acceptable."},
    {"KWO_M_SHAPE_ENTREADERR", "%NError reading entity."},
    {"KWO_M_SHAPE_BADENTPOINTER", "%NError retrieving entity. Bad KWO pointer."},
    {"KWO_M_SHAPE_NOARGENTITIES", "%NNo entities contained in the entity argument."},
    {"KWO_M_SHAPE_CREATEERR", "%NError creating entity. Unable to write entity."},
};
enum {
  M_FATAL = 0,
  M_NOTOPEN = -1,
  M_NOATTROPEN = -2,
  M_NOATTRIBS = -3,
  M_NOENTITIES = -4,
  M_HASRECS = -5,
  M_BADATTRTYPE = -6,
  M_BADWIDTH = -7,
  M_BADPREC = -8,
  M_BADATTRADD = -9,
  M_BADINDXMATCH = -10,
  M_BADFIELDDEX = -11,
  M_BADDATATYPE = -12,
  M_BADINDEX = -13,
  M_ATTRSETERR = -14,
  M_BADATTRREC = -15,
  M_FILEOPEN = -16,
  M_INDEXALLOC = -17,
  M_ATTRREADERR = -18,
  M_BADENTSTRUCT = -19,
  M_ENTREADERR = -20,
  M_BADENTPOINTER = -21,
  M_NOARGENTITIES = -22,
  M_CREATEERR = -23,
};
KWO_MSG_BLOCK *g_block = nullptr;

// Takes the codes whose text needs no argument. M_FATAL (%s) and M_BADATTRTYPE (three %d) are
// raised through KWO_MessageFromBlock directly, with their values. As the function never returns,
// callers test a pointer, call it, and use the pointer on the next line without an else branch.
[[noreturn]] void fail(int code) {
  KWO_MessageFromBlock(g_block, code, MSG_LONGJMP);
  throw 0;  // not reached: the message long-jumps
}

// ---------------------------------------------------------------- structures

#define TAG(n, t) {const_cast<char *>(n), nullptr, reinterpret_cast<void *>(t), 0}
#define END_TAGS {nullptr, nullptr, nullptr, 0}
// One dimension of 8 elements. store_entity fills them as the minimum of X, Y, Z and M in 0 to 3
// and the maximum of the same four in 4 to 7.
KWO_MEMINT bounds_dims[] = {1, 8};

// Instance reaches these tags by name and casts to a C type, so a type changed here has to change
// in the matching accessor too: TYP_INT goes with KWO_INT, TYP_LONG64 with KWO_LONG64, TYP_POINTER
// with KWO_HVID.
KWO_TAGDEF class_tags[] = {TAG("KWOFFSHAPE_TOP", TYP_LONG64), TAG("KWOFFSHAPEVERSION", TYP_INT),
                           TAG("FILENAME", TYP_STRING),      TAG("ISOPEN", TYP_INT),
                           TAG("SHPTYPE", TYP_INT),          TAG("PATTRIBUTE", TYP_POINTER),
                           TAG("SHAPEHANDLE", TYP_LONG64),   TAG("DBFHANDLE", TYP_LONG64),
                           TAG("KWOFFSHAPE_BOTTOM", TYP_LONG64), END_TAGS};
// The pointer tags VERTICES, MEASURE, PARTS, PART_TYPES and ATTRIBUTES hold heap ids, 0 for none.
// A new pointer tag also needs a place in EntityLayout and in the list that m_destroyentity walks,
// or its heap variable would outlive the entity.
KWO_TAGDEF entity_tags[] = {TAG("SHAPE_TYPE", TYP_LONG),
                            TAG("ISHAPE", TYP_LONG),
                            {const_cast<char *>("BOUNDS"), bounds_dims, reinterpret_cast<void *>(TYP_DOUBLE), 0},
                            TAG("N_VERTICES", TYP_LONG),
                            TAG("VERTICES", TYP_POINTER),
                            TAG("MEASURE", TYP_POINTER),
                            TAG("N_PARTS", TYP_LONG),
                            TAG("PARTS", TYP_POINTER),
                            TAG("PART_TYPES", TYP_POINTER),
                            TAG("ATTRIBUTES", TYP_POINTER),
                            END_TAGS};
// One element describes one table field; GETPROPERTY returns a vector of them for ATTRIBUTE_INFO.
KWO_TAGDEF attribute_tags[] = {TAG("NAME", TYP_STRING), TAG("TYPE", TYP_LONG), TAG("WIDTH", TYP_LONG),
                               TAG("PRECISION", TYP_LONG), END_TAGS};
#undef TAG

// The structures table near the end passes the addresses of these three for registration. Code
// that needs a definition reads them at call time, not during static initialization.
KWO_STRUCTDEF *g_class = nullptr;
KWO_STRUCTDEF *g_entity = nullptr;
KWO_STRUCTDEF *g_attribute = nullptr;

// Offsets of the entity structure's tags, found once.
struct EntityLayout {
  // size is the byte length of one entity and also the mark that the offsets have been found:
  // while it is 0, entity_layout looks them up.
  KWO_MEMINT type, ishape, bounds, n_vertices, vertices, measure, n_parts, parts, part_types, attributes, size;
};
// The lookup waits for the first call because g_entity has to be set by then. The offsets are
// assigned in one step, so if a tag name is not found and the lookup jumps away, size is still 0
// and the next call tries again.
const EntityLayout &entity_layout() {
  static EntityLayout l{};
  if (!l.size) {
    auto off = [](const char *n) { return KWO_StructTagInfoByName(g_entity, n, MSG_LONGJMP, nullptr); };
    // Values are matched to the members by position, so this list must keep the order in which
    // EntityLayout declares them.
    l = {off("SHAPE_TYPE"), off("ISHAPE"),  off("BOUNDS"),     off("N_VERTICES"), off("VERTICES"), off("MEASURE"),
         off("N_PARTS"),    off("PARTS"),   off("PART_TYPES"), off("ATTRIBUTES"), g_entity->length};
  }
  return l;
}

template <typename T>
T &at(UCHAR *base, KWO_MEMINT offset) {
  // No check of type or range is made: T must be the C type of the tag at that offset, such as
  // KWO_LONG for N_PARTS or KWO_HVID for PARTS.
  return *reinterpret_cast<T *>(base + offset);
}

// ---------------------------------------------------------------- shape types

bool valid_type(int t) {
  // open_file asks this before it creates a file, so a type number outside the list gives a
  // failure result and leaves nothing on disk. The null shape type is not in the list.
  switch (t) {
    case SHPT_POINT: case SHPT_ARC: case SHPT_POLYGON: case SHPT_MULTIPOINT: case SHPT_POINTZ: case SHPT_ARCZ:
    case SHPT_POLYGONZ: case SHPT_MULTIPOINTZ: case SHPT_POINTM: case SHPT_ARCM: case SHPT_POLYGONM:
    case SHPT_MULTIPOINTM: case SHPT_MULTIPATCH:
      return true;
    default:
      return false;
  }
}
// These types keep their one coordinate in BOUNDS and use no VERTICES array. Multipoints are left
// out since they do have one, even with a single vertex.
bool point_type(int t) { return t == SHPT_POINT || t == SHPT_POINTZ || t == SHPT_POINTM; }
// Decides between 3 and 2 coordinates per vertex, both when entities are read and when they are
// written.
bool z_type(int t) {
  return t == SHPT_POINTZ || t == SHPT_ARCZ || t == SHPT_POLYGONZ || t == SHPT_MULTIPOINTZ || t == SHPT_MULTIPATCH;
}
// For these types PUTENTITY insists on a MEASURE array; for the Z types it is optional. A
// multipatch counts as both a Z and an M type.
bool m_type(int t) {
  return t == SHPT_POINTM || t == SHPT_ARCM || t == SHPT_POLYGONM || t == SHPT_MULTIPOINTM || t == SHPT_MULTIPATCH;
}

// ---------------------------------------------------------------- settings

// Leading decimal digits of a variable, or the default when it has none.
unsigned long env_number(const char *name, unsigned long dflt) {
  // The first character has to be a digit, so an empty value, "-2" and " 4" all give the default,
  // while "8x" gives 8 and "0" gives 0.
  const char *v = std::getenv(name);
  if (!v || !std::isdigit(static_cast<unsigned char>(v[0]))) return dflt;
  // strtoul leaves errno alone on success, so an ERANGE from some earlier call would be mistaken
  // for an overflow here without this reset.
  errno = 0;
  unsigned long n = std::strtoul(v, nullptr, 10);
  return errno == ERANGE ? dflt : n;
}

// The affinity mask counts the processors this process may run on: limited to 2 of 64, it answers
// 2. The fallback serves when the mask cannot be read, and its minimum of 1 covers
// hardware_concurrency, which may answer 0 when it does not know.
unsigned long hardware_threads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned long>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The environment is read again on each call, so a program may change the variable during a
// session. A result of 0 or 1 turns threading off.
unsigned long thread_setting() {
  // More threads than this gain nothing and only hold open files.
  return std::min(env_number("KWO_SHAPE_NUM_THREADS", hardware_threads()), 256ul);
}
// open_file compares with "greater than": at the default a file of 10000 records gets no extra
// handles and one of 10001 does.
unsigned long entity_threshold() { return env_number("KWO_SHAPE_ENTITY_THRESHOLD", 10000); }

// ---------------------------------------------------------------- library calls

// shapelib's I/O hooks with its error reports silenced: a failure reaches
// the language as the method's result or message, never as text on stderr.
SAHooks *hooks() {
  // Built once and shared by all opens. SASetupDefaultHooks fills the whole structure, so the
  // silent Error function has to be put in after it.
  static SAHooks h = [] {
    SAHooks x;
    SASetupDefaultHooks(&x);
    x.Error = [](const char *) {};
    return x;
  }();
  return &h;
}
// Both helpers answer null on failure, and the callers decide whether that is an error.
SHPHandle shp_open(const std::string &name, const char *mode) { return SHPOpenLL(name.c_str(), mode, hooks()); }
DBFHandle dbf_open(const std::string &name, const char *mode) { return DBFOpenLL(name.c_str(), mode, hooks()); }

// Whether the records an attribute table declares fit in its file: shapelib
// believes the header's count and reads zeros past the end (for as many
// records as a damaged count claims).
bool dbf_fits_file(DBFHandle dbf) {
  // Example: a header of 97 bytes and 1000 records of 20 bytes need 20097 bytes. A file of 20097
  // or 20098 bytes passes (an end mark may follow the records), one of 20096 is refused. When the
  // end of the file cannot be sought, the size is unknown and the table is accepted.
  SAHooks &h = dbf->sHooks;
  SAOffset here = h.FTell(dbf->fp);
  if (h.FSeek(dbf->fp, 0, SEEK_END) != 0) return true;
  SAOffset size = h.FTell(dbf->fp);
  // The file position is put back before any answer that depends on the size, so the check leaves
  // the handle as it found it.
  h.FSeek(dbf->fp, here, SEEK_SET);
  // Tested before the sum below, where a negative count cast to unsigned would turn into a huge
  // number. 32 bytes is the fixed part at the start of a DBF header.
  if (dbf->nRecords < 0 || dbf->nRecordLength < 1 || dbf->nHeaderLength < 32) return false;
  // Each factor is widened before the multiplication, since records times record length can exceed
  // an int.
  return static_cast<unsigned long long>(dbf->nHeaderLength) +
             static_cast<unsigned long long>(dbf->nRecords) * static_cast<unsigned long long>(dbf->nRecordLength) <=
         static_cast<unsigned long long>(size);
}

// ---------------------------------------------------------------- per-thread handles

struct Pair {
  // The handles of one worker thread, which it does not share while a range is running. shp stays
  // null for a table opened alone, and dbf stays null when a shapefile has no table beside it.
  SHPHandle shp = nullptr;
  DBFHandle dbf = nullptr;
  // The destructor closes what was opened, so a Pair must not be copied, or both copies would
  // close the same handles. Pairs therefore holds them through unique_ptr.
  ~Pair() {
    if (shp) SHPClose(shp);
    if (dbf) DBFClose(dbf);
  }
};
using Pairs = std::vector<std::unique_ptr<Pair>>;
// Keyed by file name and not by object, so two objects reading the same file share one set.
// Closing either object drops the entry, and the other then reads on the calling thread with its
// own handles. The shared_ptr keeps a set alive for a reader that has already fetched it.
std::map<std::string, std::shared_ptr<Pairs>> g_pairs;

// All or nothing: if a needed handle cannot be opened, the function returns before the set is
// stored, the pairs opened so far close themselves, and the file is read without threads. No error
// is raised, because the object's own handles are enough.
void register_pairs(const std::string &name, bool dbf_only) {
  if (g_pairs.count(name)) return;
  // The size of the set is fixed here. A shape pair holds up to three open files (.shp, .shx and
  // .dbf), so 8 threads can mean 24 of them.
  const unsigned long n = thread_setting();
  auto pairs = std::make_shared<Pairs>();
  for (unsigned long i = 0; i < n; ++i) {
    auto p = std::make_unique<Pair>();
    if (!dbf_only) {
      p->shp = shp_open(name, "rb");
      if (!p->shp) return;
    }
    p->dbf = dbf_open(name, "rb");
    // Beside shapes a missing table is normal and the pair is kept with a null dbf; for a table
    // opened alone there would be nothing to read.
    if (!p->dbf && dbf_only) return;
    pairs->push_back(std::move(p));
  }
  g_pairs[name] = pairs;
}

// The pairs of a file when a bulk read is to be threaded.
std::shared_ptr<Pairs> threaded_pairs(const std::string &name) {
  // Null tells the caller to read with the object's own handles. The setting is checked again
  // here, so lowering it to 1 stops threading for files already open; any other change does not
  // alter the number of pairs made at opening.
  if (thread_setting() <= 1) return nullptr;
  auto it = g_pairs.find(name);
  return it == g_pairs.end() ? nullptr : it->second;
}

// Runs work(pair, first, end) for contiguous ranges of m items, one range per
// pair (the last takes the remainder), each on its own thread; answers
// whether every range succeeded. A thread that cannot be started leaves its
// range to the calling thread with that range's pair.
template <typename Work>
bool run_ranges(Pairs &pairs, KWO_MEMINT m, Work work) {
  // No more ranges than items, so none is empty. With 10 items and 4 pairs, d is 2 and the ranges
  // are 0-2, 2-4, 4-6 and 6-10, ends excluded; with 3 items and 8 pairs, three ranges of one item
  // run. With no items w is 0, and the return on the next line also avoids a division by zero.
  const KWO_MEMINT w = std::min<KWO_MEMINT>(static_cast<KWO_MEMINT>(pairs.size()), m);
  if (w <= 0) return true;
  const KWO_MEMINT d = m / w;
  // One char per range and not vector<bool>, whose elements share bytes: threads writing
  // neighbouring flags would then race.
  std::vector<char> ok(static_cast<size_t>(w), 1);
  std::vector<std::thread> threads;
  // An exception that left a thread's function would end the process, so whatever work throws, a
  // failed allocation for instance, becomes a failed range.
  auto body = [&](KWO_MEMINT i) {
    try {
      ok[static_cast<size_t>(i)] = work(*pairs[static_cast<size_t>(i)], i * d, i == w - 1 ? m : (i + 1) * d) ? 1 : 0;
    } catch (...) {
      ok[static_cast<size_t>(i)] = 0;
    }
  };
  // Ranges whose thread could not be started. They run only after the start loop, so that the
  // calling thread does not delay the threads still to be started.
  std::vector<KWO_MEMINT> here;
  for (KWO_MEMINT i = 0; i < w; ++i) {
    try {
      threads.emplace_back(body, i);
    } catch (...) {
      here.push_back(i);
    }
  }
  for (KWO_MEMINT i : here) body(i);
  // Every thread has to be joined before ok is read and before this function returns, because the
  // threads use its local variables and the caller's buffers by reference.
  for (std::thread &t : threads) t.join();
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

// ---------------------------------------------------------------- instances

struct Native {
  // The handles an object reads and writes through itself, apart from the per-thread pairs. Either
  // may be null.
  SHPHandle shp = nullptr;
  DBFHandle dbf = nullptr;
};
// This table, not the object's tags, decides which handles exist. An entry is made by set_native
// and removed by close_instance.
std::map<KWO_HVID, Native> g_native;

// A light view of an object: the accessors return pointers into its tags, so writing through them
// changes the object itself. That is also why the setters can be const.
struct Instance {
  KWO_HVID id;
  kwo_module::ClassPart part;
  KWO_STRING *filename() const { return part.field<KWO_STRING>("FILENAME"); }
  KWO_INT *isopen() const { return part.field<KWO_INT>("ISOPEN"); }
  KWO_INT *shptype() const { return part.field<KWO_INT>("SHPTYPE"); }
  // Heap id of the one-element record template that record_def makes, or 0 before it is needed.
  KWO_HVID *pattribute() const { return part.field<KWO_HVID>("PATTRIBUTE"); }
  KWO_LONG64 *shp_tag() const { return part.field<KWO_LONG64>("SHAPEHANDLE"); }
  KWO_LONG64 *dbf_tag() const { return part.field<KWO_LONG64>("DBFHANDLE"); }
  // FILENAME replaced, its old text freed.
  void set_name(const char *text) const {
    KWO_StrDelete(filename(), 1);
    KWO_StrStore(filename(), text);
  }
  std::string name() const {
    const KWO_STRING *s = filename();
    return s->slen > 0 ? std::string(s->s, static_cast<size_t>(s->slen)) : std::string();
  }
  // The handles this module opened for the object; none for an object whose
  // tags do not name them.
  Native native() const {
    // Both tags must equal the table's handles. A null handle is stored as 0, so an object opened
    // without an attribute table still matches. For a mismatch two null handles come back, and the
    // methods then act as if nothing were open.
    auto it = g_native.find(id);
    if (it == g_native.end()) return {};
    Native n = it->second;
    if (*shp_tag() != reinterpret_cast<intptr_t>(n.shp) || *dbf_tag() != reinterpret_cast<intptr_t>(n.dbf)) return {};
    return n;
  }
  // Table and tags are written together because native() answers nothing as soon as they differ.
  void set_native(const Native &n) const {
    g_native[id] = n;
    *shp_tag() = reinterpret_cast<intptr_t>(n.shp);
    *dbf_tag() = reinterpret_cast<intptr_t>(n.dbf);
  }
};

Instance instance(KWO_VARIABLE *self) {
  return Instance{self->value.hvid, kwo_module::ClassPart::of(g_class, "KWOFFSHAPE", self)};
}

// Also fails for an object opened with DBF_ONLY, which has a table but no shape handle.
SHPHandle need_shp(const Instance &in) {
  SHPHandle h = in.native().shp;
  if (!h) fail(M_NOTOPEN);
  return h;
}

// The number comes from the open handle on each call, so entities written through it since opening
// are counted.
int entity_count(SHPHandle h) {
  int n = 0, type = 0;
  SHPGetInfo(h, &n, &type, nullptr, nullptr);
  return n;
}

// Closes the object's files and forgets its template; also the session
// reset of an object.
void close_instance(const Instance &in) {
  // The name is read before the end of this function clears it, since it is the key of the
  // per-thread handles, which are dropped before the object's own files are closed.
  const std::string name = in.name();
  if (!name.empty()) g_pairs.erase(name);
  auto it = g_native.find(in.id);
  if (it != g_native.end()) {
    // native() compares the tags with the table, so this has to come before the tags are zeroed
    // below; the other way round it would answer null handles and the files would stay open.
    Native n = in.native();
    if (n.shp) SHPClose(n.shp);
    if (n.dbf) DBFClose(n.dbf);
    g_native.erase(it);
  }
  *in.shp_tag() = 0;
  *in.dbf_tag() = 0;
  // The program can reach the template through its pointer and may have freed it already, hence
  // the lookup before the delete.
  if (*in.pattribute() && KWO_HeapVarHashFind(*in.pattribute())) KWO_HeapVarDelete(*in.pattribute(), nullptr, 0);
  *in.isopen() = 0;
  *in.shptype() = 0;
  *in.pattribute() = 0;
  // With the name empty, the tags 0 and the table entry gone, a second call finds nothing to do,
  // as when CLEANUP follows CLOSE.
  in.set_name("");
}

void session_reset(KWO_HEAPVAR *hv) {
  // A reset is given the heap variable and not a method's self argument, so the class part is
  // looked up here; an object without one is skipped.
  UCHAR *top = KWO_ObjGetInstanceData(&hv->value, 0, "KWOFFSHAPE", 0);
  if (top) close_instance(Instance{hv->id, kwo_module::ClassPart(g_class, "KWOFFSHAPE", top)});
}

// ---------------------------------------------------------------- temporaries

// A temporary freed at the end of the scope unless released.
struct Temp {
  // Copying is disabled because two owners would free the same temporary twice.
  KWO_VARIABLE *v = nullptr;
  Temp() = default;
  explicit Temp(KWO_VARIABLE *t) : v(t) {}
  Temp(const Temp &) = delete;
  Temp &operator=(const Temp &) = delete;
  ~Temp() {
    if (v) KWO_Deltmp(v);
  }
  // For handing the temporary on, as a method's result or to heap_pointer. Afterwards the
  // destructor has nothing to free.
  KWO_VARIABLE *release() {
    KWO_VARIABLE *t = v;
    v = nullptr;
    return t;
  }
};

// A converted argument, freed when the conversion made a new temporary.
struct Converted {
  // v is the argument itself when it already has the wanted type, and then it belongs to the
  // caller, so the destructor compares v with orig before freeing. Pointers from data() must not
  // be used after the Converted goes out of scope.
  KWO_VARIABLE *v;
  KWO_VARIABLE *orig;
  Converted(KWO_VARIABLE *var, int type) : v(KWO_VarTypeConvert(var, type)), orig(var) {}
  Converted(const Converted &) = delete;
  Converted &operator=(const Converted &) = delete;
  ~Converted() {
    if (v != orig) KWO_Deltmp(v);
  }
  KWO_MEMINT n() const { return KWO_VarNElts(v); }
  template <typename T>
  T *data() const {
    // An array's elements are in its data block, a scalar's value inside the variable. Either way
    // the caller gets a pointer to n() elements, so a scalar reads like an array of one.
    return reinterpret_cast<T *>((v->flags & VAR_NOT_SCALAR) ? v->value.arr->data : v->value.bytes);
  }
};

// A heap pointer holding the temporary's value (taken over; the temporary
// is freed).
KWO_HVID heap_pointer(KWO_VARIABLE *tmp) {
  // The variable is gone when this returns, so a caller that guards it with a Temp calls release()
  // directly afterwards; otherwise it would be freed a second time.
  const KWO_HVID id = KWO_HeapVarNew(TYP_POINTER, tmp, KWO_HVNEW_MOVE, MSG_LONGJMP)->id;
  KWO_Deltmp(tmp);
  return id;
}

template <typename T>
KWO_HVID heap_array(int type, int n_dim, const KWO_MEMINT *dims, const T *src) {
  // The array is made without being cleared, since the copy fills all of it. The copy's length is
  // that of the new array, so src must hold as many elements as dims describe: {3, 5} of doubles
  // copies 120 bytes.
  KWO_VARIABLE *v = nullptr;
  char *d = KWO_MakeTempArray(type, n_dim, dims, KWO_ARR_INI_NOP, &v);
  Temp t(v);
  std::memcpy(d, src, static_cast<size_t>(v->value.arr->arr_len));
  const KWO_HVID id = heap_pointer(v);
  t.release();
  return id;
}

// The value a live heap pointer holds, or null.
KWO_VARIABLE *live(KWO_HVID id) {
  // Null stands for id 0, for a pointer that has been freed and for one whose value is undefined,
  // so callers need a single test.
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && hv->value.type != TYP_UNDEFINED ? &hv->value : nullptr;
}

// ---------------------------------------------------------------- attributes

// The language type of a field: STRING, LONG (DOUBLE for a wide integer
// field with a value beyond 32 bits), DOUBLE; 0 for none.
int field_language_type(DBFHandle dbf, int field) {
  int width = 0, dec = 0;
  // Logical fields count as strings because they are read and written as text such as T or F.
  // Dates are eight digits, which fit a LONG.
  switch (DBFGetFieldInfo(dbf, field, nullptr, &width, &dec)) {
    case FTString:
    case FTLogical:
      return TYP_STRING;
    case FTDouble:
      return TYP_DOUBLE;
    case FTDate:
      return TYP_LONG;
    case FTInteger: {
      // Nine characters reach at most 999999999, within 32 bits, so no record needs to be looked
      // at. From width 10 on, the values decide: a single 3000000000 makes the field DOUBLE. That
      // costs a pass over the table up to the first such value, and means that two files with
      // equal field definitions can get different types.
      if (width <= 9) return TYP_LONG;
      const int n = DBFGetRecordCount(dbf);
      for (int r = 0; r < n; ++r) {
        const char *s = DBFReadStringAttribute(dbf, r, field);
        if (!s) continue;
        // Cleared for each value, as strtoll sets errno on overflow and does not reset it on
        // success.
        errno = 0;
        const long long v = std::strtoll(s, nullptr, 10);
        if (errno == ERANGE || v < std::numeric_limits<KWO_LONG>::min() || v > std::numeric_limits<KWO_LONG>::max())
          return TYP_DOUBLE;
      }
      return TYP_LONG;
    }
    default:
      return 0;
  }
}

// The attribute-record structure of the open table, made on first need;
// null when the table has no fields or a field of no language type.
KWO_STRUCTDEF *record_def(const Instance &in, DBFHandle dbf) {
  // The template keeps the definition, so all records read from the open table share one structure
  // and the scan for wide integers is not repeated per call. m_addattribute and close_instance
  // discard the template when it no longer applies.
  if (KWO_HVID id = *in.pattribute()) {
    KWO_VARIABLE *v = live(id);
    if (v && v->type == TYP_STRUCT) return v->value.s.sdef;
    // The program changed the template's pointer: it is given up.
    if (KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
    *in.pattribute() = 0;
    // This call gives no definition and the caller raises its error. PATTRIBUTE is 0 now, so the
    // next call builds a new template from the table's fields.
    return nullptr;
  }
  const int n = DBFGetFieldCount(dbf);
  if (n <= 0) return nullptr;
  std::vector<std::string> names;
  std::vector<KWO_TAGDEF> tags;
  // The tags keep pointers to the text inside these strings. Without room reserved up front,
  // growing the vector would move the strings, and the pointers taken for earlier fields would
  // dangle.
  names.reserve(static_cast<size_t>(n));
  for (int f = 0; f < n; ++f) {
    const int t = field_language_type(dbf, f);
    if (!t) return nullptr;
    // Tags are named by field number, ATTRIBUTE_0, ATTRIBUTE_1 and so on; the field's own name can
    // be had from GETPROPERTY.
    names.push_back("ATTRIBUTE_" + std::to_string(f));
    tags.push_back({const_cast<char *>(names.back().c_str()), nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(t)), 0});
  }
  // The null entry ends the list, so a table of 3 fields gives 4 entries.
  tags.push_back({nullptr, nullptr, nullptr, 0});
  KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, tags.data());
  // A single element is made and moved to the heap, where PATTRIBUTE keeps it.
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempStructVector(def, 1, &v, 1);
  Temp t(v);
  *in.pattribute() = heap_pointer(v);
  t.release();
  return def;
}

// One field value read from a table, kept natively.
struct FieldValue {
  // Just one member is set, chosen by the type of the field's tag. The text is a copy because
  // shapelib returns a pointer into a buffer of the handle that a later read reuses.
  KWO_LONG l = 0;
  double d = 0;
  std::string s;
};

// Runs on worker threads, so it uses its own handle, only reads def and writes nothing but out,
// which must have room for def->ntags values. Field number and tag number are the same, as
// record_def makes one tag per field in order.
void read_record(DBFHandle dbf, KWO_STRUCTDEF *def, int record, FieldValue *out) {
  for (int f = 0; f < def->ntags; ++f) {
    switch (def->tags[f].var.type) {
      case TYP_LONG: out[f].l = DBFReadIntegerAttribute(dbf, record, f); break;
      case TYP_DOUBLE: out[f].d = DBFReadDoubleAttribute(dbf, record, f); break;
      default: {
        const char *s = DBFReadStringAttribute(dbf, record, f);
        out[f].s = s ? s : "";
      }
    }
  }
}

// The second half of read_record, run on the calling thread because storing a string calls into
// the core. elt must be an element of the same def that the values were read with.
void store_record(KWO_STRUCTDEF *def, UCHAR *elt, const FieldValue *in) {
  for (int f = 0; f < def->ntags; ++f) {
    UCHAR *p = elt + def->tags[f].offset;
    switch (def->tags[f].var.type) {
      case TYP_LONG: at<KWO_LONG>(p, 0) = in[f].l; break;
      case TYP_DOUBLE: at<double>(p, 0) = in[f].d; break;
      default: KWO_StrStore(reinterpret_cast<KWO_STRING *>(p), in[f].s.c_str());
    }
  }
}

// Records read into a new vector of template elements, threaded when the
// file has per-thread handles.
KWO_VARIABLE *read_records(const Instance &in, DBFHandle dbf, const std::vector<int> &records) {
  KWO_STRUCTDEF *def = record_def(in, dbf);
  if (!def) fail(M_ATTRREADERR);
  const size_t nf = static_cast<size_t>(def->ntags);
  // One flat buffer: field f of the i-th requested record is at i * nf + f, so with 3 fields the
  // values of i = 2 start at 6.
  std::vector<FieldValue> values(records.size() * nf);
  bool ok = true;
  if (auto pairs = threaded_pairs(in.name())) {
    // Each range fills its own stretch of values, so the threads need no lock. The results keep
    // the order of the request whichever thread finishes first.
    ok = run_ranges(*pairs, static_cast<KWO_MEMINT>(records.size()), [&](Pair &p, KWO_MEMINT a, KWO_MEMINT b) {
      if (!p.dbf) return false;
      for (KWO_MEMINT i = a; i < b; ++i) read_record(p.dbf, def, records[static_cast<size_t>(i)], &values[static_cast<size_t>(i) * nf]);
      return true;
    });
  } else {
    for (size_t i = 0; i < records.size(); ++i) read_record(dbf, def, records[i], &values[i * nf]);
  }
  if (!ok) fail(M_ATTRREADERR);
  // The language vector is made only after all reads have succeeded and the threads have been
  // joined.
  KWO_VARIABLE *v = nullptr;
  UCHAR *data = reinterpret_cast<UCHAR *>(KWO_MakeTempStructVector(def, static_cast<KWO_MEMINT>(records.size()), &v, 1));
  Temp t(v);
  const KWO_MEMINT len = v->value.arr->elt_len;
  for (size_t i = 0; i < records.size(); ++i) store_record(def, data + static_cast<KWO_MEMINT>(i) * len, &values[i * nf]);
  return t.release();
}

// The type a field's values are written from: STRING, LONG or DOUBLE; 0 for
// none.
int write_type(DBFFieldType t) {
  // m_setattributes converts values to this type, and write_records compares tags with it.
  // write_value casts its pointer on the strength of it, so the two functions must agree for each
  // field type.
  switch (t) {
    case FTString: case FTLogical: return TYP_STRING;
    case FTInteger: case FTDate: return TYP_LONG;
    case FTDouble: return TYP_DOUBLE;
    default: return 0;
  }
}

bool write_value(DBFHandle dbf, int record, int field, const void *value) {
  // A record number equal to the count appends a record. With 5 records, 0 to 4 overwrite, 5 adds
  // one and 6 is refused.
  if (record < 0 || record > DBFGetRecordCount(dbf)) return false;
  const DBFFieldType t = DBFGetFieldInfo(dbf, field, nullptr, nullptr, nullptr);
  switch (t) {
    case FTString: {
      const KWO_STRING *s = static_cast<const KWO_STRING *>(value);
      return DBFWriteStringAttribute(dbf, record, field, s->slen > 0 ? s->s : "") != 0;
    }
    case FTInteger: case FTDate:
      return DBFWriteIntegerAttribute(dbf, record, field, *static_cast<const KWO_LONG *>(value)) != 0;
    case FTDouble:
      return DBFWriteDoubleAttribute(dbf, record, field, *static_cast<const double *>(value)) != 0;
    case FTLogical: {
      const KWO_STRING *s = static_cast<const KWO_STRING *>(value);
      // The first character alone decides, and case matters: "True" writes T, while "t" or an
      // empty string writes a null value.
      const char c = s->slen > 0 ? s->s[0] : '\0';
      if (c == 'T' || c == 'F') return DBFWriteLogicalAttribute(dbf, record, field, c) != 0;
      return DBFWriteNULLAttribute(dbf, record, field) != 0;
    }
    default:
      return false;
  }
}

// Writes the elements of a record structure to the records given, in order.
// A table opened for reading takes no writes: shapelib accepts them into its
// buffers and loses them (and the records it then reads back are wrong).
void write_records(DBFHandle dbf, bool writable, const std::vector<int> &records, KWO_VARIABLE *value) {
  if (value->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(value, MSG_LONGJMP);
  KWO_STRUCTDEF *def = value->value.s.sdef;
  const int nf = DBFGetFieldCount(dbf);
  // The number of fields, their types and the absence of arrays and nested structures are all
  // checked before the first write, so a structure of the wrong form changes nothing in the table.
  if (def->ntags != nf) fail(M_BADATTRREC);
  for (int f = 0; f < nf; ++f)
    if (def->tags[f].var.type != write_type(DBFGetFieldInfo(dbf, f, nullptr, nullptr, nullptr)) ||
        (def->tags[f].var.flags & (VAR_ARRAY | VAR_STRUCT)))
      fail(M_BADATTRREC);
  if (!writable) fail(M_ATTRSETERR);
  KWO_ARRAY *a = value->value.s.arr;
  for (size_t i = 0; i < records.size(); ++i) {
    // Elements are reused in turn when there are fewer of them than records: 5 records from 2
    // elements take 0, 1, 0, 1, 0. For a single record the first element is used.
    UCHAR *elt = a->data + static_cast<KWO_MEMINT>(i % static_cast<size_t>(a->n_elts)) * a->elt_len;
    for (int f = 0; f < nf; ++f)
      if (!write_value(dbf, records[i], f, elt + def->tags[f].offset)) fail(M_ATTRSETERR);
  }
}

// ---------------------------------------------------------------- entities

// A shapelib object read natively.
struct ObjectPtr {
  // Owns one object and can be moved but not copied, so each object is destroyed once and a vector
  // of them can be resized.
  SHPObject *o = nullptr;
  ObjectPtr() = default;
  ObjectPtr(ObjectPtr &&other) noexcept : o(other.o) { other.o = nullptr; }
  ObjectPtr &operator=(ObjectPtr &&other) noexcept {
    // The old object goes to the right-hand side and is destroyed with it. Assigning ObjectPtr()
    // therefore frees the object at once, which m_getentity relies on.
    std::swap(o, other.o);
    return *this;
  }
  ~ObjectPtr() {
    if (o) SHPDestroyObject(o);
  }
};

// Fills one entity element from a shapelib object.
void store_entity(UCHAR *e, const SHPObject *o) {
  // Calls into the core through heap_array, so it belongs on the calling thread. Tags that do not
  // apply to the shape type keep the value they had in the element passed in.
  const EntityLayout &l = entity_layout();
  const int type = o->nSHPType;
  const int n = o->nVertices;
  at<KWO_LONG>(e, l.type) = type;
  at<KWO_LONG>(e, l.ishape) = o->nShapeId;
  at<KWO_LONG>(e, l.n_vertices) = n;
  // Positions 0 to 3 are the minimum of X, Y, Z and M, 4 to 7 the maximum. Z and M are filled
  // further down, and only where the entity has them.
  double *b = &at<double>(e, l.bounds);
  b[0] = o->dfXMin;
  b[1] = o->dfYMin;
  b[4] = o->dfXMax;
  b[5] = o->dfYMax;
  // A point's coordinates are its bounds: a point at (3, 4) gets 3 and 4 in positions 0 and 1 and
  // again in 4 and 5. It returns before any array is made, so the pointer tags are not touched.
  if (point_type(type)) {
    b[2] = b[6] = o->dfZMin;
    b[3] = b[7] = o->dfMMin;
    return;
  }
  if (n > 0) {
    // Coordinates are interleaved by vertex: two vertices with Z are stored as x0 y0 z0 x1 y1 z1
    // with dimensions {3, 2}, without Z as x0 y0 x1 y1 with {2, 2}.
    const int dim = z_type(type) ? 3 : 2;
    std::vector<double> xyz(static_cast<size_t>(n) * static_cast<size_t>(dim));
    for (int i = 0; i < n; ++i) {
      xyz[static_cast<size_t>(i * dim)] = o->padfX[i];
      xyz[static_cast<size_t>(i * dim + 1)] = o->padfY[i];
      if (dim == 3) xyz[static_cast<size_t>(i * dim + 2)] = o->padfZ[i];
    }
    const KWO_MEMINT dims[2] = {dim, n};
    at<KWO_HVID>(e, l.vertices) = heap_array(TYP_DOUBLE, 2, dims, xyz.data());
  }
  if (z_type(type)) {
    b[2] = o->dfZMin;
    b[6] = o->dfZMax;
  }
  // The second condition covers Z shapes whose record also carries measures, which the type alone
  // does not tell.
  if (m_type(type) || o->bMeasureIsUsed) {
    b[3] = o->dfMMin;
    b[7] = o->dfMMax;
    if (n > 0) {
      const KWO_MEMINT dims[1] = {n};
      at<KWO_HVID>(e, l.measure) = heap_array(TYP_DOUBLE, 1, dims, o->padfM);
    }
  }
  at<KWO_LONG>(e, l.n_parts) = o->nParts;
  // Shapes without parts, such as multipoints, leave PARTS alone.
  if (o->nParts > 0) {
    const KWO_MEMINT dims[1] = {o->nParts};
    // Copied element by element into KWO_LONG, so the heap array gets the language's integer type
    // whatever the width of shapelib's int.
    std::vector<KWO_LONG> v(o->panPartStart, o->panPartStart + o->nParts);
    at<KWO_HVID>(e, l.parts) = heap_array(TYP_LONG, 1, dims, v.data());
    if (type == SHPT_MULTIPATCH) {
      v.assign(o->panPartType, o->panPartType + o->nParts);
      at<KWO_HVID>(e, l.part_types) = heap_array(TYP_LONG, 1, dims, v.data());
    }
  }
}

// The index list of GETENTITY and GETATTRIBUTES: all, the first, or the
// argument's values, each in 0 to n - 1.
std::vector<int> index_list(int argc, KWO_VARIABLE *argv[], bool all, int n) {
  // ALL wins over an index argument. Order and repeats are kept, so the indices 2, 0, 2 give three
  // results. Callers pass the positional count as argc and have already refused an empty file, so
  // the default of 0 exists.
  std::vector<int> list;
  try {
    if (all) {
      list.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) list[static_cast<size_t>(i)] = i;
      return list;
    }
    if (argc < 2) return {0};
  } catch (const std::bad_alloc &) {
    fail(M_INDEXALLOC);
  }
  Converted c(argv[1], TYP_LONG);
  const KWO_LONG *v = c.data<KWO_LONG>();
  list.resize(static_cast<size_t>(c.n()));
  for (KWO_MEMINT i = 0; i < c.n(); ++i) {
    // The whole list is checked before the caller reads anything, so one bad index fails the
    // request as a whole.
    if (v[i] < 0 || v[i] >= n) fail(M_BADINDEX);
    list[static_cast<size_t>(i)] = v[i];
  }
  return list;
}

// ---------------------------------------------------------------- methods

struct OpenKw {
  // DBF_ONLY has two meanings: any nonzero value leaves the shape file out, and a value above 1
  // also creates the table instead of opening it. ENTITY_TYPE above 0 asks for creation as well.
  int kw_free;
  KWO_LONG dbf_only;
  KWO_LONG entity_type;
  KWO_LONG update;
};
KWO_KWDEF open_kw[] = {
    {"DBF_ONLY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(OpenKw, dbf_only)},
    {"ENTITY_TYPE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(OpenKw, entity_type)},
    {"UPDATE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(OpenKw, update)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

std::string string_arg(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return v->value.str.slen > 0 ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

// Opens or creates the files; 1 on success, 0 or -1 on failure.
int open_file(const Instance &in, const std::string &name, const OpenKw &kw) {
  // Answers -1 for an unknown entity type and 0 when a shape file cannot be opened or created;
  // INIT and OPEN turn both into 0. ISOPEN becomes 3 for files that can be written and 1 for
  // read-only ones, and the writing methods test for 3.
  const int entity_type = kw.entity_type > 0 ? kw.entity_type : -1;
  Native n;
  int isopen;
  // Replaced by the file's own type when an existing shape file is opened. A table opened alone
  // keeps -1.
  int type = entity_type;
  if (kw.entity_type > 0 || kw.dbf_only > 1) {
    if (!kw.dbf_only) {
      if (!valid_type(entity_type)) return -1;
      n.shp = SHPCreateLL(name.c_str(), entity_type, hooks());
      if (!n.shp) return 0;
    }
    n.dbf = DBFCreateLL(name.c_str(), "LDID/87", hooks());
    isopen = 3;
  } else {
    const char *mode = kw.update ? "rb+" : "rb";
    int count = 0;
    if (!kw.dbf_only) {
      n.shp = shp_open(name, mode);
      if (!n.shp) return 0;
      SHPGetInfo(n.shp, &count, &type, nullptr, nullptr);
    }
    // Beside shapes a missing table is no failure: dbf stays null, GETENTITY attaches no
    // attributes, and the attribute methods raise their own errors.
    n.dbf = dbf_open(name, mode);
    if (n.dbf && !dbf_fits_file(n.dbf)) {
      std::string text = "The attribute table of " + name + " declares more records than its file holds";
      // The handles are closed before the message because it jumps out of this function, and they
      // are not yet in g_native, where close_instance would find them.
      if (n.shp) SHPClose(n.shp);
      DBFClose(n.dbf);
      KWO_MessageFromBlock(g_block, M_FATAL, MSG_LONGJMP, text.c_str());
    }
    isopen = kw.update ? 3 : 1;
    // Per-thread handles only for files opened for reading: handles opened
    // beside a writer would read headers that its writes leave stale.
    if (!kw.update && thread_setting() > 1) {
      // The shape count decides when there are shapes; for a table alone its record count does.
      const unsigned long records = n.shp ? static_cast<unsigned long>(count)
                                          : (n.dbf ? static_cast<unsigned long>(DBFGetRecordCount(n.dbf)) : 0ul);
      if (records > entity_threshold()) register_pairs(name, kw.dbf_only != 0);
    }
  }
  // The object changes only here, after all the steps that can end early, so a failed open leaves
  // it closed as it was.
  in.set_native(n);
  in.set_name(name.c_str());
  *in.isopen() = isopen;
  *in.shptype() = static_cast<KWO_INT>(type);
  return 1;
}

int open_method(int argc, KWO_VARIABLE *argv[], char *argk, bool init) {
  OpenKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, open_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  // The count includes the object itself, so 2 means that a file name was given. Keyword arguments
  // are not counted.
  const int n = KWO_ArgkPositionalCount(argk, argc);
  Instance in = instance(argv[0]);
  if (!init && *in.isopen()) fail(M_FILEOPEN);
  // INIT without a file name succeeds and leaves a closed object for a later OPEN; OPEN itself
  // requires the name.
  if (n < 2) {
    if (init) return 1;
    KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  }
  return open_file(in, string_arg(argv[1]), kw);
}

KWO_VARIABLE *m_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_GettmpInt(open_method(argc, argv, argk, true) == 1 ? 1 : 0);
}
KWO_VARIABLE *m_open(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_GettmpInt(open_method(argc, argv, argk, false) == 1 ? 1 : 0);
}
// Registered for both CLOSE and CLEANUP, so destroying an object closes its files in the same way
// as the program does.
void m_close(int, KWO_VARIABLE *argv[], char *) { close_instance(instance(argv[0])); }

struct EntityKw {
  int kw_free;
  KWO_LONG all;
  KWO_LONG attributes;
};
KWO_KWDEF entity_kw[] = {
    {"ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(EntityKw, all)},
    {"ATTRIBUTES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(EntityKw, attributes)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Reads the objects of the listed entities (and their records when wanted),
// threaded when the file has per-thread handles, in batches so that the
// native copies of a very large file are never all held at once.
KWO_VARIABLE *m_getentity(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The work goes in two steps per batch: native reads, possibly on several threads, then
  // conversion into language values on the calling thread.
  EntityKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, entity_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  const int n_pos = KWO_ArgkPositionalCount(argk, argc);
  Instance in = instance(argv[0]);
  SHPHandle shp = need_shp(in);
  const int n = entity_count(shp);
  if (n == 0) fail(M_NOENTITIES);
  const std::vector<int> list = index_list(n_pos, argv, kw.all != 0, n);
  DBFHandle dbf = in.native().dbf;
  // A table without fields has no records to attach.
  const bool with_attr = kw.attributes && dbf && DBFGetFieldCount(dbf) > 0;
  // Made here, before any thread starts, because it calls into the core and may scan the table.
  // The workers only read the finished definition.
  KWO_STRUCTDEF *rdef = with_attr ? record_def(in, dbf) : nullptr;
  if (with_attr && !rdef) fail(M_ATTRREADERR);
  KWO_VARIABLE *res = nullptr;
  UCHAR *data = reinterpret_cast<UCHAR *>(KWO_MakeTempStructVector(g_entity, static_cast<KWO_MEMINT>(list.size()), &res, 1));
  Temp result(res);
  const KWO_MEMINT len = res->value.arr->elt_len;
  const EntityLayout &l = entity_layout();
  auto pairs = threaded_pairs(in.name());
  const size_t nf = rdef ? static_cast<size_t>(rdef->ntags) : 0;
  // 65536 entities per batch: a request for 150000 runs as 65536, 65536 and 18928.
  const size_t batch = 1 << 16;
  for (size_t start = 0; start < list.size(); start += batch) {
    const size_t m = std::min(batch, list.size() - start);
    std::vector<ObjectPtr> objs(m);
    std::vector<FieldValue> values(with_attr ? m * nf : 0);
    // Indices a to b count within the batch, and start is added to find the place in the list.
    // Ranges do not overlap, so threads write to separate elements of objs and values. The first
    // entity that cannot be read ends its range.
    auto read = [&](SHPHandle h, DBFHandle d, size_t a, size_t b) {
      for (size_t i = a; i < b; ++i) {
        objs[i].o = SHPReadObject(h, list[start + i]);
        if (!objs[i].o) return false;
        if (with_attr && d) read_record(d, rdef, list[start + i], &values[i * nf]);
      }
      return true;
    };
    bool ok;
    if (pairs) {
      ok = run_ranges(*pairs, static_cast<KWO_MEMINT>(m), [&](Pair &p, KWO_MEMINT a, KWO_MEMINT b) {
        return p.shp && read(p.shp, p.dbf, static_cast<size_t>(a), static_cast<size_t>(b));
      });
    } else {
      ok = read(shp, dbf, 0, m);
    }
    if (!ok) fail(M_ENTREADERR);
    for (size_t i = 0; i < m; ++i) {
      UCHAR *e = data + static_cast<KWO_MEMINT>(start + i) * len;
      store_entity(e, objs[i].o);
      // Frees the native object as soon as its copy is stored, so its memory is not held until the
      // batch ends.
      objs[i] = ObjectPtr();
      if (with_attr) {
        KWO_VARIABLE *rv = nullptr;
        UCHAR *rd = reinterpret_cast<UCHAR *>(KWO_MakeTempStructVector(rdef, 1, &rv, 1));
        Temp rt(rv);
        store_record(rdef, rd, &values[i * nf]);
        // Each entity gets its own one-element record on the heap. DESTROYENTITY frees it together
        // with the entity's arrays.
        at<KWO_HVID>(e, l.attributes) = heap_pointer(rv);
        rt.release();
      }
    }
  }
  return result.release();
}

void m_putentity(int, KWO_VARIABLE *argv[], char *) {
  Instance in = instance(argv[0]);
  SHPHandle shp = need_shp(in);
  KWO_VARIABLE *arg = argv[1];
  if (arg->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(arg, MSG_LONGJMP);
  KWO_ARRAY *a = arg->value.s.arr;
  if (a->n_elts < 1) fail(M_NOARGENTITIES);
  // The pointer comparison settles the usual case cheaply; the second test accepts a separate
  // definition that matches.
  if (arg->value.s.sdef != g_entity && !KWO_StructDefsMatch(arg->value.s.sdef, g_entity)) fail(M_BADENTSTRUCT);
  const EntityLayout &l = entity_layout();
  for (KWO_MEMINT k = 0; k < a->n_elts; ++k) {
    UCHAR *e = a->data + k * a->elt_len;
    // Checked before the shape is written, so an entity with attributes is refused while the file
    // is still unchanged by it.
    const KWO_HVID attr = at<KWO_HVID>(e, l.attributes);
    DBFHandle dbf = in.native().dbf;
    if (attr && !dbf) fail(M_NOATTROPEN);
    const int type = at<KWO_LONG>(e, l.type);
    const double *b = &at<double>(e, l.bounds);
    ObjectPtr obj;
    if (point_type(type)) {
      // A point has its coordinates in BOUNDS and no parts.
      if (at<KWO_LONG>(e, l.n_parts) != 0) fail(M_CREATEERR);
      // This writes into the caller's structure: after the call a point's N_VERTICES reads 1,
      // whatever it was.
      at<KWO_LONG>(e, l.n_vertices) = 1;
      // Only the minimum half of BOUNDS is used, and the maximum is ignored for points.
      double x = b[0], y = b[1], z = b[2], m = b[3];
      obj.o = SHPCreateObject(type, -1, 0, nullptr, nullptr, 1, &x, &y, &z, &m);
    } else {
      const KWO_LONG nv = at<KWO_LONG>(e, l.n_vertices);
      // An entity without vertices is skipped without an error, and its attributes are not written
      // either.
      if (nv < 1) continue;
      KWO_VARIABLE *vv = live(at<KWO_HVID>(e, l.vertices));
      if (!vv) fail(M_BADENTPOINTER);
      const int dim = z_type(type) ? 3 : 2;
      Converted verts(vv, TYP_DOUBLE);
      // More values than needed are accepted and the rest ignored. Four vertices of a Z type need
      // 12 numbers, of another type 8.
      if (verts.n() < static_cast<KWO_MEMINT>(nv) * dim) fail(M_CREATEERR);
      std::vector<double> x(static_cast<size_t>(nv)), y(x.size()), z(dim == 3 ? x.size() : 0);
      const double *p = verts.data<double>();
      for (KWO_LONG i = 0; i < nv; ++i) {
        x[static_cast<size_t>(i)] = p[i * dim];
        y[static_cast<size_t>(i)] = p[i * dim + 1];
        if (dim == 3) z[static_cast<size_t>(i)] = p[i * dim + 2];
      }
      const KWO_LONG np = at<KWO_LONG>(e, l.n_parts);
      std::vector<int> parts, part_types;
      // Without parts no list is passed and PARTS may be a null pointer. With parts, the array
      // must hold at least N_PARTS values.
      if (np >= 1) {
        KWO_VARIABLE *pv = live(at<KWO_HVID>(e, l.parts));
        if (!pv) fail(M_BADENTPOINTER);
        Converted pc(pv, TYP_LONG);
        if (pc.n() < np) fail(M_CREATEERR);
        parts.assign(pc.data<KWO_LONG>(), pc.data<KWO_LONG>() + np);
        // Each part start is a vertex index: with 5 vertices, 0 to 4 are accepted.
        for (int s : parts)
          if (s < 0 || s >= nv) fail(M_CREATEERR);
        if (type == SHPT_MULTIPATCH) {
          KWO_VARIABLE *tv = live(at<KWO_HVID>(e, l.part_types));
          if (!tv) fail(M_BADENTPOINTER);
          Converted tc(tv, TYP_LONG);
          if (tc.n() < np) fail(M_CREATEERR);
          part_types.assign(tc.data<KWO_LONG>(), tc.data<KWO_LONG>() + np);
        }
      }
      std::vector<double> m;
      // A live MEASURE pointer is used for any type in this branch; only the M types fail without
      // one.
      if (KWO_VARIABLE *mv = live(at<KWO_HVID>(e, l.measure))) {
        Converted mc(mv, TYP_DOUBLE);
        if (mc.n() < nv) fail(M_CREATEERR);
        m.assign(mc.data<double>(), mc.data<double>() + nv);
      } else if (m_type(type)) {
        fail(M_BADENTPOINTER);
      }
      // The shape number -1 marks the object as new. The empty vectors are passed as null, which
      // is how Z for a two-dimensional type or absent measures are expressed.
      obj.o = SHPCreateObject(type, -1, static_cast<int>(np), parts.empty() ? nullptr : parts.data(),
                              part_types.empty() ? nullptr : part_types.data(), static_cast<int>(nv), x.data(),
                              y.data(), z.empty() ? nullptr : z.data(), m.empty() ? nullptr : m.data());
      // Measures given for a Z type are written too (shapelib keeps them
      // only for the M types unless told).
      if (obj.o && !m.empty()) obj.o->bMeasureIsUsed = 1;
    }
    if (!obj.o) fail(M_CREATEERR);
    // shapelib asserts (ending the process) on an entity of another type
    // than the file's; only null entities may go into any file.
    int file_type = 0;
    SHPGetInfo(shp, nullptr, &file_type, nullptr, nullptr);
    if (obj.o->nSHPType != file_type && obj.o->nSHPType != SHPT_NULL) fail(M_CREATEERR);
    // Shape number -1 appends: PUTENTITY adds entities and does not replace existing ones.
    if (SHPWriteObject(shp, -1, obj.o) < 0) fail(M_CREATEERR);
    if (attr) {
      KWO_VARIABLE *rv = live(attr);
      if (!rv) fail(M_BADENTPOINTER);
      // The record number is taken from the entity's ISHAPE tag, not from the number
      // SHPWriteObject gave the shape. It may be at most the current record count, which appends a
      // record.
      write_records(in.native().dbf, *in.isopen() == 3, {at<KWO_LONG>(e, l.ishape)}, rv);
    }
  }
}

void m_destroyentity(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *arg = argv[1];
  if (arg->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(arg, MSG_LONGJMP);
  KWO_ARRAY *a = arg->value.s.arr;
  if (a->n_elts < 1) return;
  if (arg->value.s.sdef != g_entity && !KWO_StructDefsMatch(arg->value.s.sdef, g_entity)) fail(M_BADENTSTRUCT);
  const EntityLayout &l = entity_layout();
  for (KWO_MEMINT k = 0; k < a->n_elts; ++k) {
    UCHAR *e = a->data + k * a->elt_len;
    // These are the tags that hold heap ids. id is a reference, so setting it to 0 clears the tag
    // in the caller's structure.
    for (KWO_MEMINT off : {l.vertices, l.measure, l.parts, l.part_types, l.attributes}) {
      KWO_HVID &id = at<KWO_HVID>(e, off);
      // The lookup skips pointers the program has already freed, and the second of two entities
      // that share one pointer.
      if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
      id = 0;
    }
  }
  // The argument goes last, because the ids had to be read from it first.
  KWO_Delvar(arg);
}

struct AddKw {
  int kw_free;
  KWO_LONG date;
  KWO_LONG logical;
  // Separates a missing PRECISION, which means 8 decimals, from PRECISION=0, which is refused.
  int precision_given;
  KWO_LONG precision;
};
KWO_KWDEF add_kw[] = {
    {"DATE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(AddKw, date)},
    {"LOGICAL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(AddKw, logical)},
    {"PRECISION", TYP_LONG, 1, KWO_KWF_ZERO, KWO_KW_GIVEN2(AddKw, precision_given), KWO_KW_OFFSETOF2(AddKw, precision)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void m_addattribute(int argc, KWO_VARIABLE *argv[], char *argk) {
  AddKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, add_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  const int n = KWO_ArgkPositionalCount(argk, argc);
  Instance in = instance(argv[0]);
  DBFHandle dbf = in.native().dbf;
  if (!dbf) fail(M_NOATTROPEN);
  if (DBFGetRecordCount(dbf) > 0) fail(M_HASRECS);
  DBFFieldType type;
  int width, dec = 0;
  // DATE wins over LOGICAL when both are set. For these two the width is fixed at 8 or 1, and type
  // and width arguments are neither needed nor read.
  if (kw.date) {
    type = FTDate;
    width = 8;
  } else if (kw.logical) {
    type = FTLogical;
    width = 1;
  } else {
    // Four positions: the object, the name, the type code and the width.
    if (n < 4) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    const KWO_LONG code = KWO_LongScalar(argv[2]);
    width = KWO_LongScalar(argv[3]);
    if (code == TYP_LONG) {
      type = FTInteger;
    } else if (code == TYP_STRING) {
      type = FTString;
    } else if (code == TYP_DOUBLE) {
      type = FTDouble;
      dec = 8;
      if (kw.precision_given) {
        if (kw.precision < 1 || kw.precision > 39) fail(M_BADPREC);
        dec = kw.precision;
      }
    } else {
      // Listed with the three accepted type codes, which fill the %d places of the message in the
      // order Long, Double, String.
      KWO_MessageFromBlock(g_block, M_BADATTRTYPE, MSG_LONGJMP, TYP_LONG, TYP_DOUBLE, TYP_STRING);
      return;
    }
    if (width < 1) fail(M_BADWIDTH);
  }
  // A missing name, or one that is not a string, becomes an empty field name; an array of strings
  // is refused by string_arg.
  const std::string name = n >= 2 && argv[1]->type == TYP_STRING ? string_arg(argv[1]) : std::string();
  // A table opened for reading would take the field and lose it at close.
  if (*in.isopen() != 3 || DBFAddField(dbf, name.c_str(), type, width, dec) == -1) fail(M_BADATTRADD);
  // A record template made before has one tag too few now: the next need
  // makes it again from the table's fields.
  if (KWO_HVID id = *in.pattribute()) {
    if (KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
    *in.pattribute() = 0;
  }
}

struct AttrKw {
  int kw_free;
  KWO_LONG all;
  KWO_LONG attribute_structure;
};
KWO_KWDEF attr_kw[] = {
    {"ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(AttrKw, all)},
    {"ATTRIBUTE_STRUCTURE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(AttrKw, attribute_structure)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *m_getattributes(int argc, KWO_VARIABLE *argv[], char *argk) {
  AttrKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, attr_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  const int n_pos = KWO_ArgkPositionalCount(argk, argc);
  Instance in = instance(argv[0]);
  DBFHandle dbf = in.native().dbf;
  if (!dbf || DBFGetFieldCount(dbf) < 1) fail(M_NOATTRIBS);
  // Answered before the record count is checked, so a program can get an empty record for a new
  // table, fill it in and pass it to SETATTRIBUTES.
  if (kw.attribute_structure) {
    KWO_STRUCTDEF *def = record_def(in, dbf);
    if (!def) fail(M_NOATTRIBS);
    KWO_VARIABLE *v = nullptr;
    KWO_MakeTempStructVector(def, 1, &v, 1);
    return v;
  }
  const int n = DBFGetRecordCount(dbf);
  if (n < 1) fail(M_NOENTITIES);
  // The positional count goes along as argc, so that a keyword value is not taken for the index
  // argument.
  return read_records(in, dbf, index_list(n_pos, argv, kw.all != 0, n));
}

void m_setattributes(int argc, KWO_VARIABLE *argv[], char *argk) {
  const int n_pos = KWO_ArgkPositionalCount(argk, argc);
  Instance in = instance(argv[0]);
  DBFHandle dbf = in.native().dbf;
  if (!dbf) fail(M_NOATTROPEN);
  // Two forms: index and record structure (3 positions with the object), or index, field number
  // and values (4). The values are the last position in both.
  KWO_VARIABLE *values = argv[n_pos - 1];
  const KWO_MEMINT v = KWO_VarNElts(values), k = KWO_VarNElts(argv[1]);
  const int r = DBFGetRecordCount(dbf);
  std::vector<int> records;
  // One index per value. The limit grows as indices reach it, so several records can be appended
  // in one call: with 5 records, the indices 5, 6, 2 pass, while 6, 5 fail at the 6. An index may
  // repeat, and the later value then overwrites the earlier.
  if (v == k) {
    Converted idx(argv[1], TYP_LONG);
    KWO_LONG limit = r;
    for (KWO_MEMINT i = 0; i < k; ++i) {
      const KWO_LONG x = idx.data<KWO_LONG>()[i];
      if (x < 0 || x > limit) fail(M_BADINDEX);
      if (x == limit) ++limit;
      records.push_back(x);
    }
  } else {
    // A single index with several values is a starting point: index 3 with 4 values writes the
    // records 3, 4, 5 and 6. The start may equal the record count, which appends all of them.
    if (k != 1 || v < 1) fail(M_BADINDXMATCH);
    const KWO_LONG s = KWO_LongScalar(argv[1]);
    if (s < 0 || s > r) fail(M_BADINDEX);
    // Keeps the last record number s + v - 1 within an int. The subtraction is on the side that
    // cannot overflow, as s is at least 0.
    if (v > std::numeric_limits<int>::max() - s) fail(M_BADINDEX);
    for (KWO_MEMINT i = 0; i < v; ++i) records.push_back(static_cast<int>(s + i));
  }
  if (n_pos == 3) {
    write_records(dbf, *in.isopen() == 3, records, values);
    return;
  }
  const KWO_LONG field = KWO_LongScalar(argv[2]);
  if (field < 0 || field >= DBFGetFieldCount(dbf)) fail(M_BADFIELDDEX);
  const int wt = write_type(DBFGetFieldInfo(dbf, field, nullptr, nullptr, nullptr));
  // A text field takes strings only; numbers are not turned into text. For the other fields the
  // values are converted to the field's write type.
  if (!wt || (wt == TYP_STRING && values->type != TYP_STRING)) fail(M_BADDATATYPE);
  Converted c(values, wt);
  // Comes after the argument checks, so wrong indices or types are reported first even on a file
  // opened for reading.
  if (*in.isopen() != 3) fail(M_ATTRSETERR);
  // Distance in bytes between values of the converted array, 8 being the size of a double. It must
  // follow write_type, as write_value casts each address to that type.
  const KWO_MEMINT esize = wt == TYP_STRING ? static_cast<KWO_MEMINT>(sizeof(KWO_STRING))
                                            : (wt == TYP_LONG ? static_cast<KWO_MEMINT>(sizeof(KWO_LONG)) : 8);
  const UCHAR *d = c.data<UCHAR>();
  for (size_t i = 0; i < records.size(); ++i)
    if (!write_value(dbf, records[i], field, d + static_cast<KWO_MEMINT>(i) * esize)) fail(M_ATTRSETERR);
}

struct PropKw {
  int kw_free;
  // A pointer stays null when its keyword is absent, so each property is worked out only on
  // request.
  KWO_VARIABLE *attribute_info, *attribute_names, *attribute_types, *bbox, *corners_2d, *dbf_only, *entity_type,
      *filename, *is_open, *n_attributes, *n_entities, *n_parts, *n_records, *n_vertices, *update;
};
#define OUT(n, f) {n, TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(PropKw, f)}
KWO_KWDEF prop_kw[] = {OUT("ATTRIBUTE_INFO", attribute_info),
                       OUT("ATTRIBUTE_NAMES", attribute_names),
                       OUT("ATTRIBUTE_TYPES", attribute_types),
                       OUT("BBOX", bbox),
                       OUT("CORNERS_2D", corners_2d),
                       OUT("DBF_ONLY", dbf_only),
                       OUT("ENTITY_TYPE", entity_type),
                       OUT("FILENAME", filename),
                       OUT("IS_OPEN", is_open),
                       OUT("N_ATTRIBUTES", n_attributes),
                       OUT("N_ENTITIES", n_entities),
                       OUT("N_PARTS", n_parts),
                       OUT("N_RECORDS", n_records),
                       OUT("N_VERTICES", n_vertices),
                       OUT("UPDATE", update),
                       {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OUT

// Per-entity bounds and counts of the whole file in one pass.
struct Extents {
  // The four numbers of entity i start at i * 4, so entity 2 begins at 8. The vectors are sized
  // before reading, since several threads fill them at once.
  std::vector<double> bbox;  // XMin, XMax, YMin, YMax per entity
  std::vector<KWO_LONG> n_vertices, n_parts;
};

bool read_extents(SHPHandle h, Extents &x, KWO_MEMINT a, KWO_MEMINT b) {
  for (KWO_MEMINT i = a; i < b; ++i) {
    ObjectPtr o;
    o.o = SHPReadObject(h, static_cast<int>(i));
    if (!o.o) return false;
    x.n_vertices[static_cast<size_t>(i)] = o.o->nVertices;
    // An entity without parts, such as a point, is reported as 1 here, whereas GETENTITY stores
    // the file's own 0 in N_PARTS.
    x.n_parts[static_cast<size_t>(i)] = o.o->nParts == 0 ? 1 : o.o->nParts;
    double *bb = &x.bbox[static_cast<size_t>(i) * 4];
    bb[0] = o.o->dfXMin;
    bb[1] = o.o->dfXMax;
    bb[2] = o.o->dfYMin;
    bb[3] = o.o->dfYMax;
  }
  return true;
}

template <typename T>
void put_vector(KWO_VARIABLE *dst, int type, const std::vector<T> &v) {
  // T must be the C type of the language type given, as the bytes are copied unchanged. The
  // callers pass at least one element.
  KWO_VARIABLE *t = nullptr;
  const KWO_MEMINT dims[1] = {static_cast<KWO_MEMINT>(v.size())};
  std::memcpy(KWO_MakeTempArray(type, 1, dims, KWO_ARR_INI_NOP, &t), v.data(), v.size() * sizeof(T));
  KWO_VarCopy(t, dst);
}

void m_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  PropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, prop_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Instance in = instance(argv[0]);
  const Native nat = in.native();
  // A closed object answers -1 here and zeros for the counts below; asking about it is not an
  // error.
  if (kw.entity_type) KWO_VarCopy(KWO_GettmpInt(*in.isopen() ? *in.shptype() : -1), kw.entity_type);
  if (kw.filename) KWO_VarCopy(KWO_StrToSTRING(in.name().c_str()), kw.filename);
  if (kw.is_open) KWO_VarCopy(KWO_GettmpInt(*in.isopen()), kw.is_open);
  if (kw.update) KWO_VarCopy(KWO_GettmpBoolean(*in.isopen() == 3), kw.update);
  if (kw.dbf_only) KWO_VarCopy(KWO_GettmpInt(!nat.shp && nat.dbf ? 1 : 0), kw.dbf_only);
  const int n_entities = nat.shp ? entity_count(nat.shp) : 0;
  if (kw.n_entities) KWO_VarCopy(KWO_GettmpLong(n_entities), kw.n_entities);
  const int nf = nat.dbf ? DBFGetFieldCount(nat.dbf) : 0;
  if (kw.n_attributes) KWO_VarCopy(KWO_GettmpLong(nf), kw.n_attributes);
  if (kw.attribute_names || kw.attribute_types || kw.attribute_info) {
    // The three ATTRIBUTE_ keywords need at least one field and raise an error without it, while
    // N_ATTRIBUTES simply answers 0.
    if (nf < 1) fail(M_NOATTRIBS);
    if (kw.attribute_names) {
      KWO_VARIABLE *t = nullptr;
      const KWO_MEMINT dims[1] = {nf};
      auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 1, dims, KWO_ARR_INI_ZERO, &t));
      for (int f = 0; f < nf; ++f) {
        // One character more than shapelib's longest field name, for the terminating zero.
        char name[XBASE_FLDNAME_LEN_READ + 1] = {0};
        DBFGetFieldInfo(nat.dbf, f, name, nullptr, nullptr);
        KWO_StrStore(&s[f], name);
      }
      KWO_VarCopy(t, kw.attribute_names);
    }
    if (kw.attribute_types) {
      std::vector<KWO_LONG> types;
      // These are shapelib's own field type numbers. The TYPE tag in ATTRIBUTE_INFO holds language
      // type codes instead, so the two are not interchangeable.
      for (int f = 0; f < nf; ++f) types.push_back(DBFGetFieldInfo(nat.dbf, f, nullptr, nullptr, nullptr));
      put_vector(kw.attribute_types, TYP_LONG, types);
    }
    if (kw.attribute_info) {
      KWO_VARIABLE *t = nullptr;
      UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempStructVector(g_attribute, nf, &t, 1));
      Temp tt(t);
      const KWO_MEMINT len = t->value.arr->elt_len;
      auto off = [](const char *n) { return KWO_StructTagInfoByName(g_attribute, n, MSG_LONGJMP, nullptr); };
      const KWO_MEMINT o_name = off("NAME"), o_type = off("TYPE"), o_width = off("WIDTH"), o_prec = off("PRECISION");
      for (int f = 0; f < nf; ++f) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {0};
        int width = 0, dec = 0;
        DBFGetFieldInfo(nat.dbf, f, name, &width, &dec);
        UCHAR *e = d + f * len;
        KWO_StrStore(&at<KWO_STRING>(e, o_name), name);
        // For integer fields wider than 9 characters this may read through the records, so the
        // query can take time on a large table.
        at<KWO_LONG>(e, o_type) = field_language_type(nat.dbf, f);
        at<KWO_LONG>(e, o_width) = width;
        at<KWO_LONG>(e, o_prec) = dec;
      }
      KWO_VarCopy(tt.release(), kw.attribute_info);
    }
  }
  // All four properties come from one pass that reads every entity, so asking for them together
  // costs no more than asking for one. With no entities nothing is computed for them.
  if ((kw.bbox || kw.corners_2d || kw.n_vertices || kw.n_parts) && n_entities > 0) {
    Extents x;
    x.bbox.resize(static_cast<size_t>(n_entities) * 4);
    x.n_vertices.resize(static_cast<size_t>(n_entities));
    x.n_parts.resize(static_cast<size_t>(n_entities));
    bool ok;
    if (auto pairs = threaded_pairs(in.name())) {
      ok = run_ranges(*pairs, n_entities, [&](Pair &p, KWO_MEMINT a, KWO_MEMINT b) {
        return p.shp && read_extents(p.shp, x, a, b);
      });
    } else {
      ok = read_extents(nat.shp, x, 0, n_entities);
    }
    if (!ok) fail(M_ENTREADERR);
    if (kw.bbox) put_vector(kw.bbox, TYP_DOUBLE, x.bbox);
    if (kw.corners_2d) {
      // Starts from the first entity's box and widens it. The boxes (0, 4, 1, 3) and (2, 9, -1,
      // 2), in the order XMin, XMax, YMin, YMax, give (0, 9, -1, 3).
      std::vector<double> c(x.bbox.begin(), x.bbox.begin() + 4);
      for (int i = 1; i < n_entities; ++i) {
        const double *bb = &x.bbox[static_cast<size_t>(i) * 4];
        c[0] = std::min(c[0], bb[0]);
        c[1] = std::max(c[1], bb[1]);
        c[2] = std::min(c[2], bb[2]);
        c[3] = std::max(c[3], bb[3]);
      }
      put_vector(kw.corners_2d, TYP_DOUBLE, c);
    }
    if (kw.n_vertices) put_vector(kw.n_vertices, TYP_LONG, x.n_vertices);
    if (kw.n_parts) put_vector(kw.n_parts, TYP_LONG, x.n_parts);
  }
  if (kw.n_records) KWO_VarCopy(KWO_GettmpLong(nat.dbf ? DBFGetRecordCount(nat.dbf) : 0), kw.n_records);
}

// ---------------------------------------------------------------- tables

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr int KW = KWO_SYSFUN_DEF_F_KEYWORDS;
// The two numbers are the least and most positional arguments and count the object itself, which
// is why INIT and OPEN start at 1; open_method checks the rest.
KWO_SYSFUN_DEF2 functions[] = {
    {FN(m_getattributes), "KWOFFSHAPE::GETATTRIBUTES", 1, 2, KW, nullptr},
    {FN(m_getentity), "KWOFFSHAPE::GETENTITY", 1, 2, KW, nullptr},
    {FN(m_init), "KWOFFSHAPE::INIT", 1, 2, KW, nullptr},
    {FN(m_open), "KWOFFSHAPE::OPEN", 1, 2, KW, nullptr},
};
// ADDATTRIBUTE starts at 2 because DATE and LOGICAL need no type or width; m_addattribute asks for
// all 4 in the other cases.
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(m_addattribute), "KWOFFSHAPE::ADDATTRIBUTE", 2, 4, KW, nullptr},
    {FN(m_close), "KWOFFSHAPE::CLEANUP", 1, 1, 0, nullptr},
    {FN(m_close), "KWOFFSHAPE::CLOSE", 1, 1, 0, nullptr},
    {FN(m_destroyentity), "KWOFFSHAPE::DESTROYENTITY", 2, 2, 0, nullptr},
    {FN(m_getproperty), "KWOFFSHAPE::GETPROPERTY", 1, 1, KW, nullptr},
    {FN(m_putentity), "KWOFFSHAPE::PUTENTITY", 2, 2, 0, nullptr},
    {FN(m_setattributes), "KWOFFSHAPE::SETATTRIBUTES", 3, 4, 0, nullptr},
};
#undef FN

// Only the class has a session reset, since its objects own open files. Entities and attribute
// descriptions are plain data, freed by the program.
kwo_module::Structure structures[] = {
    {"KWOFFSHAPE", class_tags, true, session_reset, &g_class},
    {"KWO_SHAPE_ENTITY", entity_tags, false, nullptr, &g_entity},
    {"KWO_SHAPE_ATTRIBUTE", attribute_tags, false, nullptr, &g_attribute},
};

const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures), nullptr,   "KWO_MBLK_SHAPE",
                            messages,   KWO_MODULE_COUNT(messages),   &g_block,  nullptr,
                            functions,  KWO_MODULE_COUNT(functions),  procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
