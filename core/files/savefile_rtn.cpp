// SAVE and RESTORE: the driver that walks the record chain of a save file
// read into memory, RESTORE itself, and the routines of both.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "files/savefile_rtn_int.h"
#include "files/zlayer.h"
#include "kwo.h"
#include "kwo/common.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "objects/collection_save.h"
#include "runtime/longjump.h"
#include "runtime/optional_services.h"

using namespace kwo_save;

namespace {

constexpr int kMaxErrors = 30;

// Before anything is restored, the structures of the file that this session
// does not define yet are defined by their NAME__DEFINE routine files found
// on the path (a routine already compiled or built in is left to the
// reader, which calls it when it meets the structure).
void preload_structures(const FileBytes &bytes, NameScan &names) {
  for (const std::string &name : names.finish(bytes, bytes.stream())) {
    if (name[0] == '!' || KWO_StructGetNamedDefByStr(name.c_str())) continue;
    std::string pro = name + "__define";
    for (auto &c : pro) c = (char)std::tolower((unsigned char)c);
    KWO_IDENT *pid = KWO_IdentHash(upper(pro).c_str(), 0, 0, MSG_LONGJMP, nullptr);
    auto *have = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, pid));
    if ((have && have->code) || KWO_SysRtnLookup(0, pid) || !KWO_RoutineFileExists(pro.c_str())) continue;
    try {
      KWO_StructDefResolve(KWO_IdentHash(name.c_str(), 0, 0, MSG_LONGJMP, nullptr));
    } catch (kwo::LongJump &j) {
      // Reported again, for its own record, when the reader meets it.
      if (j.kind() != kwo::JUMP_ERROR && j.kind() != kwo::JUMP_IO_ERROR) throw;
    }
  }
}

void restore_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int desc_there;
    KWO_VARIABLE *desc;
    int file_there;
    KWO_VARIABLE *file;
    int no_compile, relaxed, skip_existing, verbose;
    int objs_there;
    KWO_VARIABLE *objs;
  } kw{};
  static KWO_KWDEF table[] = {
      {"DESCRIPTION", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(desc_there), KWO_KW_OFFSETOF(desc)},
      {"FILENAME", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(file_there), KWO_KW_OFFSETOF(file)},
      {"NO_COMPILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(no_compile)},
      {"RELAXED_STRUCTURE_ASSIGNMENT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(relaxed)},
      {"RESTORED_OBJECTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(objs_there), KWO_KW_OFFSETOF(objs)},
      {"SKIP_EXISTING", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(skip_existing)},
      {"VERBOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(verbose)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  std::string file = n ? scalar_text(plain[0], "File name") : (kw.file_there ? scalar_text(kw.file, "FILENAME") : "");
  if (file.empty()) file = kDefaultFile;
  if (kw.desc_there && kw.desc) {
    KWO_VARIABLE *e = KWO_StrToSTRING("");
    KWO_VarCopy(e, kw.desc);
  }
  if (kw.objs_there && kw.objs) KWO_VarCopy(KWO_GettmpObjRef(0), kw.objs);

  std::string opened;
  NameScan names;
  FileBytes bytes = read_save_file(file, &opened, kw.no_compile ? nullptr : &names);
  if (!kw.no_compile) preload_structures(bytes, names);
  restore_bytes(bytes, file, kw.verbose, kw.no_compile != 0, kw.desc_there ? kw.desc : nullptr,
                kw.objs_there ? kw.objs : nullptr, kw.relaxed != 0, kw.skip_existing != 0, false, bytes.stream(),
                bytes.small_heap_bytes());
}

}  // namespace

namespace kwo_save {

FileBytes::~FileBytes() {
  for (Unread *u : unread_) {
    unread_remove(u);
    delete u;
  }
  if (unit_) close_save_unit(unit_, stream_);
  if (p_) munmap(p_, cap_);
}

void FileBytes::leave_unread(const uint8_t *from, const uint8_t *to, int fd, uint64_t file_at) {
  auto *u = new Unread{from, to, fd, file_at, false};
  unread_.push_back(u);
  unread_add(u);
}


int open_save_unit(const std::string &file, std::string *opened, bool hold) {
  char path[KWO_PATH_BUFSIZE];
  std::snprintf(path, sizeof path, "%s", file.c_str());
  KWO_FilePathExpand(path, MSG_LONGJMP);
  KWO_MSG_ERRSTATE err{};
  // A compressed save file is read through the per-record compression layer
  // (record headers raw, bodies inflated); the signature of a regular file
  // tells which. Other files (pipes) cannot be looked into first.
  int flags = KWO_UF_XDR | KWO_UF_SAVRES;
  struct stat sb;
  if (::stat(path, &sb) == 0 && S_ISREG(sb.st_mode)) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    uint8_t sig[4];
    if (fd >= 0) {
      if (::pread(fd, sig, 4, 0) == 4 && signature_of(View(sig, 4)) == kSigCompressed) flags |= KWO_UF_COMPRESS;
      ::close(fd);
    }
  }
  // The layer reads the compressed bytes through the stream's buffer: a
  // large one keeps inflating a large body from costing a read per page.
  KWO_FILE_OPEN_PARAMS req{};
  req.unit = KWO_LUN_NONE;
  req.access = KWO_FA_READ;
  req.flags = flags;
  req.get_lun = 1;
  req.bufsize = (flags & KWO_UF_COMPRESS) ? (KWO_MEMINT)1 << 20 : 0;
  // A file that cannot be opened gets the unit layer's own message.
  int unit = KWO_FileOpenUnit(path, &req, MSG_LONGJMP, &err);
  if (hold) KWO_FileSetClose(unit, 0);
  if (opened) *opened = path;
  return unit;
}

void close_save_unit(int unit, KWO_SFILE *stream) {
  KWO_FILE_UNIT *u = KWO_FileUnit(unit);
  if (!u || (stream && u->stream != stream)) return;
  KWO_FileSetClose(unit, 1);
  KWO_FileCloseUnit(unit, 2, nullptr, MSG_SUPPRESS, nullptr);
}

bool read_unit_at(int unit, uint64_t at, void *p, size_t n) {
  KWO_FILE_UNIT *u = KWO_FileUnit(unit);
  if (!u) return false;
  KWO_MSG_ERRSTATE err{};
  KWO_SFILE *s = u->stream;
  const bool layered = kwo_zlayer_kind(s) == KWO_ZLAYER_RECORD;
  // Through a compression layer the file's own bytes come by its raw
  // channel, after its read-ahead is dropped.
  if (layered && !kwo_zrec_flush(s, MSG_SUPPRESS, &err)) return false;
  if (KWO_SFileSeek(s, (KWO_FILEINT)at, SEEK_SET, MSG_SUPPRESS, &err) != (KWO_FILEINT)at) return false;
  if (n == 0) return true;
  return (layered ? kwo_zrec_read_raw(s, p, (KWO_MEMINT)n, MSG_SUPPRESS, &err)
                  : KWO_SFileRead(p, 1, (KWO_MEMINT)n, s, MSG_SUPPRESS, &err)) == (KWO_MEMINT)n;
}

int save_unit_fd(int unit) {
  KWO_FILE_UNIT *u = KWO_FileUnit(unit);
  KWO_ULONG64 h = 0;
  if (!u || !KWO_SFileGetHandle(u->stream, 2, &h, nullptr)) return -1;
  return (int)h;
}

FileBytes read_save_file(const std::string &file, std::string *opened, NameScan *names) {
  // Held like the object's unit: routines compiled during the RESTORE (a
  // structure's definition) cannot close it under the reader.
  int unit = open_save_unit(file, opened, true);
  FileBytes out;
  KWO_SFILE *s = KWO_FileUnit(unit)->stream;
  out.hold_unit(unit, s);
  KWO_MSG_ERRSTATE err{};
  KWO_SFILE_STAT st{};
  st.flags = KWO_SFileGetFlags(s);
  size_t want = KWO_SFileStat(s, &st, MSG_SUPPRESS, &err) && st.size > 0 ? (size_t)st.size : 0;
  const int fd = save_unit_fd(unit);
  // A regular file is read at its size (large stretches by the pool's
  // threads); a file cut short meanwhile just reads shorter and the record
  // chain then reports the truncation. Anything else is read to its end.
  // In a plain file the record chain is followed as the bytes come, and the
  // data of a large variable or heap record are left to be read by the
  // decoder, straight into the array they fill.
  // A compressed file's bodies are only ever read through its layer: the
  // chain is followed in small pieces and every body of some size is left
  // unread (read only if something asked for its bytes in memory).
  constexpr size_t kPiece = (size_t)4 << 20, kLeave = (size_t)64 << 20, kKeep = (size_t)1 << 20;
  constexpr size_t kPieceZ = (size_t)1 << 20, kLeaveZ = (size_t)64 << 10;
  constexpr uint64_t kSmallHeap = (uint64_t)4 << 10;
  uint64_t walk = 4;
  bool long_form = false, walking = want > 0 && fd >= 0, compressed = false;
  uint8_t sig[4];
  const bool sig_read = walking && ::pread(fd, sig, 4, 0) == 4;
  if (sig_read) compressed = signature_of(View(sig, 4)) == kSigCompressed;
  // The name scan follows the chain of a plain file over the records read
  // so far, while their bytes are still in the cache.
  const bool scan_names = names && sig_read && signature_of(View(sig, 4)) == kSigPlain;
  size_t got = 0, prefaulted = 0;
  uint64_t small_run = 0;  // records walked since one was left unread
  bool left = false;  // a stretch was passed over (the unit is positioned anew)
  for (;;) {
    if (got == out.capacity() &&
        !out.reserve(want && got < want ? want : std::max<size_t>(out.capacity() * 2, 65536)))
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Unable to allocate memory to read save file: " + file + ".").c_str());
    size_t room = (want ? std::min(want, out.capacity()) : out.capacity()) - got;
    if (walking) room = std::min(room, compressed ? kPieceZ : kPiece);
    if (room == 0) break;
    // A plain file of many small records is read whole: the memory ahead
    // is made over the pool first, a stretch at a time.
    if (walking && !compressed && small_run >= 64 && got >= prefaulted) {
      size_t ahead = std::min(room * 8, (want ? std::min(want, out.capacity()) : out.capacity()) - got);
      prefault(out.data() + got, ahead);
      prefaulted = got + ahead;
    }
    err = KWO_MSG_ERRSTATE{};
    if (left && KWO_SFileSeek(s, (KWO_FILEINT)got, SEEK_SET, MSG_SUPPRESS, &err) != (KWO_FILEINT)got) break;
    left = false;
    // Through a compression layer the file's own bytes come by its raw channel.
    KWO_MEMINT n = kwo_zlayer_kind(s) == KWO_ZLAYER_RECORD
                       ? kwo_zrec_read_raw(s, out.data() + got, (KWO_MEMINT)room, MSG_SUPPRESS, &err)
                       : KWO_SFileRead(out.data() + got, 1, (KWO_MEMINT)room, s, MSG_SUPPRESS, &err);
    got += (size_t)std::max<KWO_MEMINT>(n, 0);
    out.set_size(got);
    if (err.global_code && err.code != KWO_M_FILE_EOF)
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Error reading save file: " + file + ": " + err.msg).c_str());
    if (n <= 0 || err.global_code) break;
    if (walking && got >= 4 && signature_of(View(out.data(), 4)) != (compressed ? kSigCompressed : kSigPlain))
      walking = false;
    while (walking && walk + 20 <= got) {
      Record rec;
      if (next_record(View(out.data(), want), walk, long_form, &rec) || rec.type == 6) {
        walking = false;
        break;
      }
      if (rec.type == 17) {
        long_form = true;
        walk = rec.body;
        continue;
      }
      walk = rec.next;
      ++small_run;
      if (!compressed && rec.type == 16 && rec.next - rec.offset <= kSmallHeap) out.count_small_heap(rec.next - rec.offset);
      if (compressed ? rec.next - rec.body > kLeaveZ
                     : (rec.type == 2 || rec.type == 3 || rec.type == 16) && rec.next - rec.body > kLeave) {
        // What was read stays, and a plain body's start (its descriptors) is
        // read now when it is not yet; the rest is left.
        uint64_t from = std::max<uint64_t>(rec.body + (compressed ? 0 : kKeep), got);
        if (from > got && from < rec.next) {
          ssize_t r = ::pread(fd, out.data() + got, (size_t)(from - got), (off_t)got);
          if (r < 0 || (uint64_t)r != from - got) from = got;
        }
        if (from < rec.next) {
          out.leave_unread(out.data() + from, out.data() + rec.next, fd, from);
          small_run = 0;
          got = (size_t)rec.next;
          out.set_size(got);
          left = true;
        }
      }
    }
    if (scan_names) names->advance(View(out.data(), want), got);
  }
  return out;
}

namespace {

// Runs f with a reader of single items of the object's file; its relaxed
// substitutes live as long as the reader, damage is reported by file name.
template <class F>
void with_item_reader(ItemContext &cx, int verbose, bool no_compile, std::vector<KWO_HVID> *objects, F f) {
  Reader r;
  r.item = &cx;
  r.item_objects = objects;
  r.file = cx.file;
  r.version = cx.version;
  r.key = cx.key;
  r.verbose = verbose;
  r.no_compile = no_compile;
  r.relaxed = cx.relaxed;
  struct Release {
    Reader &r;
    ~Release() {
      for (auto &sub : r.substitutes) KWO_StructDefRelease(sub.first, MSG_RET, nullptr);
    }
  } release{r};
  try {
    f(r);
  } catch (Bad &b) {
    KWO_Message(b.code, MSG_LONGJMP, cx.file.c_str());
  }
}

}  // namespace

void restore_item(ItemContext &cx, const ItemRecord &rec, int verbose, bool no_compile, bool skip_existing,
                  std::vector<KWO_HVID> *objects) {
  with_item_reader(cx, verbose, no_compile, objects, [&](Reader &r) {
    std::vector<uint8_t> store;
    RawBuffer buf;
    BodyStream stream(buf);
    bool streamed;
    In in = r.item_body(rec, store, stream, &streamed);
    switch (rec.type) {
      case 1:
        r.common(in);
        break;
      case 2:
        r.variable(in);
        break;
      case 3:
        r.sysvar(in);
        break;
      case 12:
        read_routine(in, cx.version, cx.file, skip_existing, verbose);
        break;
      case 16:
        r.heap_data(in);
        break;
      default:
        r.bad();
    }
    if (streamed && !stream.finish(in)) damaged_body(r.file);
  });
}

void define_item_struct(ItemContext &cx, const std::string &name, int verbose, bool no_compile) {
  auto it = cx.struct_records.find(name);
  if (it == cx.struct_records.end()) KWO_Message(KWO_M_SR_NOTINFILE, MSG_LONGJMP, "Structure Definition", name.c_str());
  with_item_reader(cx, verbose, no_compile, nullptr, [&](Reader &r) { r.descriptors_of(it->second); });
}

void restore_bytes(View bytes, const std::string &file, int verbose, bool no_compile,
                   KWO_VARIABLE *desc_out, KWO_VARIABLE *objs_out, bool relaxed, bool skip_existing,
                   bool routines_only, KWO_SFILE *layer, uint64_t small_heap_bytes) {
  uint32_t sig = signature_of(bytes);
  if (int code = signature_message(sig)) KWO_Message(code, MSG_LONGJMP, file.c_str());
  bool compressed = sig == kSigCompressed;
  if (verbose)
    KWO_Message(KWO_M_SR_TYPE, MSG_INFO, compressed ? "Portable (XDR) compressed" : "Portable (XDR)");
  Reader r;
  r.file = file;
  r.verbose = verbose;
  r.no_compile = no_compile;
  r.relaxed = relaxed;
  r.small_heap_bytes = small_heap_bytes;
  // However the reading ends (the end of the chain, an error, an interrupt
  // part-way), the heap records read are settled and every object made is
  // checked before anything can use it: a damaged one is not restored.
  struct Settle {
    Reader &r;
    bool done = false;
    std::vector<KWO_HVID> made;
    std::string damage;
    std::exception_ptr failed;  // of the settling, raised after the checks
    void run() {
      done = true;
      try {
        r.finish_heap();
      } catch (...) {
        failed = std::current_exception();
      }
      for (auto &sub : r.substitutes) KWO_StructDefRelease(sub.first, MSG_RET, nullptr);
      r.substitutes.clear();
      // Heap variables listed but never given data do not outlive the restore.
      for (auto &h : r.heap.slots)
        if (!h.filled && h.hv && KWO_HeapVarHashFind(h.hv->id)) KWO_HeapVarDelete(h.hv->id, nullptr, 0);
      for (auto &h : r.heap.slots)
        if (h.filled && h.hv && (h.hv->flags & KWO_HV_OBJECT)) made.push_back(h.hv->id);
      try {
        damage = check_objects(made);
      } catch (...) {
        // Objects that could not be checked are not kept.
        drop_objects(made);
        if (!failed) failed = std::current_exception();
      }
    }
    ~Settle() {
      if (done) return;
      try {
        run();
      } catch (...) {
      }
    }
  } settle{r};
  uint64_t at = 4;
  bool long_form = false;
  int errors = 0;
  int first_code = 0;
  std::string first_text;
  KWO_MSG_ERRSTATE first_jump{};
  std::vector<uint8_t> plain;
  RawBuffer inflated;
  bool done = false;
  while (!done) {
    Record rec;
    int code = next_record(bytes, at, long_form, &rec);
    if (code == KWO_M_SR_TRUNC) {
      first_code = first_code ? first_code : KWO_M_SR_TRUNC;
      if (first_code == KWO_M_SR_TRUNC) first_text = file;
      break;
    }
    if (code) {
      // A chain that cannot be followed ends the reading.
      if (!first_code) first_code = code;
      break;
    }
    if (rec.type == 6) break;
    at = rec.next;
    r.counted.n = 0;
    try {
      const uint8_t *p = bytes.data() + rec.body;
      uint64_t len = rec.next - rec.body;
      // Loading the routines of a file restores nothing else.
      if (routines_only && rec.type != 10 && rec.type != 14 && rec.type != 12 && rec.type != 17 && rec.type != 6 &&
          rec.type != 4 && rec.type != 11)
        continue;
      // A compressed body is read through the layer of the file's stream.
      if (compressed && !layer) throw Bad{KWO_M_SR_BADMAGIC};
      if (rec.type == 16 && !compressed) {
        // The commonest record, read with nothing else set up; the heap
        // records after it too, their headers read in place and checked as
        // next_record checks them (anything else goes the usual way).
        In hin{p, p + len};
        r.heap_data(hin);
        while (!long_form && !g_unread_open && at <= bytes.size() && bytes.size() - at >= 16) {
          uint32_t h[3];
          std::memcpy(h, bytes.data() + at, sizeof h);
          const uint64_t next = (uint64_t)__builtin_bswap32(h[2]) << 32 | __builtin_bswap32(h[1]);
          if (__builtin_bswap32(h[0]) != 16 || next < at + 16 || next > bytes.size()) break;
          In more{bytes.data() + at + 16, bytes.data() + next};
          at = next;
          r.heap_data(more);
        }
        continue;
      }
      In in{p, p + len};
      // A record of a compressed file inflates as it is decoded, no further
      // than what it declares (a value's large blocks straight into their
      // arrays); the records passed over are not inflated at all.
      BodyStream stream(inflated);
      bool streamed = false;
      if (compressed && rec.type != 17 && rec.type != 19 && rec.type != 13 && rec.type != 21) {
        if (!(rec.type == 12 ? stream.open_routine(layer, rec.body, len, r.version, r.key, &in)
                             : stream.open(layer, rec.body, len, &in)))
          throw Bad{KWO_M_SR_BADMAGIC};
        streamed = true;
      } else if (rec.type == 12) {
        routine_body(p, len, r.version, r.key, &plain);
        in = In{plain.data(), plain.data() + plain.size()};
      }
      switch (rec.type) {
        case 12:
          r.routines += read_routine(in, r.version, file, skip_existing, verbose);
          break;
        case 10: {
          in.need(1024);
          in.p += 1024;
          std::string date = in.counted(255), user = in.counted(255), host = in.counted(255);
          r.key = routine_key(date, user, host);
          if (verbose) KWO_Message(KWO_M_SR_READINFO, MSG_INFO, user.c_str(), host.c_str(), date.c_str());
          break;
        }
        case 14: {
          r.version = in.i32();
          std::string arch = in.counted(255), os = in.counted(255), rel = in.counted(255);
          if (verbose)
            KWO_Message(KWO_M_SR_READKWOINFO, MSG_INFO, "KWO", rel.c_str(), os.c_str(), arch.c_str());
          break;
        }
        case 20: {
          std::string d = in.str();
          if (verbose) KWO_Message(KWO_M_SR_USERDESC, MSG_INFO, d.c_str());
          if (desc_out) KWO_VarCopy(KWO_StrToSTRING(d.c_str()), desc_out);
          break;
        }
        case 15:
          r.heap_header(in);
          break;
        case 16:
          r.heap_data(in);
          break;
        case 2:
          r.variable(in);
          break;
        case 17:
          long_form = true;
          at = rec.body;
          break;
        case 19:
        case 13:
        case 21:
          break;
        case 4:
          KWO_Message(KWO_M_INTERR, MSG_INFO, "unimplemented RESTORE function");
          first_code = first_code ? first_code : KWO_M_SR_TRUNC;
          first_text = file;
          done = true;
          break;
        case 11:
          throw Bad{KWO_M_SR_PRO_BADVER};
        case 1:
          r.common(in);
          break;
        case 3:
          r.sysvar(in);
          break;
        default:
          throw Bad{KWO_M_SR_BADMAGIC};
      }
      if (streamed && !stream.finish(in)) damaged_body(r.file);
    } catch (kwo::LongJump &j) {
      // An error raised while handling a record (a structure in conflict,
      // a class defined otherwise) costs that record only.
      if (j.kind() != kwo::JUMP_ERROR && j.kind() != kwo::JUMP_IO_ERROR) throw;
      r.record_failed();
      if (!first_code) {
        first_code = -1;
        first_jump = *KWO_MessageGlobalErrstate();
      }
      if (++errors >= kMaxErrors) break;
    } catch (Bad &b) {
      r.record_failed();
      if (!first_code) first_code = b.code;
      if (++errors >= kMaxErrors) break;
    }
  }
  settle.run();
  const std::string &damage = settle.damage;
  std::vector<KWO_HVID> ids;
  if (objs_out && r.restored_objects > 0) {
    for (KWO_HVID id : settle.made)
      if (KWO_HeapVarHashFind(id)) ids.push_back(id);
  }
  if (objs_out && !ids.empty()) {
    KWO_VARIABLE *v = nullptr;
    auto *d = reinterpret_cast<KWO_HVID *>(KWO_MakeTempVector(TYP_OBJREF, (KWO_MEMINT)ids.size(), 0, &v));
    for (size_t i = 0; i < ids.size(); i++) d[i] = ids[i];
    KWO_HeapIncrRefCount(d, (KWO_MEMINT)ids.size());
    KWO_VarCopy(v, objs_out);
  }
  if (settle.failed) std::rethrow_exception(settle.failed);
  if (!damage.empty() && !first_code) damaged_object(file, damage);
  if (first_code) {
    if (first_code == -1) KWO_MessageThrowErrstate(MSG_LONGJMP | KWO_MSG_ATTR_NOPRINT, &first_jump);
    if (first_code == KWO_M_SR_TRUNC) KWO_Message(KWO_M_SR_TRUNC, MSG_LONGJMP, file.c_str());
    KWO_Message(first_code, MSG_LONGJMP, file.c_str());
  }
}

}  // namespace kwo_save

namespace {
#define PRO(entry, name, lo, hi) \
  {(KWO_SYSRTN_GENERIC)(entry), name, lo, hi, KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 g_procedures[] = {
    PRO(restore_rtn, "RESTORE", 0, 1),
    PRO(save_rtn, "SAVE", 0, KWO_MAXPARAMS),
};
#undef PRO
}  // namespace

// A save file found on the path in place of a routine's source file: its
// routines are restored (nothing else of it). The resolver that looked for
// the routine gives the notice, once, naming what it looked for.
extern "C" int KWO_SaveFileRestoreRoutines(const char *path, int flags) {
  kwo_save::FileBytes bytes = kwo_save::read_save_file(path ? path : "", nullptr);
  kwo_save::restore_bytes(bytes, path ? path : "", 0, true, nullptr, nullptr, false, (flags & 1) != 0, true,
                          bytes.stream());
  return 1;
}

extern "C" void KWO_SaveFileInit(void) {
  KWO_SysRtnAdd(g_procedures, 0, (int)(sizeof g_procedures / sizeof g_procedures[0]));
  kwo_save::register_savefile_object();
}
