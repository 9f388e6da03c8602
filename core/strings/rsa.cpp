// RSA key generation, PEM key conversion and RSA-OAEP string encryption with Base64 text,
// all through OpenSSL 3's EVP interfaces. Private-key text held in scratch buffers is wiped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "kwo/exec.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/values.h"
#include "strings/strroutines_int.h"

namespace {

struct BioFree {
  void operator()(BIO *b) const { BIO_free_all(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// A core-allocator block whose contents are wiped before it is freed.
struct SecureBlock {
  unsigned char *p = nullptr;
  size_t n = 0;
  SecureBlock(size_t size, const char *use) : n(size) {
    p = static_cast<unsigned char *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(size), use, MSG_LONGJMP));
    std::memset(p, 0, size);
  }
  SecureBlock(const SecureBlock &) = delete;
  SecureBlock &operator=(const SecureBlock &) = delete;
  ~SecureBlock() {
    if (p) {
      OPENSSL_cleanse(p, n);
      KWO_MemFree(p);
    }
  }
  unsigned char *release() {
    unsigned char *r = p;
    p = nullptr;
    return r;
  }
};

// Wipes a string that held key material.
struct WipeString {
  std::string *s;
  ~WipeString() {
    if (!s->empty()) OPENSSL_cleanse(s->data(), s->size());
  }
};

// The text of a STRING value; an array's elements are joined with "\n".
std::string key_text(KWO_VARIABLE *key) {
  KWO_VarEnsureSimple(key);
  if (key->type != TYP_STRING) KWO_MessageVE_REQSTR(key, MSG_LONGJMP);
  kwo_str::StrElts e = kwo_str::elements(key);
  std::string out;
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    if (i) out += '\n';
    if (e.s[i].slen) out.append(e.s[i].s, static_cast<size_t>(e.s[i].slen));
  }
  return out;
}

BioPtr mem_buf(const std::string &text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) KWO_OpenSSLError("BIO_new_mem_buf failed");
  BioPtr b(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!b) KWO_OpenSSLError("BIO_new_mem_buf failed");
  return b;
}

// The bytes written to a memory stream, as a new STRING temporary.
KWO_VARIABLE *bio_to_string(BIO *bio) {
  BUF_MEM *mem = nullptr;
  if (BIO_get_mem_ptr(bio, &mem) != 1 || !mem) KWO_OpenSSLError("BIO_get_mem_ptr failed");
  std::string text(mem->data, mem->length);
  WipeString wipe{&text};
  return KWO_StrToSTRING(text.c_str());
}

// Pass-phrase source for reading keys: there is none. Without it OpenSSL asks
// the terminal for the phrase of an encrypted key, which blocks the session
// or takes the next input line as the phrase.
int no_pass_phrase(char *, int, int, void *) { return -1; }

PkeyPtr read_private_key(const std::string &pem) {
  BioPtr in = mem_buf(pem);
  PkeyPtr key(PEM_read_bio_PrivateKey(in.get(), nullptr, no_pass_phrase, nullptr));
  if (!key) KWO_OpenSSLError("PEM_read_bio_PrivateKey failed");
  return key;
}

}  // namespace

extern "C" {

void KWO_OpenSSLError(const char *step) {
  char text[121];
  unsigned long code = ERR_peek_last_error();
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  std::string msg = std::string("OpenSSL error: ") + step + ": " + text;
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, msg.c_str());
  // MSG_LONGJMP does not return; keep the promise even if it ever did.
  KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "OpenSSL error report returned");
  std::abort();
}

KWO_VARIABLE *KWO_RsaPrivateKey(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_VarEnsureSimple(argv[0]);
  KWO_LONG bits = KWO_LongScalar(argv[0]);
  // Larger keys than OpenSSL will use would only keep the session busy for a very long time.
  if (bits > OPENSSL_RSA_MAX_MODULUS_BITS) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "the key size");
  // EVP_RSA_gen's generation (OpenSSL's default public exponent), with a
  // progress callback: a large key takes seconds to minutes, and an
  // interrupt ends the search for its primes.
  // (A negative size would become a huge unsigned one: OpenSSL refuses it as too small.)
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY *made = nullptr;
  if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 &&
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits < 0 ? 0 : static_cast<int>(bits)) == 1) {
    EVP_PKEY_CTX_set_cb(ctx.get(), [](EVP_PKEY_CTX *) { return KWO_InterruptPending() ? 0 : 1; });
    if (EVP_PKEY_generate(ctx.get(), &made) != 1) made = nullptr;
  }
  PkeyPtr key(made);
  if (!key) {
    ctx.reset();
    if (KWO_InterruptPending()) {
      ERR_clear_error();
      KWO_InterruptRaise();
    }
    KWO_OpenSSLError("EVP_RSA_gen failed");
  }
  // The secure-memory stream wipes the private key's text when it is freed.
  BioPtr out(BIO_new(BIO_s_secmem()));
  if (!out) KWO_OpenSSLError("BIO_new failed");
  if (PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    KWO_OpenSSLError("PEM_write_bio_PrivateKey failed");
  return bio_to_string(out.get());
}

KWO_VARIABLE *KWO_RsaPublicKey(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  std::string pem = key_text(argv[0]);
  WipeString wipe{&pem};
  PkeyPtr key = read_private_key(pem);
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out) KWO_OpenSSLError("BIO_new failed");
  if (PEM_write_bio_PUBKEY(out.get(), key.get()) != 1) KWO_OpenSSLError("PEM_write_bio_PUBKEY failed");
  return bio_to_string(out.get());
}

char *KWO_StringEncrypt(const char *text, const char *key) {
  std::string pem(key ? key : "");
  BioPtr in = mem_buf(pem);
  PkeyPtr pkey(PEM_read_bio_PUBKEY(in.get(), nullptr, no_pass_phrase, nullptr));
  if (!pkey) KWO_OpenSSLError("Key PEM_read_bio failed");
  in.reset();
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  if (!ctx) KWO_OpenSSLError("EVP_PKEY_CTX_new failed");
  if (EVP_PKEY_encrypt_init(ctx.get()) <= 0) KWO_OpenSSLError("EVP_PKEY_encrypt_init failed");
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0)
    KWO_OpenSSLError("EVP_PKEY_CTX_set_rsa_padding failed");
  const auto *plain = reinterpret_cast<const unsigned char *>(text ? text : "");
  size_t plain_len = std::strlen(text ? text : "");
  size_t out_len = 0;
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, plain, plain_len) <= 0)
    KWO_OpenSSLError("EVP_PKEY_encrypt (get size) failed");
  SecureBlock cipher(out_len, "KWO_String::encrypt memory");
  if (EVP_PKEY_encrypt(ctx.get(), cipher.p, &out_len, plain, plain_len) <= 0)
    KWO_OpenSSLError("EVP_PKEY_encrypt failed");
  ctx.reset();
  pkey.reset();

  BioPtr b64(BIO_new(BIO_f_base64()));
  if (!b64) KWO_OpenSSLError("BIO_new(BIO_f_base64()) failed");
  BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
  BIO *mem = BIO_new(BIO_s_mem());
  if (!mem) KWO_OpenSSLError("BIO_new(BIO_s_mem()) failed");
  BIO *chain = BIO_push(b64.get(), mem);
  if (!chain) {
    BIO_free(mem);
    KWO_OpenSSLError("BIO_push failed");
  }
  if (BIO_write(chain, cipher.p, static_cast<int>(out_len)) != static_cast<int>(out_len))
    KWO_OpenSSLError("BIO_write failed");
  if (BIO_flush(chain) != 1) KWO_OpenSSLError("BIO_flush failed");
  BUF_MEM *bm = nullptr;
  if (BIO_get_mem_ptr(mem, &bm) != 1 || !bm) KWO_OpenSSLError("BIO_get_mem_ptr failed");
  auto *res = static_cast<char *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(bm->length) + 1, "KWO_String::encrypt memory",
                                               MSG_LONGJMP));
  std::memcpy(res, bm->data, bm->length);
  res[bm->length] = '\0';
  return res;
}

char *KWO_StringDecrypt(const char *text, const char *key) {
  const char *src = text ? text : "";
  size_t src_len = std::strlen(src);
  if (src_len > static_cast<size_t>(INT32_MAX)) KWO_OpenSSLError("BIO_new_mem_buf failed");
  SecureBlock cipher(src_len + 1, "KWO_String::decrypt memory");
  int cipher_len;
  {
    BioPtr b64(BIO_new(BIO_f_base64()));
    if (!b64) KWO_OpenSSLError("BIO_new(BIO_f_base64)) failed");
    BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
    BIO *mem = BIO_new_mem_buf(src, static_cast<int>(src_len));
    if (!mem) KWO_OpenSSLError("BIO_new_mem_buf failed");
    BIO *chain = BIO_push(b64.get(), mem);
    if (!chain) {
      BIO_free(mem);
      KWO_OpenSSLError("BIO_push failed");
    }
    cipher_len = BIO_read(chain, cipher.p, static_cast<int>(src_len));
    if (cipher_len <= 0) KWO_OpenSSLError("BIO_read failed");
  }
  std::string pem(key ? key : "");
  WipeString wipe{&pem};
  PkeyPtr pkey = read_private_key(pem);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  if (!ctx) KWO_OpenSSLError("EVP_PKEY_CTX_new failed");
  if (EVP_PKEY_decrypt_init(ctx.get()) <= 0) KWO_OpenSSLError("EVP_PKEY_decrypt_init failed");
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0)
    KWO_OpenSSLError("EVP_PKEY_CTX_set_rsa_padding failed");
  size_t out_len = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &out_len, cipher.p, static_cast<size_t>(cipher_len)) <= 0)
    KWO_OpenSSLError("EVP_PKEY_decrypt (get size) failed");
  // One byte more than OpenSSL asks for keeps the plaintext terminated.
  SecureBlock plain(out_len + 1, "KWO_String::decrypt memory");
  if (EVP_PKEY_decrypt(ctx.get(), plain.p, &out_len, cipher.p, static_cast<size_t>(cipher_len)) <= 0)
    KWO_OpenSSLError("EVP_PKEY_decrypt failed");
  plain.p[out_len] = '\0';
  return reinterpret_cast<char *>(plain.release());
}

KWO_VARIABLE *KWO_StringCrypt(KWO_VARIABLE *value, KWO_VARIABLE *key, int decrypt) {
  std::string pem = key_text(key);
  WipeString wipe{&pem};
  KWO_VarEnsureSimple(value);
  if (value->type != TYP_STRING) KWO_MessageVE_REQSTR(value, MSG_LONGJMP);
  char *data = nullptr;
  KWO_VARIABLE *res = kwo_str::result_like(value, TYP_STRING, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  kwo_str::StrElts in = kwo_str::elements(value);
  for (KWO_MEMINT i = 0; i < in.n; i++) {
    const char *elt = in.s[i].slen ? in.s[i].s : "";
    char *r = decrypt ? KWO_StringDecrypt(elt, pem.c_str()) : KWO_StringEncrypt(elt, pem.c_str());
    size_t n = std::strlen(r);
    struct Free {
      char *p;
      size_t n;
      ~Free() {
        OPENSSL_cleanse(p, n);
        KWO_MemFree(p);
      }
    } release{r, n};
    kwo_str::set_text(&out[i], r, static_cast<KWO_MEMINT>(n));
  }
  return res;
}

}  // extern "C"
