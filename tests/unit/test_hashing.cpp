// RSA-OAEP string encryption with Base64 text: the plain functions the string
// class's ENCRYPT and DECRYPT methods call, which no routine reaches yet.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "kwo.h"
#include "kwo_test_env.h"

namespace {

// Making a key pair is slow, so one pair serves the whole suite. It is kept twice: as C++ strings
// for the plain functions and as session variables for KWO_StringCrypt.
class Rsa : public kwo_test::TempSession {
 protected:
  static std::string priv, pub;
  static void SetUpTestSuite() {
    kwo_test::Session::SetUpTestSuite();
    // The third variable is the private key split at its line feeds, for the test that passes a
    // key as an array of lines.
    ASSERT_EQ(KWO_ExecuteStr("rsa_t_priv = rsa_private_key(1024) & rsa_t_pub = rsa_public_key(rsa_t_priv)"
                             " & rsa_t_lines = strtok(rsa_t_priv, string(10b), /extract)"),
              1);
    priv = text_of("RSA_T_PRIV");
    pub = text_of("RSA_T_PUB");
  }
  // A variable that is absent, not a string or empty gives "", so a failed set-up shows in the
  // first test's checks that the keys are not empty. The length is tested before the pointer is
  // used.
  static std::string text_of(const char *name) {
    KWO_VARIABLE *v = KWO_GetVarAddr(name);
    return v && v->type == TYP_STRING && v->value.str.slen ? v->value.str.s : "";
  }
  // Encrypt or decrypt, freeing the result.
  static std::string enc(const std::string &text, const std::string &key) {
    // The result is allocated by the callee and owned here, so it is copied before it is freed. A
    // failing call leaves by a jump, which jump_text catches, and never gets to the lines after
    // it.
    char *r = KWO_StringEncrypt(text.c_str(), key.c_str());
    std::string s(r);
    KWO_MemFree(r);
    return s;
  }
  static std::string dec(const std::string &text, const std::string &key) {
    char *r = KWO_StringDecrypt(text.c_str(), key.c_str());
    std::string s(r);
    KWO_MemFree(r);
    return s;
  }
};
std::string Rsa::priv, Rsa::pub;

TEST_F(Rsa, RoundTripsUpToTheOaepLimit) {
  ASSERT_FALSE(priv.empty());
  ASSERT_FALSE(pub.empty());
  // 1024-bit key: 128-byte ciphertext, 172 Base64 characters; OAEP allows 128 - 42 = 86 bytes.
  const std::string texts[] = {"", "a", "Hello, world", "grüße, ¿qué?", std::string(86, 'x')};
  // The ciphertext length follows from the key, not the text: 128 bytes make 43 Base64 groups of 4
  // characters, 172, even for the empty string. The limit of 86 counts bytes, so the accented
  // letters, in UTF-8, take two each.
  for (const std::string &t : texts) {
    std::string c = enc(t, pub);
    EXPECT_EQ(c.size(), 172u) << t;
    EXPECT_EQ(c.find('\n'), std::string::npos) << t;
    EXPECT_EQ(c.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(dec(c, priv), t);
  }
  // OAEP is randomised: the same text encrypts differently each time.
  EXPECT_NE(enc("same", pub), enc("same", pub));
}

TEST_F(Rsa, FailuresNameTheStep) {
  // The call is wrapped in a function so that jump_text can run it and hand back the message of
  // the error it raises.
  struct Case {
    std::function<void()> f;
    const char *prefix;
  };
  std::string c = enc("secret", pub);
  std::string garbled = c;
  // The changed character is still valid Base64, so decoding succeeds and the error has to come
  // from the decryption step. The choice between 'A' and 'B' makes sure that it really changes.
  garbled[10] = garbled[10] == 'A' ? 'B' : 'A';
  // Each input gets past the steps before the one it names: 87 bytes is one over the limit, a
  // private key is no public key and the reverse, "!!!!" decodes to nothing, and 100 characters
  // decode to 75 bytes where the key needs 128.
  const Case cases[] = {
      {[&] { enc(std::string(87, 'x'), pub); }, "OpenSSL error: EVP_PKEY_encrypt failed: error:"},
      {[&] { enc("x", priv); }, "OpenSSL error: Key PEM_read_bio failed: "},
      {[&] { enc("x", "junk"); }, "OpenSSL error: Key PEM_read_bio failed: "},
      {[&] { dec(c, pub); }, "OpenSSL error: PEM_read_bio_PrivateKey failed: "},
      {[&] { dec("", priv); }, "OpenSSL error: BIO_read failed: "},
      {[&] { dec("!!!!", priv); }, "OpenSSL error: BIO_read failed: "},
      {[&] { dec(garbled, priv); }, "OpenSSL error: EVP_PKEY_decrypt failed: "},
      {[&] { dec(c.substr(0, 100), priv); }, "OpenSSL error: EVP_PKEY_decrypt"},
  };
  for (const Case &k : cases) {
    std::string m = kwo_test::jump_text(k.f);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the prefix.
    EXPECT_EQ(m.rfind(k.prefix, 0), 0u) << m;
    EXPECT_LE(m.size(), std::strlen(k.prefix) + 121) << m;
  }
  // The private key text never appears in a message.
  std::string m = kwo_test::jump_text([&] { enc("x", priv); });
  // A PEM key starts with a BEGIN line, so that word in the message would show that key text had
  // been copied into it.
  EXPECT_EQ(m.find("BEGIN"), std::string::npos);
}

TEST_F(Rsa, StringCryptKeepsTheShapeAndTakesKeyLines) {
  KWO_VARIABLE *v = nullptr;
  const KWO_MEMINT dims[2] = {2, 2};
  // The elements start zeroed, as empty strings, before KWO_StrStore puts the texts into them.
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 2, dims, KWO_ARR_INI_ZERO, &v));
  const char *texts[4] = {"one", "", "three", "four"};
  for (int i = 0; i < 4; i++) KWO_StrStore(&s[i], texts[i]);
  KWO_VARIABLE *pubv = KWO_GetVarAddr("RSA_T_PUB");
  KWO_VARIABLE *lines = KWO_GetVarAddr("RSA_T_LINES");
  ASSERT_NE(lines, nullptr);
  ASSERT_TRUE(lines->flags & VAR_ARRAY);
  KWO_VARIABLE *c = KWO_StringCrypt(v, pubv, 0);
  ASSERT_TRUE(c->flags & VAR_ARRAY);
  ASSERT_EQ(c->value.arr->n_dim, 2);
  EXPECT_EQ(c->value.arr->dim[0], 2);
  EXPECT_EQ(c->value.arr->dim[1], 2);
  auto *cs = reinterpret_cast<KWO_STRING *>(c->value.arr->data);
  // The empty element is encrypted like the others and also comes to 172 characters; it is not
  // passed through as empty.
  for (int i = 0; i < 4; i++) EXPECT_EQ(cs[i].slen, 172);
  // The last argument picks the direction, 0 to encrypt and 1 to decrypt. The key here is the
  // array of lines, which has to work like the single string it was split from.
  KWO_VARIABLE *p = KWO_StringCrypt(c, lines, 1);
  ASSERT_EQ(p->value.arr->n_elts, 4);
  auto *ps = reinterpret_cast<KWO_STRING *>(p->value.arr->data);
  for (int i = 0; i < 4; i++) EXPECT_STREQ(ps[i].slen ? ps[i].s : "", texts[i]);
  // A scalar stays a scalar; a number is refused.
  KWO_VARIABLE *one = KWO_StrToSTRING("solo");
  KWO_VARIABLE *r = KWO_StringCrypt(KWO_StringCrypt(one, pubv, 0), lines, 1);
  EXPECT_FALSE(r->flags & VAR_ARRAY);
  EXPECT_STREQ(r->value.str.s, "solo");
  // Encrypting needs the public key; a number is refused.
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_StringCrypt(one, lines, 0); }), KWO_M_GENERIC);
  ASSERT_EQ(KWO_ExecuteStr("rsa_t_num = 5"), 1);
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_StringCrypt(KWO_GetVarAddr("RSA_T_NUM"), pubv, 0); }), KWO_M_REQSTR);
}

}  // namespace
