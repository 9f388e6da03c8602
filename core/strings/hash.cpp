// FILE_HASH: MD5, SHA-1, SHA-256 and SHA-512 digests of files through OpenSSL's EVP digests.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/values.h"
#include "strings/strroutines_int.h"

namespace {

// Each algorithm has its own bit because the four keywords write to one field. Two keywords
// together give a value such as 1 | 2 = 3, which matches no single constant and is rejected.
constexpr int kMd5 = 1, kSha1 = 2, kSha256 = 4, kSha512 = 8;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// Digest of the file at path, as lower-case hexadecimal, into out (room for 2*EVP_MAX_MD_SIZE+1).
void digest_file(const char *path, const EVP_MD *md, char *out) {
  // Cleared first so that a stale errno from earlier work is not reported as the reason for a
  // failed open.
  errno = 0;
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "rb"));
  // MSG_LONGJMP must not return, since the code below uses f without testing it again.
  if (!f)
    KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, path, KWO_MSG_SYSCODE_ERRNO, errno ? errno : ENOENT,
                           MSG_LONGJMP);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "EVP_MD_CTX_new failed");
  if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "EVP_DigestInit_ex failed");
  unsigned char buf[4096];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buf, n) != 1)
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "EVP_DigestUpdate failed");
    // A short read means end of file or an error, and ferror below tells them apart. A file of
    // exactly 4096 bytes takes a second read, which gets 0 bytes and skips the update. An empty
    // file gets the digest of no data.
    if (n < sizeof buf) break;
  }
  // A read failure (a directory, an I/O error) must not pass for the digest of a short file.
  if (std::ferror(f.get())) {
    int err = errno ? errno : EIO;
    KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, path, KWO_MSG_SYSCODE_ERRNO, err, MSG_LONGJMP);
  }
  f.reset();
  unsigned char md_value[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md_value, &md_len) != 1)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "EVP_DigestFinal_ex failed");
  ctx.reset();
  // Size 3 covers two digits and a terminator, which the next pass overwrites. Byte 0x0a becomes
  // "0a", so a 16-byte MD5 digest fills 32 characters.
  for (unsigned int i = 0; i < md_len; i++) std::snprintf(out + 2 * i, 3, "%02x", md_value[i]);
  out[2 * md_len] = '\0';
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_FileHash(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int algo;
  } kw{};
  static KWO_KWDEF table[] = {
      {"MD5", TYP_LONG, 1, KWO_KWF_VALUE | kMd5, nullptr, KWO_KW_OFFSETOF2(Kw, algo)},
      {"SHA1", TYP_LONG, 1, KWO_KWF_VALUE | kSha1, nullptr, KWO_KW_OFFSETOF2(Kw, algo)},
      {"SHA256", TYP_LONG, 1, KWO_KWF_VALUE | kSha256, nullptr, KWO_KW_OFFSETOF2(Kw, algo)},
      {"SHA512", TYP_LONG, 1, KWO_KWF_VALUE | kSha512, nullptr, KWO_KW_OFFSETOF2(Kw, algo)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  kwo_str::KwFree release{&kw.free_required};
  const EVP_MD *md = nullptr;
  // kw starts zeroed, so a call with no keyword arrives here as 0 and gets MD5.
  switch (kw.algo) {
    case 0:
    case kMd5: md = EVP_md5(); break;
    case kSha1: md = EVP_sha1(); break;
    case kSha256: md = EVP_sha256(); break;
    case kSha512: md = EVP_sha512(); break;
    default: KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "MD5, SHA1, SHA256, SHA512");
  }
  KWO_VARIABLE *names = plain[0];
  KWO_VarEnsureSimple(names);
  // The type is checked before the elements are read as strings.
  if (names->type != TYP_STRING) KWO_MessageVE_REQSTR(names, MSG_LONGJMP);
  char *data = nullptr;
  KWO_VARIABLE *res = kwo_str::result_like(names, TYP_STRING, &data);
  kwo_str::StrElts in = kwo_str::elements(names);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  char hex[2 * EVP_MAX_MD_SIZE + 1];
  // Result element i belongs to input element i. One unreadable file ends the whole call through
  // the message in digest_file.
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    digest_file(in.s[i].slen ? in.s[i].s : "", md, hex);
    kwo_str::set_text(&out[i], hex, static_cast<KWO_MEMINT>(std::strlen(hex)));
  }
  return res;
}

namespace {

// The cast hides the handler's signature from the compiler, so the flags must match it:
// KWO_FileHash takes argk and is marked KEYWORDS.
#define FUN(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 hash_functions[] = {
    FUN(KWO_FileHash, "FILE_HASH", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_RsaPrivateKey, "RSA_PRIVATE_KEY", 1, 1, 0),
    FUN(KWO_RsaPublicKey, "RSA_PUBLIC_KEY", 1, 1, 0),
};
#undef FUN

}  // namespace

extern "C" void kwo_register_hash_routines(void) {
  // The count comes from the array size, so a new row is registered without further edits.
  KWO_SysRtnAdd(hash_functions, 1, static_cast<int>(sizeof hash_functions / sizeof hash_functions[0]));
}
