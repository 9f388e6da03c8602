// The XDR layer (memory stream, per-type encoders on XDR streams, counted
// blocks, strings, identifiers, the keyed transform), the gzip layer of
// COMPRESS streams and the per-record layer of compressed save files, all
// through the stream functions.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/zlayer_int.h"
#include "kwo_test_env.h"

namespace {

using Bytes = std::vector<UCHAR>;
// W creates the file anew, so a test can reuse a name within the directory. Q goes with the stream
// calls so that a failure comes back as a return value and an error state that the test can
// examine.
constexpr int R = KWO_FA_READ, W = KWO_FA_WRITE | KWO_FA_NEW;
constexpr int Q = MSG_SUPPRESS;

// The fixture keeps one temporary directory for the whole suite. Tests share it through path(), so
// a file name reused by a later test is overwritten rather than kept apart.
class ZStream : public kwo_test::Session {
 protected:
  static std::string dir;
  static void SetUpTestSuite() {
    Session::SetUpTestSuite();
    const char *t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kwo_zstream_XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends in a
    // zero byte, which a vector copied from the string lacks until the push_back.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir + "'").c_str()); }
  // The limits are set through a free function and are not tied to a stream, so a small limit set
  // by one test would still hold in the next one without this reset.
  void TearDown() override { kwo_zlayer::set_limits(0, 0); }

  static std::string path(const char *name) { return dir + "/" + name; }
  static Bytes get_file(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    return Bytes(s.begin(), s.end());
  }
  static void put_file(const std::string &p, const Bytes &b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // A function that answers a value cannot use ASSERT, so a failed open is only recorded here and
  // null is returned. Callers that go on to use the stream check it themselves.
  static KWO_SFILE *open(const std::string &p, int access, int flags) {
    KWO_MSG_ERRSTATE err{};
    KWO_SFILE *s = KWO_SFileOpen(3, p.c_str(), access, flags, 0, 0, nullptr, Q, &err);
    EXPECT_NE(s, nullptr) << err.msg;
    return s;
  }
  // For streams that must end without error. After damaged input the tests use close_msg instead,
  // which accepts a report from the close.
  static void close(KWO_SFILE *s) {
    KWO_MSG_ERRSTATE err{};
    EXPECT_EQ(KWO_SFileClose(s, 1, nullptr, Q, &err), 1);
    EXPECT_EQ(err.global_code, 0) << err.msg;
  }
  // Closes a stream whose close may report; answers the message.
  static std::string close_msg(KWO_SFILE *s) {
    KWO_MSG_ERRSTATE err{};
    KWO_SFileClose(s, 1, nullptr, Q, &err);
    return err.global_code ? err.msg : "";
  }
  // A gzip file of data, as a COMPRESS stream writes it.
  static Bytes gzip_bytes(const Bytes &data) {
    // The same file is written on every call. The bytes are returned by value, so the result of an
    // earlier call stays valid after the next one.
    const std::string p = path("made.gz");
    KWO_SFILE *s = open(p, W, KWO_UF_COMPRESS);
    EXPECT_EQ(KWO_SFileWrite(data.data(), 1, static_cast<KWO_MEMINT>(data.size()), s, Q, nullptr),
              static_cast<KWO_MEMINT>(data.size()));
    close(s);
    return get_file(p);
  }
  // Bit-by-bit CRC-32 in the reflected form that gzip uses, computed apart from the layer under
  // test so that the trailer is checked against an independent value. The expression 0u - (c & 1u)
  // is a mask: all ones when the low bit is set, which applies the polynomial, and zero otherwise.
  static uint32_t crc32_of(const Bytes &b) {
    uint32_t c = 0xFFFFFFFFu;
    for (UCHAR x : b) {
      c ^= x;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  }
  // Repeatable data from a fixed seed: values 0 to 6, with 100 added at indexes 0, 251, 502 and so
  // on. It compresses but is not uniform. The first byte is between 100 and 106, so the data
  // cannot be taken for a gzip header, which begins with 0x1F.
  static Bytes pattern(size_t n) {
    Bytes b(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      b[i] = static_cast<UCHAR>((x >> 16) % 7 + (i % 251 == 0 ? 100 : 0));
    }
    return b;
  }
};
std::string ZStream::dir;

// ---- memory stream and primitive conversions ----

TEST_F(ZStream, MemoryStreamOperations) {
  // Twelve bytes hold exactly one word and the eight letters that follow, so the next putword has
  // to fail for want of room.
  UCHAR buf[12] = {};
  KWO_XDR x;
  KWO_XdrMemCreate(&x, buf, sizeof buf, KWO_XDR_ENCODE);
  int32_t w = 0x01020304;
  ASSERT_TRUE(x.ops->putword(&x, &w));
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(x.ops->getpos(&x), 4u);
  EXPECT_EQ(x.remaining, 8);
  ASSERT_TRUE(x.ops->putbytes(&x, "abcdefgh", 8));
  EXPECT_FALSE(x.ops->putword(&x, &w)) << "no room left";
  EXPECT_FALSE(x.ops->setpos(&x, 13)) << "beyond the end";
  // Positions need not be multiples of four. From 2 there are 10 bytes left; the inline request
  // for 4 returns a pointer into the buffer itself and moves on to 6, so the request for 7 exceeds
  // the 6 that remain.
  ASSERT_TRUE(x.ops->setpos(&x, 2));
  EXPECT_EQ(x.remaining, 10);
  int32_t *in = x.ops->inline_(&x, 4);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(reinterpret_cast<UCHAR *>(in), buf + 2);
  EXPECT_EQ(x.ops->inline_(&x, 7), nullptr);
  // Decoding the same bytes.
  KWO_XdrMemCreate(&x, buf, sizeof buf, KWO_XDR_DECODE);
  int32_t r = 0;
  ASSERT_TRUE(x.ops->getword(&x, &r));
  EXPECT_EQ(r, 0x01020304);
  // The ninth byte stays zero and ends the text for the string comparison. Reading the word and
  // eight letters uses up the 12 bytes, so one more byte must fail.
  char text[9] = {};
  ASSERT_TRUE(x.ops->getbytes(&x, text, 8));
  EXPECT_STREQ(text, "abcdefgh");
  EXPECT_FALSE(x.ops->getbytes(&x, text, 1));
  // In direction free the conversions do nothing and succeed.
  KWO_XdrMemCreate(&x, buf, 0, KWO_XDR_FREE);
  // The stream was created with size 0, so a real encode or decode would fail. Success with d
  // unchanged shows that the stream is not touched.
  double d = 2.5;
  EXPECT_TRUE(KWO_XdrDouble(&x, &d));
  EXPECT_EQ(d, 2.5);
}

TEST_F(ZStream, PrimitiveConversions) {
  struct Case {
    const char *what;
    int (*conv)(KWO_XDR *, void *);
    KWO_ULONG64 value;  // little-endian image of the value, as many bytes as the type has
    Bytes wire;
    KWO_ULONG64 back;   // the value after decoding
  };
  // The conversions take differently typed pointers. These lambdas give them one signature, and
  // because they capture nothing they convert to the plain function pointer in the table.
  auto c_char = [](KWO_XDR *x, void *v) { return KWO_XdrChar(x, static_cast<UCHAR *>(v)); };
  auto c_short = [](KWO_XDR *x, void *v) { return KWO_XdrShort(x, static_cast<KWO_INT *>(v)); };
  auto c_ushort = [](KWO_XDR *x, void *v) { return KWO_XdrUShort(x, static_cast<KWO_UINT *>(v)); };
  auto c_long = [](KWO_XDR *x, void *v) { return KWO_XdrLong(x, static_cast<KWO_LONG *>(v)); };
  auto c_ulong = [](KWO_XDR *x, void *v) { return KWO_XdrULong(x, static_cast<KWO_ULONG *>(v)); };
  auto c_float = [](KWO_XDR *x, void *v) { return KWO_XdrFloat(x, static_cast<float *>(v)); };
  auto c_double = [](KWO_XDR *x, void *v) { return KWO_XdrDouble(x, static_cast<double *>(v)); };
  auto c_hyper = [](KWO_XDR *x, void *v) { return KWO_XdrHyper(x, static_cast<KWO_LONG64 *>(v)); };
  // Small types are widened to a four-byte word. Byte 200 is 0xC8 and is widened as a signed
  // value, giving FF FF FF C8, while ushort 65534 is widened with zeros to 00 00 FF FE. Decoding
  // keeps the low bytes, so the byte comes back as 200.
  const Case cases[] = {
      {"byte 200", c_char, 200, {0xFF, 0xFF, 0xFF, 0xC8}, 200},
      {"byte 7", c_char, 7, {0, 0, 0, 7}, 7},
      {"short -2", c_short, 0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFE},
      {"ushort 65534", c_ushort, 65534, {0, 0, 0xFF, 0xFE}, 65534},
      {"long -5", c_long, 0xFFFFFFFB, {0xFF, 0xFF, 0xFF, 0xFB}, 0xFFFFFFFB},
      {"ulong", c_ulong, 0x89ABCDEF, {0x89, 0xAB, 0xCD, 0xEF}, 0x89ABCDEF},
      {"float 1.5", c_float, 0x3FC00000, {0x3F, 0xC0, 0, 0}, 0x3FC00000},
      {"double 1.0", c_double, 0x3FF0000000000000ULL, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 0x3FF0000000000000ULL},
      {"hyper 1", c_hyper, 1, {0, 0, 0, 0, 0, 0, 0, 1}, 1},
      {"hyper", c_hyper, 0x0102030405060708ULL, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0102030405060708ULL},
  };
  for (const Case &c : cases) {
    UCHAR buf[8] = {};
    KWO_XDR x;
    KWO_XdrMemCreate(&x, buf, sizeof buf, KWO_XDR_ENCODE);
    // The conversion works on the first bytes of this eight-byte variable, which are the low bytes
    // of the value only on a little-endian host.
    KWO_ULONG64 v = c.value;
    ASSERT_TRUE(c.conv(&x, &v)) << c.what;
    EXPECT_EQ(Bytes(buf, buf + c.wire.size()), c.wire) << c.what;
    EXPECT_EQ(x.ops->getpos(&x), c.wire.size()) << c.what;
    KWO_XdrMemCreate(&x, buf, static_cast<uint32_t>(c.wire.size()), KWO_XDR_DECODE);
    // Cleared first because a narrow type fills only part of it. For the short, two bytes become
    // FE FF and the other six must still be zero for the comparison with 0xFFFE to hold.
    KWO_ULONG64 back = 0;
    ASSERT_TRUE(c.conv(&x, &back)) << c.what;
    EXPECT_EQ(back, c.back) << c.what;
    // One byte short: the conversion fails.
    KWO_XdrMemCreate(&x, buf, static_cast<uint32_t>(c.wire.size() - 1), KWO_XDR_DECODE);
    EXPECT_FALSE(c.conv(&x, &back)) << c.what;
  }
}

// ---- per-type encoders on XDR streams ----

struct TypeCase {
  // Index into KWO_SFileXDRTypeFns, which has one function per type for both directions; the
  // stream's open mode decides whether it encodes or decodes.
  int type;
  Bytes value;  // in-memory image
  Bytes wire;
};

// Copies the value's bytes in host order, so values of different types fit into one table and are
// compared byte for byte.
template <typename T> Bytes image(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// One table serves both the writing and the reading loop. The file has no type marks, so the
// reader must ask for the types in exactly the order in which they were written.
const std::vector<TypeCase> &type_cases() {
  static const std::vector<TypeCase> cases = {
      {TYP_BYTE, image<UCHAR>(200), {0xFF, 0xFF, 0xFF, 0xC8}},
      {TYP_INT, image<KWO_INT>(-2), {0xFF, 0xFF, 0xFF, 0xFE}},
      {TYP_LONG, image<KWO_LONG>(-5), {0xFF, 0xFF, 0xFF, 0xFB}},
      {TYP_FLOAT, image<float>(-1.5f), {0xBF, 0xC0, 0, 0}},
      {TYP_DOUBLE, image<double>(1.0), {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {TYP_COMPLEX, image(KWO_COMPLEX{1.0f, -2.0f}), {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}},
      {TYP_DCOMPLEX, image(KWO_DCOMPLEX{1.0, 2.0}), {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0}},
      {TYP_POINTER, image<KWO_HVID>(7), {0, 0, 0, 7}},
      {TYP_OBJREF, image<KWO_HVID>(0x80000001u), {0x80, 0, 0, 1}},
      {TYP_UINT, image<KWO_UINT>(65534), {0, 0, 0xFF, 0xFE}},
      {TYP_ULONG, image<KWO_ULONG>(0xFFFFFFFEu), {0xFF, 0xFF, 0xFF, 0xFE}},
      {TYP_LONG64, image<KWO_LONG64>(1), {0, 0, 0, 0, 0, 0, 0, 1}},
      {TYP_ULONG64, image<KWO_ULONG64>(0x0102030405060708ULL), {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  return cases;
}

TEST_F(ZStream, TypeEncodersOnXdrStream) {
  // These two entries are null, so code that indexes the table by type must check before it calls.
  EXPECT_EQ(KWO_SFileXDRTypeFns[TYP_UNDEFINED], nullptr);
  EXPECT_EQ(KWO_SFileXDRTypeFns[TYP_STRUCT], nullptr);
  const std::string p = path("types.xdr");
  KWO_SFILE *s = open(p, W, KWO_UF_XDR);
  ASSERT_NE(s, nullptr);
  Bytes want;
  for (const TypeCase &c : type_cases()) {
    Bytes v = c.value;
    KWO_MSG_ERRSTATE err{};
    ASSERT_EQ(KWO_SFileXDRTypeFns[c.type](s, v.data(), Q, &err), 1) << c.type << err.msg;
    EXPECT_EQ(v, c.value) << "encoding leaves the value alone, type " << c.type;
    want.insert(want.end(), c.wire.begin(), c.wire.end());
  }
  KWO_STRING str{3, 0, const_cast<char *>("abc")};
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_STRING](s, &str, Q, nullptr), 1);
  // A string is its length followed by a counted block, so the length appears twice: 4 + 4 + 3
  // letters + 1 byte of padding = 12 bytes. An empty string is a single zero word with no block
  // after it.
  Bytes abc = {0, 0, 0, 3, 0, 0, 0, 3, 'a', 'b', 'c', 0};
  want.insert(want.end(), abc.begin(), abc.end());
  KWO_STRING empty{0, 0, nullptr};
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_STRING](s, &empty, Q, nullptr), 1);
  want.insert(want.end(), {0, 0, 0, 0});
  close(s);
  EXPECT_EQ(get_file(p), want);

  s = open(p, R, KWO_UF_XDR);
  ASSERT_NE(s, nullptr);
  for (const TypeCase &c : type_cases()) {
    // The filler makes a decoder that leaves part of the value unwritten show up in the
    // comparison.
    Bytes v(c.value.size(), 0x5A);
    KWO_MSG_ERRSTATE err{};
    ASSERT_EQ(KWO_SFileXDRTypeFns[c.type](s, v.data(), Q, &err), 1) << c.type << err.msg;
    EXPECT_EQ(v, c.value) << "decoded type " << c.type;
  }
  KWO_STRING got{0, 0, nullptr};
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_STRING](s, &got, Q, nullptr), 1);
  ASSERT_EQ(got.slen, 3);
  EXPECT_STREQ(got.s, "abc");
  // The descriptor still holds "abc" from the read before, so a length of 0 shows that an empty
  // string replaces the old contents.
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_STRING](s, &got, Q, nullptr), 1);
  EXPECT_EQ(got.slen, 0);
  // Past the end: the read reports the end of the file.
  KWO_LONG l = 0;
  KWO_MSG_ERRSTATE err{};
  EXPECT_EQ(KWO_SFileXDRTypeFns[TYP_LONG](s, &l, Q, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_EOF);
  close(s);
}

TEST_F(ZStream, CountedBlocksStringsAndIdentifiers) {
  const std::string p = path("blocks.xdr");
  KWO_SFILE *s = open(p, W, KWO_UF_XDR);
  ASSERT_NE(s, nullptr);
  const char data[] = "0123456789";
  KWO_LONG64 n = 10;
  // A counted block is a count word, the bytes and zero padding up to a multiple of four: 4 + 10 +
  // 2 = 16 bytes here.
  ASSERT_EQ(KWO_SFileXDRCountedBytes(s, const_cast<char *>(data), &n, n, Q, nullptr), 1);
  n = 0;
  // With a count of 0 no data pointer is needed; only the count word is written.
  ASSERT_EQ(KWO_SFileXDRCountedBytes(s, nullptr, &n, 0, Q, nullptr), 1);
  char name[] = "routine_Name";
  // The capacity passed is 13, including the terminator, but the count on the file is 12, the
  // length of the text alone.
  ASSERT_EQ(KWO_SFileXDRCString(s, name, sizeof name, Q, nullptr), 1);
  KWO_IDENT *id = KWO_IdentHash("MixedCase", 0, 0, MSG_LONGJMP, nullptr);
  // Written twice so that the reader can take it once with its case kept and once through the
  // upper-case variant. The null identifier after it is stored as an empty name.
  ASSERT_EQ(KWO_SFileXDRIdent(s, &id, Q, nullptr), 1);
  ASSERT_EQ(KWO_SFileXDRIdent(s, &id, Q, nullptr), 1);
  KWO_IDENT *none = nullptr;
  ASSERT_EQ(KWO_SFileXDRIdent(s, &none, Q, nullptr), 1);
  KWO_ULONG n32 = 3;
  char *abc = const_cast<char *>("abc");
  ASSERT_EQ(KWO_SFileXDRCountedBytes32(s, &abc, &n32, 3, Q, nullptr), 1);
  // A known last value. If any block before it is padded or skipped by the wrong amount, this word
  // is read from the wrong place.
  KWO_LONG marker = 0x11223344;
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_LONG](s, &marker, Q, nullptr), 1);
  close(s);
  Bytes bytes = get_file(p);
  const Bytes head = {0, 0, 0, 10, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0, 0, 0, 0, 0, 0, 12};
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);

  s = open(p, R, KWO_UF_XDR);
  ASSERT_NE(s, nullptr);
  // A block longer than the capacity: cut, and the stream goes past all of it.
  char small[4] = {};
  n = 0;
  ASSERT_EQ(KWO_SFileXDRCountedBytes(s, small, &n, 4, Q, nullptr), 1);
  // The count answered is that of the block on the file, not of the bytes stored. Only 4 of the 10
  // are in the buffer, so a caller must not use n alone as the amount of valid data.
  EXPECT_EQ(n, 10);
  EXPECT_EQ(std::string(small, 4), "0123");
  ASSERT_EQ(KWO_SFileXDRCountedBytes(s, small, &n, 4, Q, nullptr), 1);
  EXPECT_EQ(n, 0);
  // Six bytes take five letters and the terminator.
  char text[6];
  ASSERT_EQ(KWO_SFileXDRCString(s, text, sizeof text, Q, nullptr), 1);
  EXPECT_STREQ(text, "routi") << "cut to the capacity";
  KWO_IDENT *got = nullptr;
  ASSERT_EQ(KWO_SFileXDRIdent(s, &got, Q, nullptr), 1);
  EXPECT_EQ(got, id) << "same entry, case kept";
  ASSERT_EQ(KWO_SFileXDRIdentUpper(s, &got, Q, nullptr), 1);
  EXPECT_STREQ(KWO_IdentGetName(got), "MIXEDCASE");
  // Set to a non-null identifier first, so that the null below must have been stored by the call.
  got = id;
  ASSERT_EQ(KWO_SFileXDRIdent(s, &got, Q, nullptr), 1);
  EXPECT_EQ(got, nullptr) << "empty name gives no identifier";
  // Starting from a null pointer, the call allocates the buffer itself. The caller owns it and
  // releases it with KWO_MemFree.
  char *fresh = nullptr;
  n32 = 0;
  ASSERT_EQ(KWO_SFileXDRCountedBytes32(s, &fresh, &n32, 100, Q, nullptr), 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(n32, 3u);
  EXPECT_EQ(std::string(fresh, 3), "abc");
  KWO_MemFree(fresh);
  marker = 0;
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_LONG](s, &marker, Q, nullptr), 1);
  EXPECT_EQ(marker, 0x11223344) << "positioned after every padded block";
  close(s);

  // A string length beyond the data left is damage, not an allocation.
  put_file(p, {0x10, 0, 0, 0, 0x10, 0, 0, 0, 'a', 'b'});
  s = open(p, R, KWO_UF_XDR);
  ASSERT_NE(s, nullptr);
  // The length word claims 0x10000000 bytes, about 268 million, with two bytes following. The
  // length in the descriptor must stay 0 after the failure.
  KWO_STRING str{0, 0, nullptr};
  KWO_MSG_ERRSTATE err{};
  EXPECT_EQ(KWO_SFileXDRTypeFns[TYP_STRING](s, &str, Q, &err), 0);
  EXPECT_EQ(err.code, KWO_M_XDR_IOFAIL) << err.msg;
  EXPECT_EQ(str.slen, 0);
  close(s);
}

TEST_F(ZStream, KeyedTransform) {
  // Twice from the same state gives the bytes back; the state moves.
  KWO_SFILE a{}, b{};
  // The transform state lives in the stream structure and advances with the bytes handled, so
  // undoing it takes a second structure set to the same start. Running the data through the first
  // one again would continue from a later state.
  KWO_SFileSetTransform(&a, 1, 12345, 678);
  KWO_SFileSetTransform(&b, 1, 12345, 678);
  Bytes data = pattern(1000), work = data;
  KWO_SFileTransformBytes(&a, work.data(), static_cast<KWO_MEMINT>(work.size()));
  EXPECT_NE(work, data);
  KWO_SFileTransformBytes(&b, work.data(), static_cast<KWO_MEMINT>(work.size()));
  EXPECT_EQ(work, data);
  // In pieces: the same as in one go.
  KWO_SFILE c{};
  KWO_SFileSetTransform(&c, 1, 12345, 678);
  Bytes pieces = data, whole = data;
  KWO_SFileTransformBytes(&c, pieces.data(), 333);
  KWO_SFileTransformBytes(&c, pieces.data() + 333, 667);
  // Goes back to the starting state, so that one pass of 1000 bytes can be compared with the
  // passes of 333 and 667.
  KWO_SFileSetTransform(&c, 1, 12345, 678);
  KWO_SFileTransformBytes(&c, whole.data(), 1000);
  EXPECT_EQ(pieces, whole);
  // Mode 0 leaves the state alone.
  KWO_SFILE d = c;
  KWO_SFileSetTransform(&d, 0, 1, 1);
  EXPECT_EQ(d.keyed_pos[0], c.keyed_pos[0]);
  EXPECT_EQ(d.keyed_byte, c.keyed_byte);

  // Mode 1 on an XDR stream: items and blocks are transformed on the file
  // and read back with the same key.
  const std::string p = path("keyed.xdr");
  KWO_SFILE *s = open(p, W, KWO_UF_XDR);
  ASSERT_NE(s, nullptr);
  // The key has to be set before the first item is written, and the reader sets the same key
  // before its first read. Otherwise the two states are out of step from the first byte.
  KWO_SFileSetTransform(s, 1, 99, 7);
  double v = 1.0;
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_DOUBLE](s, &v, Q, nullptr), 1);
  KWO_STRING str{5, 0, const_cast<char *>("hello")};
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_STRING](s, &str, Q, nullptr), 1);
  EXPECT_STREQ(str.s, "hello") << "the caller's text stays unchanged";
  close(s);
  Bytes file = get_file(p);
  // The double takes 8 bytes, the string length 4, the block count 4, and "hello" with padding 8:
  // 24 in all. The transform adds no bytes.
  ASSERT_EQ(file.size(), 8u + 4 + 4 + 8);
  EXPECT_NE(Bytes(file.begin(), file.begin() + 8), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  s = open(p, R, KWO_UF_XDR);
  ASSERT_NE(s, nullptr);
  KWO_SFileSetTransform(s, 1, 99, 7);
  v = 0;
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_DOUBLE](s, &v, Q, nullptr), 1);
  EXPECT_EQ(v, 1.0);
  KWO_STRING back{0, 0, nullptr};
  ASSERT_EQ(KWO_SFileXDRTypeFns[TYP_STRING](s, &back, Q, nullptr), 1);
  ASSERT_EQ(back.slen, 5);
  EXPECT_STREQ(back.s, "hello");
  KWO_StrDelete(&back, 1);
  close(s);
}

// ---- gzip layer ----

TEST_F(ZStream, GzipRoundTripAndFormat) {
  const std::string p = path("round.gz");
  Bytes data = pattern(100000);
  KWO_SFILE *s = open(p, W, KWO_UF_COMPRESS);
  ASSERT_NE(s, nullptr);
  // Many small writes and one large one.
  for (size_t i = 0; i < 40000; i += 100) ASSERT_EQ(KWO_SFileWrite(data.data() + i, 1, 100, s, Q, nullptr), 100);
  ASSERT_EQ(KWO_SFileWrite(data.data() + 40000, 1, 60000, s, Q, nullptr), 60000);
  // On a COMPRESS stream the position counts uncompressed bytes, not bytes of the file.
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 100000);
  close(s);
  Bytes file = get_file(p);
  // A gzip member has a 10-byte header and an 8-byte trailer, so a file with any data is longer
  // than 18 bytes.
  ASSERT_GT(file.size(), 18u);
  // Two bytes of gzip signature, method 8 for deflate, and no flags, so no optional fields follow
  // the fixed header.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x1F, 0x8B, 8, 0}));
  EXPECT_EQ(file[8], 0);
  EXPECT_EQ(file[9], 10);
  const uint32_t crc = crc32_of(data);
  // The trailer is the CRC and then the uncompressed length, both little-endian. 100000 is
  // 0x0186A0, stored as A0 86 01 00; the three low bytes are enough to compare it. The top CRC
  // byte is widened to unsigned before the shift so that it cannot reach a sign bit.
  size_t t = file.size() - 8;
  EXPECT_EQ(file[t] | (file[t + 1] << 8) | (file[t + 2] << 16) | (uint32_t{file[t + 3]} << 24), crc);
  EXPECT_EQ(file[t + 4] | (file[t + 5] << 8) | (file[t + 6] << 16), 100000);

  s = open(p, R, KWO_UF_COMPRESS);
  ASSERT_NE(s, nullptr);
  Bytes back(100000);
  ASSERT_EQ(KWO_SFileRead(back.data(), 1, 100000, s, Q, nullptr), 100000);
  EXPECT_EQ(back, data);
  // The end is reported as soon as the last byte has been taken, before any read has failed.
  EXPECT_EQ(KWO_SFileEOF(s, Q, nullptr), 1);
  KWO_MSG_ERRSTATE err{};
  UCHAR one;
  EXPECT_EQ(KWO_SFileRead(&one, 1, 1, s, Q, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_EOF);
  close(s);
}

TEST_F(ZStream, GzipSeekAndTell) {
  const std::string p = path("seek.gz");
  KWO_SFILE *s = open(p, W, KWO_UF_COMPRESS);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(KWO_SFileWrite("abc", 1, 3, s, Q, nullptr), 3);
  // Forward on a written stream pads with zeros; backward and from the end are refused.
  EXPECT_EQ(KWO_SFileSeek(s, 40000, 0, Q, nullptr), 40000);
  ASSERT_EQ(KWO_SFileWrite("xyz", 1, 3, s, Q, nullptr), 3);
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 40003);
  EXPECT_LT(KWO_SFileSeek(s, 10, 0, Q, nullptr), 0);
  KWO_MSG_ERRSTATE err{};
  // The 2 asks for a position relative to the end.
  KWO_SFileSeek(s, 0, 2, Q, &err);
  EXPECT_EQ(err.code, KWO_M_FILE_CMP_NOENDSEEK);
  close(s);

  s = open(p, R, KWO_UF_COMPRESS);
  ASSERT_NE(s, nullptr);
  // Backward moves rewind and inflate again from the start.
  struct Step {
    // The steps alternate between forward and backward moves. The read at 39998 takes the last two
    // padding zeros and the "x" at 40000. Lengths are given explicitly because the expected text
    // contains zero bytes.
    KWO_FILEINT to;
    const char *want;
    size_t n;
  } steps[] = {{40000, "xyz", 3}, {0, "abc", 3}, {39998, "\0\0x", 3}, {1, "bc\0", 3}, {40001, "yz", 2}};
  for (const Step &st : steps) {
    ASSERT_EQ(KWO_SFileSeek(s, st.to, 0, Q, nullptr), st.to);
    EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), st.to);
    const size_t n = st.n;
    char buf[3] = {};
    ASSERT_EQ(KWO_SFileRead(buf, 1, static_cast<KWO_MEMINT>(n), s, Q, nullptr), static_cast<KWO_MEMINT>(n));
    EXPECT_EQ(std::string(buf, n), std::string(st.want, n)) << "at " << st.to;
  }
  close(s);
}

TEST_F(ZStream, GzipMembersPlainFilesAndDamage) {
  Bytes a = pattern(5000), b = pattern(7000);
  Bytes ga = gzip_bytes(a), gb = gzip_bytes(b);
  struct Case {
    const char *name;
    Bytes file;
    Bytes want;       // the data read before any error
    const char *err;  // "" for none
  };
  Bytes two = ga;
  two.insert(two.end(), gb.begin(), gb.end());
  Bytes ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  Bytes bad_crc = ga;
  // The CRC begins eight bytes before the end, so this changes its lowest byte while the
  // compressed data stays intact.
  bad_crc[bad_crc.size() - 8] ^= 1;
  Bytes bad_len = ga;
  // This is the second byte of the stored length. 5000 is 0x1388, so the trailer now says 0x1288,
  // or 4744.
  bad_len[bad_len.size() - 3] ^= 1;
  // Removes the 8-byte trailer and the last 12 bytes of compressed data.
  Bytes cut = Bytes(ga.begin(), ga.end() - 20);
  Bytes garbage = ga;
  garbage.insert(garbage.end(), {'j', 'u', 'n', 'k'});
  Bytes bad_method = ga;
  // Byte 2 is the compression method. The signature is still there, so the file must be refused,
  // not passed through as plain data.
  bad_method[2] = 7;
  const Case cases[] = {
      {"two members", two, ab, ""},
      {"plain file", a, a, ""},
      {"one byte", {0x1F}, {0x1F}, ""},
      {"damaged CRC", bad_crc, {}, "data error"},
      {"damaged length", bad_len, {}, "data error"},
      {"truncated", cut, {}, "data error"},
      {"trailing garbage", garbage, {}, "data error"},
      {"bad method", bad_method, {}, "data error"},
  };
  for (const Case &c : cases) {
    const std::string p = path("case.gz");
    put_file(p, c.file);
    KWO_SFILE *s = open(p, R, KWO_UF_COMPRESS);
    ASSERT_NE(s, nullptr) << c.name;
    // The room exceeds the data by 100000 bytes, so the read runs on to the end or the damage.
    // This is why the good cases also expect an error code, the end of file, with n giving the
    // bytes delivered.
    Bytes got(c.want.size() + 100000);
    KWO_MSG_ERRSTATE err{};
    KWO_MEMINT n = KWO_SFileRead(got.data(), 1, static_cast<KWO_MEMINT>(got.size()), s, Q, &err);
    if (*c.err) {
      EXPECT_EQ(err.code, KWO_M_FILE_GZIP_ERR) << c.name << ": " << err.msg;
      EXPECT_NE(std::strstr(err.msg, c.err), nullptr) << c.name << ": " << err.msg;
      // Going back to the start clears the error; the damage is met again.
      if (c.file[0] == 0x1F && c.file[2] == 8) {
        // The file with the bad method fails the condition above, as its byte 2 is 7: it has no
        // readable start to return to.
        ASSERT_EQ(KWO_SFileSeek(s, 0, 0, Q, nullptr), 0) << c.name;
        Bytes first(10);
        ASSERT_EQ(KWO_SFileRead(first.data(), 1, 10, s, Q, nullptr), 10) << c.name;
        EXPECT_EQ(first, Bytes(a.begin(), a.begin() + 10)) << c.name;
        err = {};
        KWO_SFileRead(got.data(), 1, static_cast<KWO_MEMINT>(got.size()), s, Q, &err);
        EXPECT_EQ(err.code, KWO_M_FILE_GZIP_ERR) << c.name;
      }
      close_msg(s);
    } else {
      EXPECT_EQ(err.code, KWO_M_FILE_EOF) << c.name << ": " << err.msg;
      got.resize(static_cast<size_t>(n));
      EXPECT_EQ(got, c.want) << c.name;
      close(s);
    }
  }
}

TEST_F(ZStream, GzipOutputLimit) {
  const std::string p = path("bomb.gz");
  put_file(p, gzip_bytes(Bytes(200000, 0)));
  // The second argument limits gzip streams. It is set after gzip_bytes has written the file and
  // before the stream is opened for reading.
  kwo_zlayer::set_limits(0, 50000);
  KWO_SFILE *s = open(p, R, KWO_UF_COMPRESS);
  ASSERT_NE(s, nullptr);
  Bytes got(200000);
  KWO_MSG_ERRSTATE err{};
  KWO_MEMINT n = KWO_SFileRead(got.data(), 1, 200000, s, Q, &err);
  EXPECT_LE(n, 50000);
  EXPECT_EQ(err.code, KWO_M_FILE_GZIP_ERR);
  EXPECT_NE(std::strstr(err.msg, "uncompressed data exceeds the size"), nullptr) << err.msg;
  close_msg(s);
}

// ---- per-record layer ----

// Writes records: header word (raw), body through the compressed channel.
struct Rec {
  // With transform mode 2 the kind decides the treatment of the body: in this test kind 1 stays a
  // plain zlib stream and kind 2 is transformed.
  int kind;
  std::vector<KWO_LONG> body;
};

TEST_F(ZStream, PerRecordLayer) {
  const std::string p = path("records.sav");
  const int flags = KWO_UF_XDR | KWO_UF_COMPRESS | KWO_UF_SAVRES;
  std::vector<Rec> recs = {{1, {1, 2, 3}}, {2, std::vector<KWO_LONG>(5000, 42)}, {1, {-7}}};
  KWO_SFILE *s = open(p, W, flags);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->buf_start, nullptr) << "the stream no longer buffers";
  KWO_SFileSetTransform(s, 2, 5, 9);
  std::vector<KWO_FILEINT> starts, ends;
  for (const Rec &r : recs) {
    KWO_ULONG head = static_cast<KWO_ULONG>(r.body.size());
    ASSERT_EQ(KWO_SFileXDRZHeaderLong(s, &head, Q, nullptr), 1);
    // The compressed length is not known yet when writing, so 0 is passed. The reader has to
    // supply the real one.
    ASSERT_EQ(KWO_SFileZRecordBegin(s, r.kind, 0, Q, nullptr), 1);
    // Taken after the header word, so that ends minus starts is the length of the compressed body
    // alone.
    starts.push_back(KWO_SFileTell(s, Q, nullptr));
    for (KWO_LONG v : r.body) ASSERT_EQ(KWO_SFileXDRZTypeFns[TYP_LONG](s, &v, Q, nullptr), 1);
    KWO_STRING str{3, 0, const_cast<char *>("end")};
    ASSERT_EQ(KWO_SFileXDRZTypeFns[TYP_STRING](s, &str, Q, nullptr), 1);
    // Ending the record completes its compressed data; only then does the position give the end of
    // the body.
    ASSERT_EQ(KWO_SFileZRecordEnd(s, 0, Q, nullptr), 1);
    ends.push_back(KWO_SFileTell(s, Q, nullptr));
  }
  KWO_ULONG64 tail = 0xDEADBEEFCAFEULL;
  ASSERT_EQ(KWO_SFileXDRZHeaderLong64(s, &tail, Q, nullptr), 1);
  close(s);
  Bytes file = get_file(p);
  ASSERT_EQ(static_cast<KWO_FILEINT>(file.size()), ends.back() + 8);
  // Headers are plain; a body is a zlib stream unless transformed.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0, 0, 0, 3}));
  // The body follows the four-byte header word. 0x78 is the usual first byte of a zlib stream.
  EXPECT_EQ(file[4], 0x78);
  // As XDR words the values alone take 20000 bytes.
  EXPECT_LT(ends[1] - starts[1], 200) << "5000 equal values compress";

  s = open(p, R, flags);
  ASSERT_NE(s, nullptr);
  KWO_SFileSetTransform(s, 2, 5, 9);
  for (size_t i = 0; i < recs.size(); ++i) {
    KWO_ULONG head = 0;
    ASSERT_EQ(KWO_SFileXDRZHeaderLong(s, &head, Q, nullptr), 1);
    ASSERT_EQ(head, recs[i].body.size());
    ASSERT_EQ(KWO_SFileZRecordBegin(s, recs[i].kind, ends[i] - starts[i], Q, nullptr), 1);
    // The first record is read whole; the others only in part, then drained.
    size_t n = i == 0 ? recs[i].body.size() : std::min<size_t>(2, recs[i].body.size());
    for (size_t k = 0; k < n; ++k) {
      KWO_LONG v = 0;
      ASSERT_EQ(KWO_SFileXDRZTypeFns[TYP_LONG](s, &v, Q, nullptr), 1);
      EXPECT_EQ(v, recs[i].body[k]) << "record " << i << " value " << k;
    }
    if (i == 0) {
      KWO_STRING str{0, 0, nullptr};
      ASSERT_EQ(KWO_SFileXDRZTypeFns[TYP_STRING](s, &str, Q, nullptr), 1);
      EXPECT_STREQ(str.s, "end");
      KWO_StrDelete(&str, 1);
    }
    // Ending a partly read record moves past the rest of its body, so that the next header word is
    // read from the right place.
    ASSERT_EQ(KWO_SFileZRecordEnd(s, 1, Q, nullptr), 1);
    EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), ends[i]);
  }
  KWO_ULONG64 t64 = 0;
  ASSERT_EQ(KWO_SFileXDRZHeaderLong64(s, &t64, Q, nullptr), 1);
  EXPECT_EQ(t64, tail);
  KWO_MSG_ERRSTATE err{};
  KWO_ULONG more = 0;
  EXPECT_EQ(KWO_SFileXDRZHeaderLong(s, &more, Q, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_EOF);
  close(s);

  // Read with another key, the transformed record is damaged data.
  s = open(p, R, flags);
  ASSERT_NE(s, nullptr);
  KWO_SFileSetTransform(s, 2, 6, 9);
  KWO_ULONG head = 0;
  // On this layer positions are offsets in the file itself, so a recorded end leads straight to
  // the next header. The header reads correctly under any key; the fault appears at the first
  // value of the body.
  ASSERT_EQ(KWO_SFileSeek(s, ends[0], 0, Q, nullptr), ends[0]);
  ASSERT_EQ(KWO_SFileXDRZHeaderLong(s, &head, Q, nullptr), 1);
  ASSERT_EQ(KWO_SFileZRecordBegin(s, 2, ends[1] - starts[1], Q, nullptr), 1);
  KWO_LONG v = 0;
  err = {};
  EXPECT_EQ(KWO_SFileXDRZTypeFns[TYP_LONG](s, &v, Q, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_ZLIB_ERR) << err.msg;
  close_msg(s);
}

TEST_F(ZStream, PerRecordLimitAndTruncation) {
  const std::string p = path("bomb.sav");
  const int flags = KWO_UF_XDR | KWO_UF_COMPRESS | KWO_UF_SAVRES;
  KWO_SFILE *s = open(p, W, flags);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(KWO_SFileZRecordBegin(s, 1, 0, Q, nullptr), 1);
  Bytes zeros(300000, 0);
  KWO_LONG64 n = static_cast<KWO_LONG64>(zeros.size());
  ASSERT_EQ(KWO_SFileXDRCountedBytes(s, zeros.data(), &n, n, Q, nullptr), 1);
  ASSERT_EQ(KWO_SFileZRecordEnd(s, 0, Q, nullptr), 1);
  // No header word precedes the record, so the position here equals its compressed length.
  KWO_FILEINT len = KWO_SFileTell(s, Q, nullptr);
  close(s);

  struct Case {
    const char *name;
    KWO_LONG64 limit;
    KWO_FILEINT compressed_len;
    int want_code;
  } cases[] = {
      {"whole", 0, len, 0},
      {"limit", 100000, len, KWO_M_FILE_ZLIB_ERR},
      {"record cut short", 0, len / 2, KWO_M_FILE_ZLIB_ERR},
  };
  for (const Case &c : cases) {
    // The first argument limits data inflated from records; 0 lets the whole 300000 bytes through.
    // In the shortened case the file is intact and only the length passed is halved, so the reader
    // must stop at that length.
    kwo_zlayer::set_limits(c.limit, 0);
    s = open(p, R, flags);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KWO_SFileZRecordBegin(s, 1, c.compressed_len, Q, nullptr), 1);
    // Filled with ones because the expected data is zeros, which an unwritten buffer could
    // otherwise match.
    Bytes got(zeros.size(), 1);
    KWO_LONG64 m = 0;
    KWO_MSG_ERRSTATE err{};
    int ok = KWO_SFileXDRCountedBytes(s, got.data(), &m, static_cast<KWO_LONG64>(got.size()), Q, &err);
    EXPECT_EQ(ok, c.want_code == 0) << c.name;
    EXPECT_EQ(err.global_code ? err.code : 0, c.want_code) << c.name << ": " << err.msg;
    if (c.want_code == 0) {
      EXPECT_EQ(m, n);
      EXPECT_EQ(got, zeros);
      EXPECT_EQ(KWO_SFileZRecordEnd(s, 1, Q, nullptr), 1);
    }
    close_msg(s);
  }
}

}  // namespace

namespace {

// ZLIB_UNCOMPRESS stops at the limit on uncompressed data held in memory.
TEST_F(ZStream, UncompressOutputLimit) {
  // Compressed once, before a limit is set, and used by every case. A limit equal to the data
  // size, 300000, still succeeds, so the bound is inclusive.
  ASSERT_EQ(KWO_ExecuteStr("zb_in = zlib_compress(bytarr(300000))"), 1);
  struct Case {
    const char *stmt;
    KWO_LONG64 limit;
    const char *error;  // "" when the statement succeeds
  } cases[] = {
      {"zb_out = zlib_uncompress(zb_in)", 100000, "uncompressed data exceeds the size limit of 100000"},
      {"zb_out = zlib_uncompress(zb_in, dimensions=300000)", 100000, "DIMENSIONS exceed the size limit"},
      {"zb_out = zlib_uncompress(zb_in, /no_header)", 100000, "Data or header is corrupted."},
      {"zb_out = zlib_uncompress(zb_in)", 300000, ""},
      {"zb_out = zlib_uncompress(zb_in, dimensions=[1000, 300])", 300000, ""},
  };
  for (const Case &c : cases) {
    kwo_zlayer::set_limits(c.limit, 0);
    // The statement runs inside EXECUTE so that its failure does not stop the line and the message
    // can be saved right after it. It is placed between single quotes, so a statement in the table
    // must not contain one.
    int ok = KWO_ExecuteStr((std::string("zb_ok = execute('") + c.stmt + "', 1, 1) & zb_msg = !error_state.msg").c_str());
    if (*c.error) {
      KWO_VARIABLE *m = KWO_GetVarAddr("ZB_MSG");
      ASSERT_NE(m, nullptr);
      std::string msg = KWO_VarGetString(m);
      EXPECT_NE(msg.find(c.error), std::string::npos) << c.stmt << ": " << msg;
    } else {
      EXPECT_EQ(ok, 1) << c.stmt;
      // ZB_OK is the result of the inner statement; ok only says that the line around it ran.
      KWO_VARIABLE *done = KWO_GetVarAddr("ZB_OK");
      ASSERT_NE(done, nullptr);
      EXPECT_EQ(KWO_Long64Scalar(done), 1) << c.stmt;
      KWO_VARIABLE *v = KWO_GetVarAddr("ZB_OUT");
      ASSERT_NE(v, nullptr);
      ASSERT_TRUE(v->flags & VAR_ARRAY);
      // The count covers all dimensions, so [1000, 300] gives 300000 as well.
      EXPECT_EQ(v->value.arr->n_elts, 300000) << c.stmt;
    }
  }
  // The variables belong to the session and outlast this test; assigning scalars lets the large
  // arrays go.
  KWO_ExecuteStr("zb_in = 0 & zb_out = 0");
}

}  // namespace
