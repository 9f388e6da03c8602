// DECODE_GIF and ENCODE_GIF: the LZW-coded image data of one GIF image (the
// minimum-code-size byte and the data sub-blocks) read from or written to a
// logical unit that language code has positioned at the image data; the
// rest of the file is the caller's. Pixels are the bytes of the array; the
// first row of the data stream is the array's last row.
//
// All coder state lives in the call. The unit is read and written through
// the core's unformatted transfers, so every kind of unit the language can
// open works and I/O errors are the core's.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {
    {"KWO_M_GIF_CORRUPT", "%NGIF file is corrupted."},
    {"KWO_M_GIF_BADBITSIZE", "%NUnusable bit pattern size."},
    {"KWO_M_GIF_BADENCODING", "%NErrors in GIF encoding."},
    {"KWO_M_GIF_IMAGETOOSMALL", "%NImage did not fill array."},
};
enum { M_CORRUPT = 0, M_BADBITSIZE = -1, M_BADENCODING = -2, M_IMAGETOOSMALL = -3 };
KWO_MSG_BLOCK *g_block = nullptr;

constexpr int kMaxBits = 12;
constexpr int kMaxCodes = 1 << kMaxBits;

// Byte transfers on one unit through a BYTE array whose length is set to
// each transfer's; the array is given back its full length before it is
// freed.
class UnitIO {
 public:
  static constexpr KWO_MEMINT kCapacity = 1 << 16;
  explicit UnitIO(KWO_VARIABLE *unit) : unit_(unit) {
    const KWO_MEMINT dims[1] = {kCapacity};
    data_ = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 1, dims, KWO_ARR_INI_NOP, &buffer_));
  }
  UnitIO(const UnitIO &) = delete;
  UnitIO &operator=(const UnitIO &) = delete;
  ~UnitIO() {
    set_length(kCapacity);
    KWO_Deltmp(buffer_);
  }
  // Reads n bytes (1 to kCapacity) and answers where they are.
  const UCHAR *read(KWO_MEMINT n) {
    transfer(0, n);
    return data_;
  }
  UCHAR read_byte() { return *read(1); }
  // Queues bytes for writing; flush() writes them.
  void put(UCHAR b) {
    out_.push_back(b);
    if (static_cast<KWO_MEMINT>(out_.size()) >= kCapacity) flush();
  }
  void put(const UCHAR *p, size_t n) {
    out_.insert(out_.end(), p, p + n);
    if (static_cast<KWO_MEMINT>(out_.size()) >= kCapacity) flush();
  }
  // Writes the queued bytes in transfers of at most the array's length.
  void flush() {
    size_t done = 0;
    while (done < out_.size()) {
      const size_t n = std::min(out_.size() - done, static_cast<size_t>(kCapacity));
      std::memcpy(data_, out_.data() + done, n);
      done += n;
      transfer(1, static_cast<KWO_MEMINT>(n));
    }
    out_.clear();
  }

 private:
  void set_length(KWO_MEMINT n) {
    KWO_ARRAY *a = buffer_->value.arr;
    a->n_elts = n;
    a->arr_len = n;
    a->dim[0] = n;
  }
  void transfer(int direction, KWO_MEMINT n) {
    set_length(n);
    // A read stores only into a variable that is not a temporary.
    struct Mark {
      KWO_VARIABLE *v;
      UCHAR flags;
      ~Mark() { v->flags = flags; }
    } mark{buffer_, buffer_->flags};
    buffer_->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
    KWO_VARIABLE *argv[2] = {unit_, buffer_};
    KWO_unform_io(direction, 2, argv, nullptr);
  }
  KWO_VARIABLE *unit_;
  KWO_VARIABLE *buffer_ = nullptr;
  UCHAR *data_ = nullptr;
  std::vector<UCHAR> out_;
};

// The image as rows of bytes, visited from the last row to the first.
struct Rows {
  UCHAR *data;
  KWO_MEMINT row_length;
  KWO_MEMINT n_rows;
  static Rows of(KWO_VARIABLE *image) {
    KWO_ARRAY *a = image->value.arr;
    const KWO_MEMINT row = a->dim[0] * a->elt_len;
    return {a->data, row, row > 0 ? a->arr_len / row : 0};
  }
};

// The image must hold plain numbers: the coder works on its bytes, which
// for strings, structures, pointers and object references are descriptors
// and heap addresses.
void check_arguments(KWO_VARIABLE *argv[]) {
  if (argv[0]->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(argv[0], MSG_LONGJMP);
  if (!(argv[1]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(argv[1], MSG_LONGJMP);
  KWO_VarEnsureSimple(argv[1]);
  if (argv[1]->type == TYP_STRING) KWO_MessageVarError(KWO_M_NOSTRING, argv[1], MSG_LONGJMP);
}

// ---------------------------------------------------------------- decoding

// Codes of the current size from the data sub-blocks, least significant bit
// first.
class CodeReader {
 public:
  explicit CodeReader(UnitIO &io) : io_(io) {}
  int read(int size) {
    while (bits_ < size) {
      if (pos_ == len_) next_block();
      acc_ |= static_cast<uint32_t>(block_[pos_++]) << bits_;
      bits_ += 8;
    }
    const int code = static_cast<int>(acc_ & ((1u << size) - 1));
    acc_ >>= size;
    bits_ -= size;
    return code;
  }

 private:
  void next_block() {
    const int count = io_.read_byte();
    // The image data ended before the end code.
    if (count == 0) KWO_MessageFromBlock(g_block, M_CORRUPT, MSG_LONGJMP);
    std::memcpy(block_, io_.read(count), static_cast<size_t>(count));
    len_ = count;
    pos_ = 0;
  }
  UnitIO &io_;
  UCHAR block_[255];
  int len_ = 0, pos_ = 0;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

// Decoded bytes into the rows, last row first. Bytes beyond the array are
// dropped; a whole further row beyond it means a corrupt stream.
class RowWriter {
 public:
  explicit RowWriter(const Rows &r) : rows_(r), row_(r.n_rows - 1), left_(r.row_length) {
    at_ = row_ >= 0 ? r.data + row_ * r.row_length : nullptr;
  }
  void put(const UCHAR *p, int n) {
    while (n > 0) {
      const int take = static_cast<int>(std::min<KWO_MEMINT>(n, left_));
      if (at_) std::memcpy(at_, p, static_cast<size_t>(take));
      if (at_) at_ += take;
      p += take;
      n -= take;
      left_ -= take;
      if (left_ == 0) row_done();
    }
  }
  bool filled() const { return row_ < 0; }

 private:
  void row_done() {
    left_ = rows_.row_length;
    if (row_ < 0) KWO_MessageFromBlock(g_block, M_CORRUPT, MSG_LONGJMP);
    --row_;
    at_ = row_ >= 0 ? rows_.data + row_ * rows_.row_length : nullptr;
  }
  Rows rows_;
  KWO_MEMINT row_;
  KWO_MEMINT left_;
  UCHAR *at_;
};

void decode_gif(int, KWO_VARIABLE *argv[], char *) {
  check_arguments(argv);
  const Rows rows = Rows::of(argv[1]);
  bool bad_code = false, filled = false;
  {
    UnitIO io(argv[0]);
    const int b = io.read_byte();
    if (b < 2 || b > 9) KWO_MessageFromBlock(g_block, M_BADBITSIZE, MSG_LONGJMP);
    const int clear = 1 << b, end = clear + 1, first_free = clear + 2;
    int size = b + 1, limit = 1 << size, next = first_free;
    std::vector<uint16_t> prefix(kMaxCodes);
    std::vector<UCHAR> suffix(kMaxCodes), stack(kMaxCodes + 1);
    for (int i = 0; i < clear; ++i) suffix[i] = static_cast<UCHAR>(i);
    CodeReader codes(io);
    RowWriter out(rows);
    int prev = -1, first = 0;
    for (;;) {
      int c = codes.read(size);
      if (c == end) break;
      if (c == clear || prev < 0) {
        // A new table: the first code after it is a single byte.
        next = first_free;
        size = b + 1;
        limit = 1 << size;
        while (c == clear) c = codes.read(size);
        if (c == end) break;
        if (c >= next) c = 0;
        const UCHAR byte = static_cast<UCHAR>(c < clear ? c : 0);
        out.put(&byte, 1);
        prev = c;
        first = byte;
        continue;
      }
      if (c > next) {
        bad_code = true;
        break;
      }
      const int code = c;
      int sp = static_cast<int>(stack.size());
      if (c == next) {
        stack[--sp] = static_cast<UCHAR>(first);
        c = prev;
      }
      while (c >= first_free) {
        stack[--sp] = suffix[c];
        c = prefix[c];
      }
      // A clear or end code met inside a string: a broken table.
      if (c >= clear) {
        bad_code = true;
        break;
      }
      first = c;
      stack[--sp] = static_cast<UCHAR>(first);
      if (next < limit) {
        suffix[next] = static_cast<UCHAR>(first);
        prefix[next] = static_cast<uint16_t>(prev);
        ++next;
        if (next == limit && size < kMaxBits) {
          limit *= 2;
          ++size;
        }
      }
      prev = code;
      out.put(stack.data() + sp, static_cast<int>(stack.size()) - sp);
    }
    filled = out.filled();
  }
  if (bad_code) KWO_MessageFromBlock(g_block, M_BADENCODING, MSG_LONGJMP);
  if (!filled) KWO_MessageFromBlock(g_block, M_IMAGETOOSMALL, MSG_RET);
}

// ---------------------------------------------------------------- encoding

constexpr int kHashSize = 5003;

// Codes packed least significant bit first into sub-blocks of 255 bytes.
class CodeWriter {
 public:
  explicit CodeWriter(UnitIO &io) : io_(io) {}
  void write(int code, int size) {
    acc_ |= static_cast<uint32_t>(code) << bits_;
    bits_ += size;
    while (bits_ >= 8) {
      byte(static_cast<UCHAR>(acc_ & 0xff));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void finish() {
    if (bits_ > 0) byte(static_cast<UCHAR>(acc_ & 0xff));
    bits_ = 0;
    if (len_ > 0) block();
  }

 private:
  void byte(UCHAR b) {
    block_[len_++] = b;
    if (len_ == 255) block();
  }
  void block() {
    io_.put(static_cast<UCHAR>(len_));
    io_.put(block_, static_cast<size_t>(len_));
    len_ = 0;
  }
  UnitIO &io_;
  UCHAR block_[255];
  int len_ = 0;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

void encode_gif(int, KWO_VARIABLE *argv[], char *) {
  check_arguments(argv);
  const Rows rows = Rows::of(argv[1]);
  UnitIO io(argv[0]);
  io.put(8);
  constexpr int clear = 256, end = 257, first_free = 258;
  int size = 9, max_code = 511, free_code = first_free;
  std::vector<uint16_t> codes(kHashSize, 0), prefixes(kHashSize);
  std::vector<UCHAR> suffixes(kHashSize);
  CodeWriter out(io);
  auto output = [&](int code) {
    out.write(code, size);
    if (free_code > max_code) {
      ++size;
      max_code = size == kMaxBits ? kMaxCodes : (1 << size) - 1;
    }
  };
  output(clear);
  int ent = -1;
  for (KWO_MEMINT r = rows.n_rows - 1; r >= 0; --r) {
    const UCHAR *p = rows.data + r * rows.row_length;
    for (KWO_MEMINT i = 0; i < rows.row_length; ++i) {
      const int c = p[i];
      if (ent < 0) {
        ent = c;
        continue;
      }
      int h = c * 16 + ent;
      if (h >= kHashSize) h -= kHashSize;
      bool found = false;
      if (codes[h] != 0) {
        if (prefixes[h] == ent && suffixes[h] == c) {
          found = true;
        } else {
          const int step = h == 0 ? 1 : kHashSize - h;
          do {
            h -= step;
            if (h < 0) h += kHashSize;
            if (codes[h] != 0 && prefixes[h] == ent && suffixes[h] == c) found = true;
          } while (!found && codes[h] != 0);
        }
      }
      if (found) {
        ent = codes[h];
        continue;
      }
      output(ent);
      if (free_code < kMaxCodes) {
        codes[h] = static_cast<uint16_t>(free_code++);
        prefixes[h] = static_cast<uint16_t>(ent);
        suffixes[h] = static_cast<UCHAR>(c);
      } else {
        std::fill(codes.begin(), codes.end(), 0);
        free_code = first_free;
        output(clear);
        size = 9;
        max_code = 511;
      }
      ent = c;
    }
  }
  if (ent >= 0) output(ent);
  output(end);
  out.finish();
  io.put(0);
  io.put(0x3B);
  io.flush();
}

KWO_SYSFUN_DEF2 procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(decode_gif), "DECODE_GIF", 2, 2, 0, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(encode_gif), "ENCODE_GIF", 2, 2, 0, nullptr},
};

const kwo_module::Spec spec{nullptr,  0,       nullptr, "KWO_MBLK_GIF", messages,   KWO_MODULE_COUNT(messages),
                            &g_block, nullptr, nullptr, 0,              procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
