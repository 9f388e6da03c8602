// Unformatted transfer: READU and WRITEU move the memory image of values to
// and from a unit, turned into the file's representation by the unit's
// attributes (swapped byte order, VAX floating point, XDR encoding, Fortran
// f77 sequential records). The four engines run under the transfer driver
// (engine indexes 0 to 3); one READU or WRITEU is exactly one f77 record.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/values.h"
#include "runtime/longjump.h"
#include "strings/io_internal.h"
#include "strings/unformio_int.h"

using kwo_io::g_state;

namespace kwo_unf {

namespace {

// ---- terminal streams: standard input, output and error ----

int unit_fd(int unit) { return unit == 0 ? 0 : unit == -1 ? 1 : 2; }

KWO_MEMINT fd_read(void *ctx, void *buf, KWO_MEMINT n) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(ctx));
  KWO_MEMINT got = 0;
  auto *p = static_cast<char *>(buf);
  while (got < n) {
    ssize_t r = ::read(fd, p + got, static_cast<size_t>(n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return got > 0 ? got : -1;
    if (r == 0) break;
    got += r;
  }
  return got;
}

int fd_write(void *ctx, const void *buf, KWO_MEMINT n) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(ctx));
  // Text already queued for the terminal goes first.
  std::fflush(fd == 2 ? stderr : stdout);
  const auto *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t r = ::write(fd, p, static_cast<size_t>(n));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    p += r;
    n -= r;
  }
  return 1;
}

Stream *g_override = nullptr;
Stream g_stream;         // the stream of the running transfer
bool g_prepared = false;  // g_stream was set up by KWO_unform_io

// f77 record of the running transfer.
struct F77 {
  bool active = false;
  bool input = false;
  int width = 4;
  KWO_FILEINT rec_start = 0;
  KWO_FILEINT data_start = 0;
  KWO_MEMINT left = 0;
} g_f77;

// ---- unit streams ----

// Error state of the last failed stream operation; its code is cleared by
// every operation.
KWO_MSG_ERRSTATE g_sf_err;

KWO_SFILE *sfile(void *ctx) { return static_cast<KWO_SFILE *>(ctx); }

bool sf_failed() { return g_sf_err.global_code != 0 && g_sf_err.code != KWO_M_FILE_EOF; }

KWO_MEMINT sf_read(void *ctx, void *buf, KWO_MEMINT n) {
  KWO_MEMINT got = KWO_SFileRead(buf, 1, n, sfile(ctx), MSG_SUPPRESS, &g_sf_err);
  // A recorded error (a damaged compressed member, a failed read) fails the
  // read even when some bytes came before it.
  return sf_failed() ? -1 : got;
}

int sf_write(void *ctx, const void *buf, KWO_MEMINT n) {
  return KWO_SFileWrite(buf, 1, n, sfile(ctx), MSG_SUPPRESS, &g_sf_err) == n;
}

KWO_FILEINT sf_tell(void *ctx) { return KWO_SFileTell(sfile(ctx), MSG_SUPPRESS, &g_sf_err); }

int sf_seek(void *ctx, KWO_FILEINT pos) {
  return KWO_SFileSeek(sfile(ctx), pos, SEEK_SET, MSG_SUPPRESS, &g_sf_err) == pos;
}

KWO_FILEINT sf_size(void *ctx) {
  KWO_SFILE *s = sfile(ctx);
  KWO_SFileFlush(s, MSG_SUPPRESS, &g_sf_err);
  KWO_SFILE_STAT st{};
  st.flags = s->flags;
  if (!KWO_SFileStat(s, &st, MSG_SUPPRESS, &g_sf_err)) return 0;
  return st.size;
}

// The stream and attributes of a unit: the terminal units read and write
// their descriptors, file units their stream with the unit's attributes.
Stream stream_for(kwo_io::Unit *u) {
  if (g_override) return *g_override;
  Stream s{};
  s.attrs = (u->xdr ? A_XDR : 0) | (u->f77 ? A_F77 : 0) | (u->save_restore ? A_SAVERES : 0) |
            ((u->flags & KWO_UF_SWAP_ENDIAN) ? A_SWAP : 0) | ((u->flags & KWO_UF_VAX_FLOAT) ? A_VAX : 0) |
            ((u->flags & KWO_UF_RAWIO) ? A_RAWIO : 0);
  if (!u->stream) {
    s.ctx = reinterpret_cast<void *>(static_cast<intptr_t>(unit_fd(u->number)));
    s.read = fd_read;
    s.write = fd_write;
    return s;
  }
  s.ctx = u->stream;
  s.read = sf_read;
  s.write = sf_write;
  s.tell = sf_tell;
  s.seek = sf_seek;
  s.size = sf_size;
  return s;
}

// A failed stream operation raises the stream's own error state.
void raise_stream_error() {
  if (g_stream.read == sf_read && sf_failed()) KWO_MessageThrowErrstate(MSG_IO_LONGJMP, &g_sf_err);
}

const char *file_name() { return kwo_io::unit_file_name(); }

[[noreturn]] void raise_file(int code, int err = 0) {
  KWO_MessageFileSyscode2(code, g_state.unit, file_name(), err ? KWO_MSG_SYSCODE_ERRNO : KWO_MSG_SYSCODE_NONE, err,
                          MSG_IO_LONGJMP, nullptr);
  throw kwo::LongJump{kwo::JUMP_IO_ERROR};  // not reached: the message long-jumps
}

KWO_MEMINT stream_read(void *buf, KWO_MEMINT n) {
  if (n <= 0) return 0;
  KWO_MEMINT got = g_stream.read(g_stream.ctx, buf, n);
  if (got < 0) {
    raise_stream_error();
    raise_file(KWO_M_FILE_READERR, errno);
  }
  return got;
}

void stream_write(const void *buf, KWO_MEMINT n) {
  if (n <= 0) return;
  if (!g_stream.write(g_stream.ctx, buf, n)) {
    raise_stream_error();
    raise_file(KWO_M_FILE_WRITERR, errno);
  }
}

// A short read: end of file unless the unit takes raw reads.
void short_read(KWO_MEMINT elt_index) {
  if (g_stream.attrs & A_RAWIO) return;
  KWO_IOClearItemRest(elt_index);
  raise_file(KWO_M_FILE_EOF);
}

void record_overrun(KWO_MEMINT elt_index) {
  KWO_IOClearItemRest(elt_index);
  if (!(g_stream.attrs & A_RAWIO)) raise_file(KWO_M_FILE_F77RTOOBIG);
}

// Gives the string an owned buffer of len bytes (contents undefined, NUL at the end).
char *owned_buffer(KWO_STRING *str, KWO_MEMINT len) {
  KWO_StrDelete(str, 1);
  *str = KWO_STRING{0, 0, nullptr};
  if (len <= 0) return nullptr;
  auto *buf = static_cast<char *>(
      KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(len) + 1, "reading string", MSG_IO_LONGJMP, nullptr));
  buf[len] = 0;
  str->s = buf;
  str->slen = static_cast<int32_t>(len);
  str->stype = KWO_STRING_DYNAMIC;
  return buf;
}

// Ends the text at the first NUL among its n bytes; an emptied string is freed.
void cut_at_nul(KWO_STRING *str, KWO_MEMINT n) {
  auto *nul = static_cast<char *>(std::memchr(str->s, 0, static_cast<size_t>(n)));
  if (!nul) return;
  str->slen = static_cast<int32_t>(nul - str->s);
  if (str->slen == 0) {
    if (str->stype & KWO_STRING_DYNAMIC) KWO_MemFree(str->s);
    *str = KWO_STRING{0, 0, nullptr};
  }
}

bool is_real(int type) {
  return type == TYP_FLOAT || type == TYP_DOUBLE || type == TYP_COMPLEX || type == TYP_DCOMPLEX;
}

// The 16-byte string descriptor of Save/Restore units: 32-bit length, 16-bit
// flags, 2 reserved bytes, 64-bit pointer. The pointer of this process means
// nothing in a file, so 0 is written in its place.
void write_descriptor(const KWO_STRING *str) {
  unsigned char d[16] = {};
  int32_t len = str->slen;
  int16_t fl = str->stype;
  std::memcpy(d, &len, 4);
  std::memcpy(d + 4, &fl, 2);
  if (g_stream.attrs & A_SWAP) {
    std::swap(d[0], d[3]);
    std::swap(d[1], d[2]);
    std::swap(d[4], d[5]);
  }
  stream_write(d, 16);
}

// Reads a descriptor and gives the string an owned buffer of that length.
void read_descriptor(KWO_STRING *str, KWO_MEMINT elt_index) {
  unsigned char d[16];
  if (stream_read(d, 16) < 16) {
    short_read(elt_index);
    return;
  }
  if (g_stream.attrs & A_SWAP) {
    std::swap(d[0], d[3]);
    std::swap(d[1], d[2]);
  }
  int32_t len;
  std::memcpy(&len, d, 4);
  if (len < 0) raise_file(KWO_M_FILE_READERR);
  char *buf = owned_buffer(str, len);
  if (buf) std::memset(buf, ' ', static_cast<size_t>(len));
}

// ---- XDR encodings (big-endian, 4-byte units) ----

void put_be(unsigned char *p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
}
uint64_t get_be(const unsigned char *p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Encoded size of one element of a numeric type.
int xdr_size(int type) {
  switch (type) {
    case TYP_DOUBLE:
    case TYP_LONG64:
    case TYP_ULONG64:
    case TYP_COMPLEX:
      return 8;
    case TYP_DCOMPLEX:
      return 16;
    default:
      return 4;
  }
}

void xdr_encode(int type, const UCHAR *src, unsigned char *out) {
  switch (type) {
    case TYP_INT: {
      KWO_INT v;
      std::memcpy(&v, src, 2);
      put_be(out, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
      break;
    }
    case TYP_UINT: {
      KWO_UINT v;
      std::memcpy(&v, src, 2);
      put_be(out, v, 4);
      break;
    }
    case TYP_DOUBLE:
    case TYP_LONG64:
    case TYP_ULONG64:
    case TYP_DCOMPLEX:
    case TYP_COMPLEX: {
      int half = type == TYP_DCOMPLEX || type == TYP_DOUBLE || type == TYP_LONG64 || type == TYP_ULONG64 ? 8 : 4;
      int parts = type == TYP_COMPLEX || type == TYP_DCOMPLEX ? 2 : 1;
      for (int k = 0; k < parts; ++k) {
        uint64_t v = 0;
        std::memcpy(&v, src + k * half, static_cast<size_t>(half));
        put_be(out + k * half, v, half);
      }
      break;
    }
    default: {  // LONG, ULONG, FLOAT, POINTER, OBJREF
      uint32_t v;
      std::memcpy(&v, src, 4);
      put_be(out, v, 4);
      break;
    }
  }
}

void xdr_decode(int type, const unsigned char *in, UCHAR *dst) {
  switch (type) {
    case TYP_INT:
    case TYP_UINT: {
      auto v = static_cast<uint16_t>(get_be(in, 4));
      std::memcpy(dst, &v, 2);
      break;
    }
    case TYP_DOUBLE:
    case TYP_LONG64:
    case TYP_ULONG64:
    case TYP_DCOMPLEX:
    case TYP_COMPLEX: {
      int half = type == TYP_DCOMPLEX || type == TYP_DOUBLE || type == TYP_LONG64 || type == TYP_ULONG64 ? 8 : 4;
      int parts = type == TYP_COMPLEX || type == TYP_DCOMPLEX ? 2 : 1;
      for (int k = 0; k < parts; ++k) {
        uint64_t v = get_be(in + k * half, half);
        std::memcpy(dst + k * half, &v, static_cast<size_t>(half));
      }
      break;
    }
    default: {
      auto v = static_cast<uint32_t>(get_be(in, 4));
      std::memcpy(dst, &v, 4);
      break;
    }
  }
}

KWO_MEMINT pad4(KWO_MEMINT n) { return (4 - (n & 3)) & 3; }

// ---- f77 records ----

bool read_marker(int width, KWO_ULONG64 *out) {
  unsigned char b[8];
  if (g_stream.read(g_stream.ctx, b, width) != width) return false;
  if (g_stream.attrs & A_SWAP) {
    for (int i = 0; i < width / 2; ++i) std::swap(b[i], b[width - 1 - i]);
  }
  if (width == 4) {
    uint32_t v;
    std::memcpy(&v, b, 4);
    *out = v;
  } else {
    std::memcpy(out, b, 8);
  }
  return true;
}

void write_marker(uint32_t v) {
  if (g_stream.attrs & A_SWAP) v = __builtin_bswap32(v);
  if (!g_stream.write(g_stream.ctx, &v, 4)) raise_file(KWO_M_FILE_WRITERR, errno);
}

bool seekable() { return g_stream.tell && g_stream.seek && g_stream.size; }
// The file's size bounds what is left to read only when its bytes are the
// data: a compressed file is smaller than what it holds.
bool bounded_by_size() {
  return seekable() && !(g_stream.read == sf_read && (sfile(g_stream.ctx)->flags & KWO_UF_COMPRESS));
}

void f77_open_input() {
  if (!seekable()) raise_file(KWO_M_FILE_F77FILBAD);
  KWO_FILEINT pos = g_stream.tell(g_stream.ctx);
  KWO_FILEINT fsize = g_stream.size(g_stream.ctx);
  if (pos >= fsize) raise_file(KWO_M_FILE_EOF);
  // Marker width: 4 bytes unless the 4-byte reading is implausible.
  int width = 4;
  KWO_ULONG64 m4 = 0;
  if (!read_marker(4, &m4)) {
    width = 8;
  } else {
    auto len = static_cast<int32_t>(static_cast<uint32_t>(m4));
    KWO_ULONG64 trail = 0;
    if (len < 0 || len > fsize || !g_stream.seek(g_stream.ctx, pos + 4 + len) || !read_marker(4, &trail) ||
        trail != m4)
      width = 8;
  }
  g_stream.seek(g_stream.ctx, pos);
  KWO_ULONG64 len = 0, trail = 0;
  bool ok = read_marker(width, &len) && static_cast<KWO_LONG64>(len) >= 0 &&
            static_cast<KWO_FILEINT>(len) <= fsize;
  if (ok) {
    ok = g_stream.seek(g_stream.ctx, pos + width + static_cast<KWO_FILEINT>(len)) && read_marker(width, &trail) &&
         trail == len;
  }
  if (!ok) {
    g_stream.seek(g_stream.ctx, pos);
    KWO_MessageFileSyscode2(KWO_M_FILE_F77FILBAD, g_state.unit, file_name(), KWO_MSG_SYSCODE_NONE, 0,
                            MSG_IO_LONGJMP, nullptr);
  }
  g_stream.seek(g_stream.ctx, pos + width);
  g_f77.active = true;
  g_f77.input = true;
  g_f77.width = width;
  g_f77.rec_start = pos;
  g_f77.data_start = pos + width;
  g_f77.left = static_cast<KWO_MEMINT>(len);
}

void f77_open_output() {
  if (!seekable()) KWO_MessageFileError(KWO_M_FILE_WRITERR, g_state.unit, file_name(), MSG_IO_LONGJMP);
  KWO_FILEINT pos = g_stream.tell(g_stream.ctx);
  write_marker(0);  // placeholder, rewritten when the record closes
  g_f77.active = true;
  g_f77.input = false;
  g_f77.width = 4;
  g_f77.rec_start = pos;
  g_f77.data_start = pos + 4;
  g_f77.left = 0;
}

void f77_close() {
  if (!g_f77.active) return;
  g_f77.active = false;
  if (g_f77.input) {
    // Past the trailing marker, whatever the arguments consumed.
    KWO_FILEINT len = g_f77.left + (g_stream.tell(g_stream.ctx) - g_f77.data_start);
    g_stream.seek(g_stream.ctx, g_f77.rec_start + 2 * g_f77.width + len);
    return;
  }
  KWO_FILEINT end = g_stream.tell(g_stream.ctx);
  auto len = static_cast<uint32_t>(end - g_f77.data_start);
  g_stream.seek(g_stream.ctx, g_f77.rec_start);
  write_marker(len);
  g_stream.seek(g_stream.ctx, end);
  write_marker(len);
}

// Bytes an input item may take from the f77 record; sets *overrun when it
// wants more than are left.
KWO_MEMINT f77_allow(KWO_MEMINT want, KWO_MEMINT elt_size, bool *overrun) {
  *overrun = false;
  if (!g_f77.active || !g_f77.input) return want;
  if (want <= g_f77.left) return want;
  *overrun = true;
  return elt_size > 0 ? (g_f77.left / elt_size) * elt_size : g_f77.left;
}

void f77_consume(KWO_MEMINT n) {
  if (g_f77.active && g_f77.input) g_f77.left -= n;
}

// Arguments of the running transfer, to tell whether an item lies in a
// temporary (structure tags are items inside their argument's data).
KWO_VARIABLE **g_args = nullptr;
int g_nargs = 0;

bool item_is_temporary(const UCHAR *data) {
  for (int i = 0; i < g_nargs; ++i) {
    KWO_VARIABLE *v = g_args[i];
    const UCHAR *start;
    KWO_MEMINT len;
    if (v->flags & VAR_NOT_SCALAR) {
      KWO_ARRAY *a = v->type == TYP_STRUCT ? v->value.s.arr : v->value.arr;
      start = a->data;
      len = a->arr_len;
    } else {
      start = reinterpret_cast<const UCHAR *>(&v->value);
      len = sizeof v->value;
    }
    if (data >= start && data < start + len) return (v->flags & VAR_TEMPORARY) != 0;
  }
  return false;
}

// Converts m floating values one way through the VAX form with vax_cvt, or
// swaps their bytes (swap_kind as KWO_ByteSwapArray takes it).
void conv_real(void (*vax_cvt)(void *, KWO_MEMINT), int swap_kind, void *data, KWO_MEMINT m, bool vax, bool swap) {
  if (vax)
    vax_cvt(data, m);
  else if (swap)
    KWO_ByteSwapArray(data, m, swap_kind, nullptr);
}

}  // namespace

void data_conv(int direction, int type, void *data, KWO_MEMINT n, int attrs) {
  const bool swap = (attrs & A_SWAP) != 0, vax = (attrs & A_VAX) != 0;
  switch (type) {
    case TYP_BYTE:
      return;
    case TYP_INT:
    case TYP_UINT:
      if (swap) KWO_ByteSwapArray(data, n, 0, nullptr);
      return;
    case TYP_FLOAT:
    case TYP_COMPLEX:
      conv_real(direction == 0 ? KWO_CvtFloatToVAX : KWO_CvtVAXToFloat, 1, data, type == TYP_COMPLEX ? 2 * n : n,
                vax, swap);
      return;
    case TYP_LONG:
    case TYP_ULONG:
    case TYP_POINTER:
    case TYP_OBJREF:
      if (swap) KWO_ByteSwapArray(data, n, 1, nullptr);
      return;
    case TYP_DOUBLE:
    case TYP_DCOMPLEX:
      conv_real(direction == 0 ? KWO_CvtDoubleToVAX : KWO_CvtVAXToDouble, 2, data, type == TYP_DCOMPLEX ? 2 * n : n,
                vax, swap);
      return;
    case TYP_LONG64:
    case TYP_ULONG64:
      if (swap) KWO_ByteSwapArray(data, n, 2, nullptr);
      return;
    default:
      KWO_Message(KWO_M_INTERR, MSG_IO_LONGJMP, "io_unf_data_conv");
  }
}

void set_stream_override(Stream *s) { g_override = s; }

}  // namespace kwo_unf

using namespace kwo_unf;

extern "C" {

KWO_EXPORT void io_unf_data_conv(int direction, int type, void *data, KWO_MEMINT n) {
  kwo_unf::data_conv(direction, type, data, n, g_stream.attrs);
}

KWO_EXPORT void io_read_unf(void) {
  auto &s = g_state;
  KWO_VARIABLE *var = s.var;
  if (var->type == TYP_UNDEFINED) {
    var->type = TYP_FLOAT;
    var->value.f = 0.0f;
    s.data = reinterpret_cast<UCHAR *>(&var->value);
    s.elt_size = 4;
    s.n_elts = 1;
  }
  if (var->type == TYP_STRING) {
    for (KWO_MEMINT i = 0; i < s.n_elts; ++i) {
      auto *str = reinterpret_cast<KWO_STRING *>(s.data + i * s.elt_size);
      if (g_stream.attrs & A_SAVERES) read_descriptor(str, i);
      KWO_MEMINT n = str->slen;
      if (n > 0) {
        bool overrun;
        KWO_MEMINT allow = f77_allow(n, 1, &overrun);
        if (overrun) {
          record_overrun(i);
          return;
        }
        // The string gets its own buffer of its current length.
        if (!(str->stype & KWO_STRING_DYNAMIC) || !str->s) owned_buffer(str, n);
        KWO_MEMINT got = stream_read(str->s, allow);
        f77_consume(got);
        if (got < n) {
          if (g_stream.attrs & A_RAWIO) {
            // What was read stays; the unread tail is not text.
            std::memset(str->s + got, 0, static_cast<size_t>(n - got));
            cut_at_nul(str, n);
            s.transfer_count++;
            return;
          }
          short_read(i);
          return;
        }
        cut_at_nul(str, n);  // the text ends at the first NUL read
      }
      s.transfer_count++;
    }
    return;
  }
  if (var->type == TYP_STRUCT) KWO_Message(KWO_M_INTERR, MSG_IO_LONGJMP, "io_read_unf");
  const KWO_MEMINT want = s.n_elts * s.elt_size;
  bool overrun;
  KWO_MEMINT allow = f77_allow(want, s.elt_size, &overrun);
  KWO_MEMINT got = stream_read(s.data, allow);
  f77_consume(got);
  KWO_MEMINT whole = got / s.elt_size;
  s.transfer_count = whole;
  if (g_stream.attrs & (A_SWAP | A_VAX)) data_conv(1, var->type, s.data, whole, g_stream.attrs);
  if (got < allow) {
    short_read(whole);
    return;
  }
  if (overrun) record_overrun(whole);
}

KWO_EXPORT void io_write_unf(void) {
  auto &s = g_state;
  KWO_VARIABLE *var = s.var;
  if (var->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, var, MSG_IO_LONGJMP);
  if (var->type == TYP_STRING) {
    for (KWO_MEMINT i = 0; i < s.n_elts; ++i) {
      auto *str = reinterpret_cast<KWO_STRING *>(s.data + i * s.elt_size);
      if (g_stream.attrs & A_SAVERES) write_descriptor(str);
      if (str->slen > 0) stream_write(str->s, str->slen);
      s.transfer_count++;
    }
    return;
  }
  if (var->type == TYP_STRUCT) KWO_Message(KWO_M_INTERR, MSG_IO_LONGJMP, "io_write_unf");
  const int type = var->type;
  const int attrs = g_stream.attrs;
  const bool temp = item_is_temporary(s.data);
  if ((attrs & A_VAX) && is_real(type) && !temp) {
    // A named variable stays unchanged: each element goes through a scratch value.
    KWO_DCOMPLEX scratch;
    KWO_MEMINT written = 0;
    for (KWO_MEMINT i = 0; i < s.n_elts; ++i) {
      std::memcpy(&scratch, s.data + i * s.elt_size, static_cast<size_t>(s.elt_size));
      data_conv(0, type, &scratch, 1, attrs);
      s.transfer_count = written;
      stream_write(&scratch, s.elt_size);
      ++written;
    }
    s.transfer_count = written;
    return;
  }
  const bool convert = (attrs & (A_SWAP | A_VAX)) != 0;
  if (convert) data_conv(0, type, s.data, s.n_elts, attrs);
  bool ok = g_stream.write(g_stream.ctx, s.data, s.n_elts * s.elt_size) != 0;
  int err = errno;
  // The data in memory is restored also when the write failed.
  if (convert && !temp) data_conv(1, type, s.data, s.n_elts, attrs);
  if (!ok) {
    raise_stream_error();
    raise_file(KWO_M_FILE_WRITERR, err);
  }
  s.transfer_count = s.n_elts;
}

}  // extern "C"

namespace {

// Reads exactly n bytes; false at a short read.
bool read_exact(void *buf, KWO_MEMINT n) { return stream_read(buf, n) == n; }

bool skip_bytes(KWO_MEMINT n) {
  unsigned char junk[256];
  while (n > 0) {
    KWO_MEMINT k = n < 256 ? n : 256;
    if (!read_exact(junk, k)) return false;
    n -= k;
  }
  return true;
}

void xdr_fail(KWO_MEMINT elt_index, bool clear) {
  if (clear) KWO_IOClearItemRest(elt_index);
  if (!(g_stream.attrs & A_RAWIO)) raise_file(KWO_M_FILE_EOF);
}

void write_padding(KWO_MEMINT n) {
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  if (pad4(n)) stream_write(zeros, pad4(n));
}

}  // namespace

extern "C" {

KWO_EXPORT void KWO_IOReadXDR(void) {
  auto &s = g_state;
  KWO_VARIABLE *var = s.var;
  if (var->type == TYP_UNDEFINED) {
    var->type = TYP_FLOAT;
    var->value.f = 0.0f;
    s.data = reinterpret_cast<UCHAR *>(&var->value);
    s.elt_size = 4;
    s.n_elts = 1;
  }
  const int type = var->type;
  unsigned char word[16];
  if (type == TYP_BYTE) {
    // One counted byte block; the transfer counter is left alone.
    if (!read_exact(word, 4)) return xdr_fail(0, false);
    KWO_MEMINT count = static_cast<KWO_MEMINT>(get_be(word, 4));
    KWO_MEMINT k = count < s.n_elts ? count : s.n_elts;
    if (!read_exact(s.data, k) || !skip_bytes(count - k + pad4(count))) xdr_fail(0, false);
    return;
  }
  if (type == TYP_STRING) {
    if (g_stream.attrs & A_SAVERES) KWO_StrDelete(reinterpret_cast<KWO_STRING *>(s.data), s.n_elts);
    for (KWO_MEMINT i = 0; i < s.n_elts; ++i) {
      auto *str = reinterpret_cast<KWO_STRING *>(s.data + i * s.elt_size);
      if (!read_exact(word, 4)) return xdr_fail(i, true);
      KWO_MEMINT len = static_cast<KWO_MEMINT>(get_be(word, 4));
      // A length beyond the data left is a damaged file, not an allocation.
      if (len > 2147483646 || (bounded_by_size() && len > g_stream.size(g_stream.ctx) - g_stream.tell(g_stream.ctx)))
        return xdr_fail(i, true);
      char *text = owned_buffer(str, len);
      if (len > 0) {
        // The text is a counted byte block of its own: its length word again
        // (at most the string's), the bytes and the padding.
        if (!read_exact(word, 4)) return xdr_fail(i, true);
        KWO_MEMINT blen = static_cast<KWO_MEMINT>(get_be(word, 4));
        if (blen > len) return xdr_fail(i, true);
        if (!read_exact(text, blen)) return xdr_fail(i, true);
        text[blen] = 0;
        str->slen = static_cast<int32_t>(blen);
        cut_at_nul(str, blen);
        if (!skip_bytes(pad4(blen))) return xdr_fail(i + 1, true);
      }
      s.transfer_count = i + 1;
    }
    return;
  }
  const int size = xdr_size(type);
  for (KWO_MEMINT i = 0; i < s.n_elts; ++i) {
    if (!read_exact(word, size)) return xdr_fail(i, true);
    xdr_decode(type, word, s.data + i * s.elt_size);
    s.transfer_count = i + 1;
  }
}

KWO_EXPORT void KWO_IOWriteXDR(void) {
  auto &s = g_state;
  KWO_VARIABLE *var = s.var;
  if (var->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, var, MSG_IO_LONGJMP);
  const int type = var->type;
  unsigned char word[16];
  if (type == TYP_BYTE) {
    put_be(word, static_cast<uint64_t>(s.n_elts), 4);
    stream_write(word, 4);
    stream_write(s.data, s.n_elts);
    write_padding(s.n_elts);
    return;
  }
  if (type == TYP_STRING) {
    for (KWO_MEMINT i = 0; i < s.n_elts; ++i) {
      auto *str = reinterpret_cast<KWO_STRING *>(s.data + i * s.elt_size);
      put_be(word, static_cast<uint64_t>(str->slen), 4);
      stream_write(word, 4);
      if (str->slen > 0) {
        stream_write(word, 4);  // the counted block's own length word
        stream_write(str->s, str->slen);
        write_padding(str->slen);
      }
      s.transfer_count++;
    }
    return;
  }
  const int size = xdr_size(type);
  for (KWO_MEMINT i = 0; i < s.n_elts; ++i) {
    xdr_encode(type, s.data + i * s.elt_size, word);
    stream_write(word, size);
    s.transfer_count++;
  }
}

}  // extern "C"

namespace kwo_unf {

void run_engine(int index) {
  // A transfer started without KWO_unform_io takes its unit's own stream.
  if (!g_prepared) {
    if (!g_state.u) KWO_Message(KWO_M_INTERR, MSG_IO_LONGJMP, "unformatted transfer without a unit");
    g_stream = stream_for(g_state.u);
  }
  switch (index) {
    case 0:
      io_read_unf();
      break;
    case 1:
      io_write_unf();
      break;
    case 2:
      KWO_IOReadXDR();
      break;
    default:
      KWO_IOWriteXDR();
      break;
  }
}

}  // namespace kwo_unf

namespace {

struct UnfKw {
  int kw_free;
  KWO_VARIABLE *count;
  int count_there;
};
#define OFF(f) KWO_KW_OFFSETOF2(UnfKw, f)
KWO_KWDEF unf_kw[] = {
    {"TRANSFER_COUNT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(OFF(count_there)), OFF(count)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF

struct UnfGuard {
  UnfKw *kw;
  ~UnfGuard() {
    g_args = nullptr;
    g_nargs = 0;
    g_f77.active = false;
    g_prepared = false;
    if (kw->kw_free) KWO_KWFree();
  }
};

}  // namespace

extern "C" {

KWO_EXPORT void KWO_unform_io(int direction, int argc, KWO_VARIABLE *argv[], char *argk) {
  UnfKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, unf_kw, plain.data(), 1, &kw);
  UnfGuard guard{&kw};
  if (kw.count_there) KWO_VarCopy(KWO_GettmpLong64(0), kw.count);
  const bool write = (direction & 1) != 0;
  KWO_LONG unit = KWO_LongScalar(plain[0]);
  KWO_FileEnsureStatus(MSG_IO_LONGJMP, unit, KWO_FE_OPEN | (write ? KWO_FE_WRITE : KWO_FE_READ));
  kwo_io::Unit *u = kwo_io::unit_find(unit);
  if (!u) KWO_Message(KWO_M_FILE_NOTOPEN, MSG_IO_LONGJMP, unit);
  g_stream = stream_for(u);
  g_prepared = true;
  const bool xdr = (g_stream.attrs & A_XDR) != 0;
  KWO_IO_REQUEST req;
  std::memset(&req, 0, sizeof req);
  req.argc = n - 1;
  req.argv = plain.data() + 1;
  req.unit = unit;
  req.flags = write ? (xdr ? 0xA03u : 0x601u) : (xdr ? 0x902u : 0x500u);
  if (direction & 2) req.flags |= KWO_IO_F_NO_PROMPT;
  req.rethrow = 1;
  req.in_cb = KWO_IOReadRecordUnit;
  req.out_cb = KWO_IOWriteRecordUnit;
  g_args = req.argv;
  g_nargs = req.argc;
  g_state.unit = unit;
  g_state.u = u;
  // The count is stored also when the transfer fails: it tells how much
  // was moved before the error.
  auto store_count = [&] {
    if (kw.count_there) KWO_VarCopy(KWO_GettmpLong64(g_state.transfer_count), kw.count);
  };
  const bool f77 = (g_stream.attrs & A_F77) != 0 && !xdr;
  if (f77) {
    if (write)
      f77_open_output();
    else
      f77_open_input();
  }
  try {
    KWO_IOTransfer(&req);
  } catch (kwo::LongJump &) {
    // The record is closed also after an error.
    if (f77) {
      try {
        f77_close();
      } catch (kwo::LongJump &) {
      }
    }
    store_count();
    throw;
  }
  if (f77) f77_close();
  store_count();
}

}  // extern "C"

namespace {

void readu(int argc, KWO_VARIABLE *argv[], char *argk) { KWO_unform_io(0, argc, argv, argk); }
void writeu(int argc, KWO_VARIABLE *argv[], char *argk) { KWO_unform_io(1, argc, argv, argk); }

KWO_SYSFUN_DEF2 unf_procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(readu), "READU", 1, KWO_MAXPARAMS,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(writeu), "WRITEU", 1, KWO_MAXPARAMS,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};

}  // namespace

extern "C" void kwo_register_unformio_routines(void) { KWO_SysRtnAdd(unf_procedures, 0, 2); }
