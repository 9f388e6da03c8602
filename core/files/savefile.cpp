// Save files: SAVE writes variables (with the structure definitions and heap
// variables their values reach) as a sequence of big-endian XDR records, and
// RESTORE reads them back. Every record starts with a 16-byte header (type,
// 64-bit offset of the next record split in two words, a reserved word); a
// record being written carries the placeholder type 5 until its body is
// complete, so a file cut short reads as truncated. Compressed files deflate
// every record body on its own into one zlib stream.
//
// The reader treats the file as outside input: every count, length, type
// code and offset is checked against what the record body can hold before
// anything is made from it, and a damaged record costs only its own items.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "kwo.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/structs.h"
#include "runtime/longjump.h"

namespace kwo_save {

// ------------------------------------------------------------ encoding

void Out::u32(uint32_t v) {
  uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
  buf.insert(buf.end(), b, b + 4);
}
void Out::u64(uint64_t v) {
  u32((uint32_t)(v >> 32));
  u32((uint32_t)v);
}
void Out::bytes(const void *p, size_t n) {
  const uint8_t *c = static_cast<const uint8_t *>(p);
  buf.insert(buf.end(), c, c + n);
  static const uint8_t zero[4] = {0, 0, 0, 0};
  buf.insert(buf.end(), zero, zero + ((4 - n % 4) % 4));
}
void Out::counted(const void *p, size_t n) {
  u32((uint32_t)n);
  bytes(p, n);
}
void Out::str(const char *s, size_t n) {
  u32((uint32_t)n);
  if (n) counted(s, n);
}

void Out::words(const void *p, uint64_t n, int w) {
  size_t at = buf.size();
  buf.resize(at + (size_t)(n * (uint64_t)w));
  const uint8_t *src = static_cast<const uint8_t *>(p);
  uint8_t *dst = buf.data() + at;
  for (uint64_t i = 0; i < n; i++, src += w, dst += w)
    for (int k = 0; k < w; k++) dst[k] = src[w - 1 - k];
}

void In::words(void *p, uint64_t n, int w) {
  if (n > left() / (uint64_t)w) throw Bad{KWO_M_SR_BADMAGIC};
  uint8_t *dst = static_cast<uint8_t *>(p);
  for (uint64_t i = 0; i < n; i++, dst += w, this->p += w)
    for (int k = 0; k < w; k++) dst[k] = this->p[w - 1 - k];
}

WordPlan word_plan(int type) {
  switch (type) {
    case TYP_LONG:
    case TYP_ULONG:
    case TYP_FLOAT:
    case TYP_POINTER:
    case TYP_OBJREF:
      return {4, 1};
    case TYP_DOUBLE:
    case TYP_LONG64:
    case TYP_ULONG64:
      return {8, 1};
    case TYP_COMPLEX:
      return {4, 2};
    case TYP_DCOMPLEX:
      return {8, 2};
    default:
      return {0, 0};
  }
}

uint32_t In::u32() {
  need(4);
  uint32_t v = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
  p += 4;
  return v;
}
uint64_t In::u64() {
  uint64_t hi = u32();
  return (hi << 32) | u32();
}
void In::need(uint64_t n) const {
  if (n > (uint64_t)(end - p)) throw Bad{KWO_M_SR_BADMAGIC};
}
const uint8_t *In::take_padded(uint64_t n) {
  uint64_t padded = n + (4 - n % 4) % 4;
  need(padded);
  const uint8_t *at = p;
  p += padded;
  return at;
}
std::string In::counted(size_t keep) {
  uint32_t n = u32();
  const uint8_t *at = take_padded(n);
  return std::string(reinterpret_cast<const char *>(at), n < keep ? n : keep);
}
std::string In::str() {
  int32_t n = (int32_t)u32();
  if (n < 0) throw Bad{KWO_M_SR_BADMAGIC};
  if (n == 0) return std::string();
  uint32_t m = u32();
  if (m != (uint32_t)n) throw Bad{KWO_M_SR_BADMAGIC};
  const uint8_t *at = take_padded(m);
  return std::string(reinterpret_cast<const char *>(at), m);
}

bool is_identifier(const std::string &s, bool allow_sysvar, bool allow_method) {
  if (s.empty()) return false;
  size_t i = 0;
  if (allow_sysvar && s[0] == '!') i = 1;
  if (i >= s.size()) return false;
  auto first = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto rest = [&](char c) { return first(c) || (c >= '0' && c <= '9') || c == '$'; };
  if (!first(s[i])) return false;
  for (++i; i < s.size(); ++i) {
    if (allow_method && s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':' && i + 2 < s.size() && first(s[i + 2])) {
      i += 2;
      continue;
    }
    if (!rest(s[i])) return false;
  }
  return true;
}

std::string upper(std::string s) {
  for (auto &c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

std::string scalar_text(KWO_VARIABLE *v, const char *what) {
  if (!v) return "";
  if (v->type != TYP_STRING || (v->flags & VAR_NOT_SCALAR))
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, (std::string(what) + " must be a scalar string.").c_str());
  return v->value.str.slen > 0 && v->value.str.s ? std::string(v->value.str.s, (size_t)v->value.str.slen) : "";
}

std::string In::ident() {
  uint32_t n = u32();
  const uint8_t *at = take_padded(n);
  std::string s(reinterpret_cast<const char *>(at), n < kIdentMax ? n : kIdentMax);
  return s;
}

// ------------------------------------------------------------ file checks

uint32_t signature_of(const std::vector<uint8_t> &file) {
  if (file.size() < 4) return 0;
  return ((uint32_t)file[0] << 24) | ((uint32_t)file[1] << 16) | ((uint32_t)file[2] << 8) | file[3];
}

int signature_message(uint32_t sig) {
  if (sig == kSigPlain || sig == kSigCompressed) return 0;
  if (sig == 0x53520005u || sig == 0x03003CD9u || sig == 0x21000300u) return KWO_M_SR_VMSONLYFILE;
  if ((sig >> 16) == 0x5352u) return KWO_M_SR_BADVERSION;
  return KWO_M_SR_BADSAVFIL;
}

int next_record(const std::vector<uint8_t> &file, uint64_t at, bool long_form, Record *rec) {
  uint64_t hdr = long_form ? 20 : 16;
  if (at > file.size() || file.size() - at < 4) return KWO_M_SR_TRUNC;
  In in{file.data() + at, file.data() + file.size()};
  rec->offset = at;
  rec->type = in.u32();
  if (rec->type == 6) {
    rec->body = rec->next = at + ((file.size() - at >= hdr) ? hdr : 4);
    return 0;
  }
  if (file.size() - at < hdr) return KWO_M_SR_TRUNC;
  if (long_form) {
    rec->next = in.u64();
  } else {
    uint64_t lo = in.u32();
    uint64_t hi = in.u32();
    rec->next = (hi << 32) | lo;
  }
  rec->body = at + hdr;
  if (rec->type == 5) return KWO_M_SR_TRUNC;
  // The next record must lie after this one's header (a chain that goes
  // backwards or stands still would loop for ever) and inside the file (a
  // record that runs past the end is a file cut short).
  if (rec->next < rec->body) return KWO_M_SR_BADMAGIC;
  if (rec->next > file.size()) return KWO_M_SR_TRUNC;
  return 0;
}

bool inflate_body(const uint8_t *p, uint64_t n, std::vector<uint8_t> *out) {
  out->clear();
  // Deflated data expand at most 1032 times; more means a damaged body.
  uint64_t cap = n * 1032 + 64;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef *>(p);
  z.avail_in = (uInt)n;
  uint8_t chunk[16384];
  int rc;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    size_t got = sizeof chunk - z.avail_out;
    if (out->size() + got > cap) {
      rc = Z_DATA_ERROR;
      break;
    }
    out->insert(out->end(), chunk, chunk + got);
    if (rc == Z_OK && got == 0 && z.avail_in == 0) {
      rc = Z_DATA_ERROR;
      break;
    }
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

bool deflate_body(const std::vector<uint8_t> &in, std::vector<uint8_t> *out) {
  uLongf n = compressBound((uLong)in.size());
  out->resize(n);
  if (compress2(out->data(), &n, in.data(), (uLong)in.size(), Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  out->resize(n);
  return true;
}

}  // namespace kwo_save
