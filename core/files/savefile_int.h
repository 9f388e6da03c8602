// Byte-level pieces of the save files shared by the writer, the reader and
// their unit tests: the XDR encoder and the checked decoder of record
// bodies, the record chain and the compression of bodies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kwo/types.h"
#include "runtime/pool_slices.h"
#include "kwo/units.h"

namespace kwo_save {

constexpr uint32_t kSigPlain = 0x53520004u;
constexpr uint32_t kSigCompressed = 0x53520006u;
constexpr size_t kIdentMax = 1000;

// Raised by the decoder for a body that does not hold what it claims.
struct Bad {
  int code;
};

// Copies n words of w bytes (4 or 8) reversing the bytes of each, over the
// thread pool for large blocks.
void swap_copy(void *dst, const void *src, uint64_t n, int w);
// Writes n words of w bytes from src, each byte-reversed, into the file at
// offset `at` through a shared mapping of that range filled over the thread
// pool (the page cache filled side by side instead of by one write at a
// time). Returns 0 when done, -1 when the range cannot be mapped (nothing
// written: the caller writes it another way), else the errno of a failure.
int swap_to_file(int fd, uint64_t at, const void *src, uint64_t n, int w);
// Writes a zero into every page of [p, p + n), over the thread pool when it
// is large: fresh memory about to be filled gets its pages made (and cleared
// by the system) side by side rather than one by one as the filling meets
// them. Only for memory whose contents do not matter yet.
using kwo_pool::prefault;

// Big-endian XDR encoder into a growing buffer.
struct Out {
  std::vector<uint8_t> buf;
  void u32(uint32_t v) {
    if (buf.capacity() - buf.size() < 4) buf.reserve(buf.capacity() < 32 ? 64 : buf.capacity() * 2);
    buf.push_back((uint8_t)(v >> 24));
    buf.push_back((uint8_t)(v >> 16));
    buf.push_back((uint8_t)(v >> 8));
    buf.push_back((uint8_t)v);
  }
  void i32(int32_t v) { u32((uint32_t)v); }
  void u64(uint64_t v);
  void bytes(const void *p, size_t n);  // then zero bytes up to a multiple of 4
  void counted(const void *p, size_t n);
  void counted(const std::string &s) { counted(s.data(), s.size()); }
  void str(const char *s, size_t n);
  // n machine words of w bytes (4 or 8) in big-endian order. With `defer`
  // set, a large block is kept by reference (its memory must outlive the
  // body) and swapped piece by piece when the body is emitted.
  void words(const void *p, uint64_t n, int w);
  // n 16-bit values, each widened to a big-endian word (sign-extended when
  // is_signed), converted in bulk.
  void widened(const void *p, uint64_t n, bool is_signed);
  bool defer = false;
  struct Deferred {
    size_t at;  // position in buf where the block belongs
    const void *p;
    uint64_t n;
    int w;
  };
  std::vector<Deferred> deferred;
  // Empties the body for reuse (its memory is kept).
  void clear() {
    buf.clear();
    deferred.clear();
  }
  // Hands the body's bytes in order to sink(pointer, length); large blocks
  // are swapped into a scratch of `piece` bytes at a time.
  template <class Sink>
  void emit(Sink sink, size_t piece = (size_t)8 << 20) const;
};

template <class Sink>
void Out::emit(Sink sink, size_t piece) const {
  size_t pos = 0;
  std::vector<uint8_t> scratch;
  for (const Deferred &d : deferred) {
    if (d.at > pos) sink(buf.data() + pos, d.at - pos);
    pos = d.at;
    const uint64_t per = (uint64_t)piece / (uint64_t)d.w;
    scratch.resize((size_t)(per < d.n ? per : d.n) * (size_t)d.w);
    for (uint64_t i = 0; i < d.n; i += per) {
      uint64_t k = d.n - i < per ? d.n - i : per;
      swap_copy(scratch.data(), static_cast<const uint8_t *>(d.p) + i * (uint64_t)d.w, k, d.w);
      sink(scratch.data(), (size_t)(k * (uint64_t)d.w));
    }
  }
  if (pos < buf.size()) sink(buf.data() + pos, buf.size() - pos);
}

// Unread stretches of the files being read are pending (see Unread below);
// loads those that [p, p + n) meets.
extern size_t g_unread_open;
void load_unread(const uint8_t *p, uint64_t n);
[[noreturn]] void bad_body();

struct In;
// The rest of a record body that is inflated as the decoder asks for it
// (a compressed body read through the file's layer).
struct InSource {
  // Makes at least n bytes available at in.p (in.p and in.end may move);
  // raises Bad when the body ends before.
  virtual void more(In &in, uint64_t n) = 0;
  // Reads the n bytes that follow the buffered ones (all consumed) straight
  // into dst; raises Bad when the body ends before.
  virtual void direct(uint8_t *dst, uint64_t n) = 0;
  // The most bytes the rest of the body can still give.
  virtual uint64_t bound() const = 0;
  // The bytes before in.p are not read again: they may be dropped (in.p
  // and in.end may move).
  virtual void release(In &in) = 0;

 protected:
  ~InSource() = default;
};

// Checked decoder over one record body: every read past its end raises Bad.
// With a source, the body's bytes are taken from it as they are needed.
struct In {
  const uint8_t *p;
  const uint8_t *end;
  InSource *src = nullptr;
  uint32_t u32() {
    need(4);
    uint32_t v = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
    p += 4;
    return v;
  }
  int32_t i32() { return (int32_t)u32(); }
  uint64_t u64();
  void need(uint64_t n) {
    if (n > (uint64_t)(end - p)) {
      if (!src) bad_body();
      src->more(*this, n);
    }
    if (g_unread_open) load_unread(p, n);
  }
  // The most bytes the rest of the body can hold.
  uint64_t left() const { return (uint64_t)(end - p) + (src ? src->bound() : 0); }
  const uint8_t *take_padded(uint64_t n);
  // Passes over n bytes (a source's are inflated and dropped a piece at a
  // time); raises Bad when the body ends before.
  void skip(uint64_t n) {
    if (n <= (uint64_t)(end - p)) p += n;
    else skip_rest(n);
  }
  void skip_rest(uint64_t n);
  // The bytes read so far are not needed again (a source may drop them).
  void release() {
    if (src) src->release(*this);
  }
  std::string counted(size_t keep);
  std::string str();
  std::string ident();
  // n big-endian words of w bytes (4 or 8) into machine order.
  void words(void *p, uint64_t n, int w);
  // n words holding 16-bit values into n 16-bit values (the low half kept).
  void narrowed(void *p, uint64_t n);
};

// How the data of a numeric type travel: words of `size` bytes, `per`
// words to an element (complex values are their parts); size 0 for the
// types that are not plain words.
struct WordPlan {
  int size;
  int per;
};
WordPlan word_plan(int type);

bool is_identifier(const std::string &s, bool allow_sysvar, bool allow_method);
std::string upper(std::string s);
// The text of a scalar string argument ("" for none); `what` names it in the error.
std::string scalar_text(KWO_VARIABLE *v, const char *what);

// Copies n words of w bytes (4 or 8) reversing the bytes of each, over the
// thread pool for large blocks.
void swap_copy(void *dst, const void *src, uint64_t n, int w);

// Read-only bytes of a save file (or of a test's buffer).
struct View {
  const uint8_t *p = nullptr;
  size_t n = 0;
  View() = default;
  View(const std::vector<uint8_t> &v) : p(v.data()), n(v.size()) {}
  View(const uint8_t *d, size_t len) : p(d), n(len) {}
  const uint8_t *data() const { return p; }
  size_t size() const { return n; }
  const uint8_t &operator[](size_t i) const { return p[i]; }
};

// A stretch of a save file that was not read into memory with the rest
// (the data of a large plain record). A decoder meeting it reads it then:
// large word blocks straight from the file into their destination, other
// reads by loading the stretch into its place. A file cut short meanwhile
// is a truncated file.
struct Unread {
  const uint8_t *from, *to;  // where the bytes belong in the file's buffer
  int fd;                    // of the unit holding the file open
  uint64_t file_at;          // file offset of `from`
  bool done;
};
void unread_add(Unread *u);
void unread_remove(Unread *u);

// The bytes of a save file read into memory through a logical unit (large
// files are read by the pool's threads side by side), held open on the unit
// while the data of its large plain records are still unread; freed when
// dropped.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  FileBytes(FileBytes &&o) noexcept
      : p_(o.p_),
        n_(o.n_),
        cap_(o.cap_),
        small_heap_bytes_(o.small_heap_bytes_),
        unit_(o.unit_),
        stream_(o.stream_),
        unread_(std::move(o.unread_)) {
    o.p_ = nullptr;
    o.unit_ = 0;
    o.unread_.clear();
  }
  ~FileBytes();
  void hold_unit(int unit, KWO_SFILE *stream) {
    unit_ = unit;
    stream_ = stream;
  }
  void leave_unread(const uint8_t *from, const uint8_t *to, int fd, uint64_t file_at);
  // Room for at least want bytes, keeping the first n_ (false when memory
  // runs out). Large buffers are mapped, with huge pages where offered.
  bool reserve(size_t want);
  uint8_t *data() const { return p_; }
  size_t capacity() const { return cap_; }
  void set_size(size_t n) { n_ = n; }
  operator View() const { return View(p_, n_); }
  // The stream the bytes came from (its compression layer inflates the
  // record bodies of a compressed file).
  KWO_SFILE *stream() const { return stream_; }
  // The bytes (headers included) of the heap records of a plain file met
  // while reading it whose data are small enough to be allocated from the
  // allocator's heap rather than mapped for themselves.
  void count_small_heap(uint64_t bytes) { small_heap_bytes_ += bytes; }
  uint64_t small_heap_bytes() const { return small_heap_bytes_; }

 private:
  uint8_t *p_ = nullptr;
  size_t n_ = 0, cap_ = 0;
  uint64_t small_heap_bytes_ = 0;
  int unit_ = 0;
  KWO_SFILE *stream_ = nullptr;
  std::vector<Unread *> unread_;
};

struct Record {
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t body = 0;
  uint64_t next = 0;
};

uint32_t signature_of(View file);
// 0 for a signature this reader takes, else the message code that refuses it.
int signature_message(uint32_t sig);
// Reads the header at `at`; 0, or the message code of a truncated or broken chain.
int next_record(View file, uint64_t at, bool long_form, Record *rec);
// A growable byte buffer that is not cleared (large ones grow in place).
struct RawBuffer {
  uint8_t *p = nullptr;
  size_t n = 0, cap = 0;
  RawBuffer() = default;
  RawBuffer(const RawBuffer &) = delete;
  RawBuffer &operator=(const RawBuffer &) = delete;
  ~RawBuffer();
  void grow(size_t want);  // capacity at least want bytes
  uint8_t *data() const { return p; }
  size_t size() const { return n; }
};
struct RoutineKey;
// A compressed record body inflated through the per-record compression
// layer of the save file's stream as it is decoded, no further than the
// decoder asks: its other reads gather in a buffer, large word blocks
// inflate straight into their arrays. A body that inflates to more than
// 1032 times its size is damaged.
class BodyStream final : public InSource {
 public:
  explicit BodyStream(RawBuffer &buf) : buf_(buf) {}
  BodyStream(const BodyStream &) = delete;
  BodyStream &operator=(const BodyStream &) = delete;
  ~BodyStream();
  // Positions the layer at the body of n compressed bytes at file offset
  // at and gives the decoder over it; false when the layer cannot. A
  // routine record's body is read through the keyed transform its format
  // version asks for (the layer's until the stream is dropped).
  bool open(KWO_SFILE *s, uint64_t at, uint64_t n, In *in);
  bool open_routine(KWO_SFILE *s, uint64_t at, uint64_t n, int version, const RoutineKey &k, In *in);
  void more(In &in, uint64_t n) override;
  void direct(uint8_t *dst, uint64_t n) override;
  uint64_t bound() const override { return cap_ - made_; }
  void release(In &in) override;
  // After the decoder: the body must end here, its checksum right (Bad
  // otherwise); false when it holds more than the decoder read.
  bool finish(const In &in);

 private:
  bool begin(KWO_SFILE *s, uint64_t at, uint64_t n, int kind, In *in);
  // Inflates up to room bytes into dst; the bytes made, Bad for damage.
  size_t read(uint8_t *dst, size_t room);
  RawBuffer &buf_;
  KWO_SFILE *s_ = nullptr;
  uint64_t cap_ = 0, made_ = 0;  // the body's bound, bytes inflated so far
  bool ended_ = false;
  bool layer_keyed_ = false;            // the layer's transform is set for this body
  std::unique_ptr<KWO_SFILE> keyed_;    // the transform undone on the plain bytes
};
// A compressed body that goes on past what its record declares: reported
// as damage in the named file (a message that long-jumps).
[[noreturn]] void damaged_body(const std::string &file);

class NameScan;
// The bytes of a save file named by the user (path expanded; the expanded
// name into *opened); a file that cannot be opened is an error. With names
// given, the structure names of a plain file are gathered as
// its bytes come in.
FileBytes read_save_file(const std::string &file, std::string *opened, NameScan *names = nullptr);
// Opens a save file for reading on a free logical unit (an XDR save/restore
// unit, listed by HELP,/FILES); an error names the file. With `hold` set a
// user's CLOSE cannot take the unit. close_save_unit frees it again.
int open_save_unit(const std::string &file, std::string *opened, bool hold);
// With a stream given, the unit is closed only while it still holds that
// stream (a session reset may have closed it and handed the number on).
void close_save_unit(int unit, KWO_SFILE *stream = nullptr);
// Reads n bytes at a file offset through the unit; false for a short read.
bool read_unit_at(int unit, uint64_t at, void *p, size_t n);
// The descriptor of the unit's file (for reads at offsets), -1 for none.
int save_unit_fd(int unit);

// Indexes a whole save file held in memory as KWO_SAVEFILE's INIT does, and
// drops the index; raises the message of the first damage met. Compressed
// bodies inflate through the layer of the file's stream.
void scan_index(View bytes, const std::string &file, KWO_SFILE *layer = nullptr);

// Compiled routines (type-12 records). Their bodies pass through the keyed
// byte transform of the streams, keyed from the timestamp texts.
struct RoutineKey {
  uint32_t a = 0, b = 0;
};
RoutineKey routine_key(const std::string &date, const std::string &user, const std::string &host);
void routine_transform(const RoutineKey &k, uint8_t *p, size_t n);
// The plain body of a routine record as a plain file holds it (the keyed
// transform undone); a compressed file's is read through a BodyStream.
void routine_body(const uint8_t *p, uint64_t n, int version, const RoutineKey &k, std::vector<uint8_t> *out);
// Writes the body of one routine record.
void write_routine(Out &o, PROBLK *r);
// Reads one routine body and stores the routine; 1 stored, 0 passed over.
// A damaged record raises a message naming the routine.
int read_routine(In &in, int version, const std::string &file, bool skip_existing, int verbose);
// Format version of the routine records this writer produces.
constexpr int kRoutineFormat = 12;

// What a KWO_SAVEFILE object keeps to restore single items: the file held
// open, what its scan learned, and the heap variables made so far.
struct ItemRecord {
  uint32_t type = 0;
  uint64_t offset = 0, body = 0, length = 0;  // record, body start and body length
};
struct ItemContext {
  std::string file;
  int unit = 0;  // the logical unit holding the file open, and its stream
  KWO_SFILE *stream = nullptr;
  int64_t mtime = 0;  // nanoseconds, when scanned
  bool compressed = false, relaxed = false;
  int version = 0;
  RoutineKey key;
  std::map<uint32_t, ItemRecord> heap_records;      // saved heap id -> its record
  std::map<std::string, ItemRecord> struct_records;  // name -> record describing it in full
  std::map<uint32_t, KWO_HVID> heap_made;            // saved heap id -> new heap variable
  std::set<uint32_t> heap_done;
  std::vector<uint32_t> waiting;  // heap items made, not yet read
};
// Restores the item of one record as RESTORE would (a variable into the
// current routine, a system variable, a COMMON block, a routine, a heap
// variable); heap ids met in it are given new heap variables queued on the
// waiting list. Objects read are added to *objects.
void restore_item(ItemContext &cx, const ItemRecord &rec, int verbose, bool no_compile, bool skip_existing,
                  std::vector<KWO_HVID> *objects);
// Defines a named structure from the record that describes it.
void define_item_struct(ItemContext &cx, const std::string &name, int verbose, bool no_compile);

// The names of the structure definitions a file describes (as far as it
// can be read; nothing is reported).
std::vector<std::string> structure_names(View bytes, KWO_SFILE *layer = nullptr);
// The same names gathered while the file is read: advance() scans the
// records lying wholly in the first `limit` bytes (bytes: the whole file's
// buffer, read up to there), finish() the rest of the file.
class NameScan {
 public:
  NameScan();
  ~NameScan();
  NameScan(const NameScan &) = delete;
  NameScan &operator=(const NameScan &) = delete;
  void advance(View bytes, uint64_t limit, KWO_SFILE *layer = nullptr);
  std::vector<std::string> finish(View bytes, KWO_SFILE *layer = nullptr);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Registers the methods of the KWO_SAVEFILE class.
void register_savefile_object(void);

// The tags of a class definition that hold session values (addresses,
// handles): SAVE writes them as 0. Indices ascending; empty for most.
std::vector<int> session_tags(KWO_STRUCTDEF *def);
// Runs the classes' checks over the objects a restore made (session tags
// cleared first); a damaged object is taken out of the heap unused. The
// first damage as "<object> <reason>", or "" when all are sound.
std::string check_objects(const std::vector<KWO_HVID> &made);
// Takes the objects a restore made out of the heap unused (when they could
// not be checked).
void drop_objects(const std::vector<KWO_HVID> &made);
// The message of a damaged object record in the named file (long jump).
[[noreturn]] void damaged_object(const std::string &file, const std::string &why);

// Restores the records of a whole save file held in memory into the current
// routine; raises the first error met after restoring every record it could.
// small_heap_bytes: the bytes of the small heap records the reading met.
void restore_bytes(View bytes, const std::string &file, int verbose, bool no_compile,
                   KWO_VARIABLE *desc_out, KWO_VARIABLE *objs_out, bool relaxed = false, bool skip_existing = false,
                   bool routines_only = false, KWO_SFILE *layer = nullptr, uint64_t small_heap_bytes = 0);

}  // namespace kwo_save
