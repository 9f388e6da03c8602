// The unformatted engines over a memory stream, with the unit attributes no
// unit of the terminal layer has yet: swapped byte order, VAX floating point,
// XDR, f77 records, raw reads and string descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "strings/unformio_int.h"

namespace {

// The vector is the whole content of a fake file, and pos is the one offset that reads and writes
// share. Data written earlier can be read back only after pos is set back, which use() does.
struct Mem {
  std::vector<unsigned char> bytes;
  KWO_FILEINT pos = 0;
};

// Copies what lies between pos and the end, at most n bytes, and returns that count; a count below
// n is how the end of the file shows. With 6 bytes, pos 4 and n 4, it copies 2 bytes, moves pos to
// 6 and returns 2.
KWO_MEMINT mem_read(void *ctx, void *buf, KWO_MEMINT n) {
  auto *m = static_cast<Mem *>(ctx);
  KWO_MEMINT avail = static_cast<KWO_MEMINT>(m->bytes.size()) - m->pos;
  // mem_seek sets positions past the end without complaint. Left negative, avail would make k
  // negative and move pos backwards.
  if (avail < 0) avail = 0;
  KWO_MEMINT k = n < avail ? n : avail;
  if (k > 0) std::memcpy(buf, m->bytes.data() + m->pos, static_cast<size_t>(k));
  m->pos += k;
  return k;
}
int mem_write(void *ctx, const void *buf, KWO_MEMINT n) {
  auto *m = static_cast<Mem *>(ctx);
  // The vector grows only when the write passes its end, so overwriting in the middle keeps the
  // tail. If pos was already past the end, resize fills the gap with zeros.
  if (m->pos + n > static_cast<KWO_FILEINT>(m->bytes.size())) m->bytes.resize(static_cast<size_t>(m->pos + n));
  std::memcpy(m->bytes.data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += n;
  return 1;
}
KWO_FILEINT mem_tell(void *ctx) { return static_cast<Mem *>(ctx)->pos; }
int mem_seek(void *ctx, KWO_FILEINT p) {
  static_cast<Mem *>(ctx)->pos = p;
  return 1;
}
KWO_FILEINT mem_size(void *ctx) { return static_cast<KWO_FILEINT>(static_cast<Mem *>(ctx)->bytes.size()); }

class Unformatted : public ::testing::Test {
 protected:
  // gtest calls this once before the first test of the suite, so the tests share one initialised
  // library and have to assign their unf_ variables before reading them.
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  // The override was given the address of a fixture member, and gtest destroys the fixture after
  // each test, so the override has to be cleared here.
  void TearDown() override { kwo_unf::set_stream_override(nullptr); }

  Mem mem;
  kwo_unf::Stream stream{};

  // Puts a fresh memory stream with the given unit attributes behind the next statements. The
  // bytes come in by value, so use(attrs, mem.bytes) is fine: the copy exists before mem.bytes is
  // assigned, and what a write produced becomes the input of the next read.
  void use(int attrs, std::vector<unsigned char> bytes = {}) {
    mem.bytes = std::move(bytes);
    mem.pos = 0;
    stream = {&mem, mem_read, mem_write, mem_tell, mem_seek, mem_size, attrs};
    kwo_unf::set_stream_override(&stream);
  }
  // Runs statements; 1 when they completed.
  static int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }
  // Takes the l64 member without looking at the type, so it suits LONG64 variables such as the
  // transfer counter. The name must be upper case: the statements say unf_c, the lookups UNF_C. A
  // missing variable fails the test and gives -1.
  static KWO_LONG64 long64_of(const char *name) {
    KWO_VARIABLE *v = KWO_GetVarAddr(name);
    EXPECT_NE(v, nullptr);
    return v ? v->value.l64 : -1;
  }
  // Lets the language evaluate the expression and reads the result back through UNF_T. A statement
  // that fails, or a result that is not a BYTE of 1, gives false, so EXPECT_TRUE catches both.
  static bool truth(const char *expr) {
    std::string s = std::string("unf_t = ") + expr;
    if (run(s) != 1) return false;
    KWO_VARIABLE *v = KWO_GetVarAddr("UNF_T");
    return v && v->type == TYP_BYTE && v->value.c == 1;
  }
  // Runs statements that must fail; answers the error message.
  static std::string error_of(const std::string &s) {
    // Without this reset, the message of an earlier failure could be taken for the one under test.
    // The result of run(s) is ignored; the message text is what callers check.
    KWO_MessageResetSysvErrorState();
    run(s);
    if (run("unf_m = !error_state.msg") != 1) return "";
    KWO_VARIABLE *v = KWO_GetVarAddr("UNF_M");
    // With a zero slen the text pointer is not used, since building a std::string from a null
    // pointer is undefined.
    return v && v->type == TYP_STRING && v->value.str.slen ? v->value.str.s : "";
  }
};

// Lays out 32-bit words low byte first, so 0x4080 becomes 80 40 00 00.
std::vector<unsigned char> le32(std::initializer_list<uint32_t> words) {
  std::vector<unsigned char> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(w >> (8 * i)));
  return b;
}

TEST_F(Unformatted, SwapUnitWritesBigEndianAndKeepsTheArray) {
  use(kwo_unf::A_SWAP);
  // The statement names unit -1, but the bytes land in mem through the override.
  ASSERT_EQ(run("unf_a = lindgen(100) + 1 & writeu, -1, unf_a, transfer_count = unf_c"), 1);
  // 100 LONG values of 4 bytes make 400 bytes. The value 1 is stored as 00 00 00 01, so its 1 is
  // at index 3, and the 100 of the last element is at index 399.
  ASSERT_EQ(mem.bytes.size(), 400u);
  EXPECT_EQ(mem.bytes[0], 0);
  EXPECT_EQ(mem.bytes[3], 1);
  EXPECT_EQ(mem.bytes[399], 100);
  // The counter holds elements, not bytes: 100, not 400.
  EXPECT_EQ(long64_of("UNF_C"), 100);
  // Swapping must not show in the variable: had its own data been left swapped, unf_a[0] would now
  // be 16777216.
  EXPECT_TRUE(truth("unf_a[99] eq 100 and unf_a[0] eq 1"));
  // Reading back swaps to host order.
  use(kwo_unf::A_SWAP, mem.bytes);
  ASSERT_EQ(run("unf_b = lonarr(100) & readu, 0, unf_b"), 1);
  EXPECT_TRUE(truth("unf_b[0] eq 1 and unf_b[99] eq 100"));
}

TEST_F(Unformatted, VaxUnitWritesVaxFormAndKeepsTheVariable) {
  use(kwo_unf::A_VAX);
  ASSERT_EQ(run("unf_f = [1.0, -2.5] & unf_d = 1d & writeu, -1, unf_f, unf_d, 4L, transfer_count = unf_c"), 1);
  // 1.0 is 0x3F800000 in IEEE form. VAX raises the exponent field by 2, giving 0x40800000, and
  // stores the high 16-bit half first, hence the word 0x4080; -2.5 goes from 0xC0200000 to 0xC120
  // the same way. The DOUBLE adds a zero word, and the LONG 4 keeps its host order.
  std::vector<unsigned char> want = le32({0x4080u, 0xC120u, 0x4080u, 0u, 4u});
  EXPECT_EQ(mem.bytes, want);
  EXPECT_TRUE(truth("unf_f[0] eq 1.0 and unf_f[1] eq -2.5 and unf_d eq 1d"));
  // The last item, the scalar 4L, sets the counter to 1; it is not the sum of 4 elements over the
  // three items.
  EXPECT_EQ(long64_of("UNF_C"), 1);
  use(kwo_unf::A_VAX, want);
  ASSERT_EQ(run("unf_g = fltarr(2) & unf_e = 0d & readu, 0, unf_g, unf_e"), 1);
  EXPECT_TRUE(truth("unf_g[0] eq 1.0 and unf_g[1] eq -2.5 and unf_e eq 1d"));
}

TEST_F(Unformatted, XdrUnit) {
  // An INT array of 5 takes 20 bytes; a BYTE array is a counted block that
  // leaves the counter at 0; a string is its length, then a counted block.
  use(kwo_unf::A_XDR);
  ASSERT_EQ(run("writeu, -1, [1s, -2s, 3s, 4s, 5s], 'abcde', byte([7, 8, 9])"), 1);
  // Each INT widens to four bytes, high byte first. The string gives its length 5, the block count
  // 5, five characters and three zeros up to a multiple of 4; the bytes give count 3, three values
  // and one zero. That makes 20 + 16 + 8 = 44 bytes.
  const unsigned char want[] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5,
                                0, 0, 0, 5, 0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 0, 0, 3, 7, 8, 9, 0};
  ASSERT_EQ(mem.bytes, std::vector<unsigned char>(want, want + sizeof want));
  use(kwo_unf::A_XDR, mem.bytes);
  ASSERT_EQ(run("unf_i = intarr(5) & readu, 0, unf_i, transfer_count = unf_c"), 1);
  // The read stops exactly after the INT array, so the next READU starts at the string's length
  // word.
  EXPECT_EQ(mem.pos, 20);
  EXPECT_EQ(long64_of("UNF_C"), 5);
  // unf_s starts out empty and still receives five characters: on an XDR unit the length comes
  // from the data, not from the variable as on a plain unit.
  ASSERT_EQ(run("unf_s = '' & readu, 0, unf_s & unf_b = bytarr(3) & readu, 0, unf_b, transfer_count = unf_c"), 1);
  EXPECT_TRUE(truth("unf_i[1] eq -2 and unf_i[4] eq 5 and unf_s eq 'abcde' and unf_b[2] eq 9"));
  EXPECT_EQ(long64_of("UNF_C"), 0);
  // A short read clears what was not read and fails.
  use(kwo_unf::A_XDR, {0, 0, 0, 9});
  // Four bytes serve the first element only. The second becomes 0 instead of keeping its old 2.
  EXPECT_NE(error_of("unf_l = [1L, 2L] & readu, 0, unf_l").find("End of file encountered."), std::string::npos);
  EXPECT_TRUE(truth("unf_l[0] eq 9 and unf_l[1] eq 0"));
  // A string length beyond the data left is refused before any allocation.
  use(kwo_unf::A_XDR, {0x7F, 0xFF, 0xFF, 0xF0, 'a', 'b', 0, 0});
  // The length word 0x7FFFFFF0 asks for about 2 GB while 4 bytes are left. Both elements end up
  // empty, also the second, which the read never reached.
  EXPECT_NE(error_of("unf_s = ['x', 'y'] & readu, 0, unf_s").find("End of file encountered."), std::string::npos);
  EXPECT_TRUE(truth("unf_s[0] eq '' and unf_s[1] eq ''"));
}

TEST_F(Unformatted, StringsReadTheirCurrentLength) {
  use(0, {'w', 'x', 'y', 'z', 'a', 0, 'c', 'd'});
  // The current lengths 0, 4 and 4 decide how many bytes each string takes from the eight.
  ASSERT_EQ(run("unf_e = '' & unf_s = '1234' & unf_n = '....' & readu, 0, unf_e, unf_s, unf_n, transfer_count = unf_c"),
            1);
  // The last string receives 'a', 0, 'c', 'd' and ends at the zero byte, so its value is 'a'; pos
  // is 8 all the same because all four bytes were consumed.
  EXPECT_TRUE(truth("unf_e eq '' and unf_s eq 'wxyz' and unf_n eq 'a'"));
  EXPECT_EQ(long64_of("UNF_C"), 3);
  EXPECT_EQ(mem.pos, 8);
}

TEST_F(Unformatted, CounterFollowsTheLastNumericItem) {
  use(0, std::vector<unsigned char>(40, 1));
  // The items take 12 and 8 of the 40 bytes. The counter is 4, the count of the second array, not
  // the sum 7.
  ASSERT_EQ(run("unf_a = lonarr(3) & unf_b = intarr(4) & readu, 0, unf_a, unf_b, transfer_count = unf_c"), 1);
  EXPECT_EQ(long64_of("UNF_C"), 4);
  // A short plain read keeps what was read and clears the rest.
  use(0, {1, 0, 0, 0, 2, 0});
  EXPECT_NE(error_of("unf_a = [7L, 7L, 7L] & readu, 0, unf_a").find("End of file encountered."), std::string::npos);
  // The two bytes left for the second element are no whole LONG, so it is cleared instead of
  // becoming 2.
  EXPECT_TRUE(truth("unf_a[0] eq 1 and unf_a[1] eq 0 and unf_a[2] eq 0"));
  // A raw unit ignores the end of file and keeps the rest.
  use(kwo_unf::A_RAWIO, {1, 0, 0, 0});
  ASSERT_EQ(run("unf_a = [7L, 7L] & readu, 0, unf_a"), 1);
  EXPECT_TRUE(truth("unf_a[0] eq 1 and unf_a[1] eq 7"));
  use(kwo_unf::A_RAWIO, {'a', 'b'});
  // The string shrinks to the two bytes that arrived.
  ASSERT_EQ(run("unf_s = 'wxyz' & readu, 0, unf_s"), 1);
  EXPECT_TRUE(truth("unf_s eq 'ab'"));
}

// Frames data as one f77 record: byte count, data, byte count, the counts low byte first and width
// bytes wide. Eight data bytes with width 4 give 16 bytes. A nonzero trail_delta makes the
// trailing count disagree with the leading one.
std::vector<unsigned char> f77_record(const std::vector<unsigned char> &data, int width, uint64_t trail_delta = 0) {
  std::vector<unsigned char> b;
  auto marker = [&](uint64_t v) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  marker(data.size());
  b.insert(b.end(), data.begin(), data.end());
  marker(data.size() + trail_delta);
  return b;
}

TEST_F(Unformatted, F77Records) {
  // Written records carry 4-byte markers around the data of one WRITEU.
  use(kwo_unf::A_F77);
  ASSERT_EQ(run("writeu, -1, 5L, 6L & writeu, -1, 7s"), 1);
  // The two LONG values of one WRITEU share a record of 4 + 8 + 4 bytes, and the INT gets its own
  // of 4 + 2 + 4.
  std::vector<unsigned char> want = f77_record(le32({5, 6}), 4);
  std::vector<unsigned char> second = f77_record({7, 0}, 4);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(mem.bytes, want);
  // Each READU reads one record and moves past it, whatever it consumed.
  use(kwo_unf::A_F77, want);
  // The first READU takes 4 of the 8 data bytes. The second still finds the 7, so the unread 6 was
  // skipped with its record.
  ASSERT_EQ(run("unf_a = 0L & readu, 0, unf_a & unf_b = 0s & readu, 0, unf_b"), 1);
  EXPECT_TRUE(truth("unf_a eq 5 and unf_b eq 7"));
  EXPECT_EQ(mem.pos, static_cast<KWO_FILEINT>(want.size()));
  // 8-byte markers are recognised.
  use(kwo_unf::A_F77, f77_record(le32({11, 12}), 8));
  ASSERT_EQ(run("unf_a = lonarr(2) & readu, 0, unf_a"), 1);
  EXPECT_TRUE(truth("unf_a[0] eq 11 and unf_a[1] eq 12"));
  // A trailing marker that differs is a corrupted file.
  use(kwo_unf::A_F77, f77_record(le32({1}), 4, 4));
  // The leading count is 4 and the trailing one 4 + 4 = 8.
  EXPECT_NE(error_of("unf_a = 0L & readu, 0, unf_a").find("Corrupted f77 unformatted file detected."), std::string::npos);
  // 10 LONG values from a record of 24 bytes: 6 read, 4 cleared, overrun.
  std::vector<unsigned char> six = le32({1, 2, 3, 4, 5, 6});
  use(kwo_unf::A_F77, f77_record(six, 4));
  EXPECT_NE(error_of("unf_a = replicate(9L, 10) & readu, 0, unf_a").find("Attempt to read past end of FORTRAN unformatted file record."), std::string::npos);
  EXPECT_TRUE(truth("unf_a[5] eq 6 and unf_a[6] eq 0 and unf_a[9] eq 0"));
  use(kwo_unf::A_F77 | kwo_unf::A_RAWIO, f77_record(six, 4));
  // With raw reads added, the same overrun is no error, but the missing elements are still
  // cleared; without records a raw read left them as they were.
  ASSERT_EQ(run("unf_a = replicate(9L, 10) & readu, 0, unf_a"), 1);
  EXPECT_TRUE(truth("unf_a[5] eq 6 and unf_a[6] eq 0"));
  // At the end of the file.
  use(kwo_unf::A_F77, {});
  // With no bytes at all there is no leading marker, and that counts as the end of the file, not
  // as a corrupted record.
  EXPECT_NE(error_of("unf_a = 0L & readu, 0, unf_a").find("End of file encountered."), std::string::npos);
}

TEST_F(Unformatted, SaveRestoreStringsCarryTheirDescriptor) {
  use(kwo_unf::A_SAVERES);
  ASSERT_EQ(run("writeu, -1, ['ab', 'cde']"), 1);
  // Each string is a 16-byte descriptor followed by its text without a terminator. The second
  // descriptor therefore starts at 16 + 2 = 18, and its first byte is the length 3.
  ASSERT_EQ(mem.bytes.size(), 16u + 2 + 16 + 3);
  EXPECT_EQ(mem.bytes[0], 2);
  EXPECT_EQ(mem.bytes[18], 3);
  use(kwo_unf::A_SAVERES, mem.bytes);
  // The strings of strarr(2) are empty, so the lengths must come from the descriptors; by current
  // length nothing would be read.
  ASSERT_EQ(run("unf_s = strarr(2) & readu, 0, unf_s"), 1);
  EXPECT_TRUE(truth("unf_s[0] eq 'ab' and unf_s[1] eq 'cde'"));
}

TEST_F(Unformatted, ConversionTable) {
  // in is the host form and out the form in the file. COMPLEX swaps within each 4-byte part, so
  // real and imaginary keep their places.
  struct Case {
    int type;
    int attrs;
    std::vector<unsigned char> in, out;
  } cases[] = {
      {TYP_BYTE, kwo_unf::A_SWAP, {1, 2}, {1, 2}},
      {TYP_INT, kwo_unf::A_SWAP, {1, 2}, {2, 1}},
      {TYP_LONG, kwo_unf::A_SWAP, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {TYP_LONG64, kwo_unf::A_SWAP, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {TYP_COMPLEX, kwo_unf::A_SWAP, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
      {TYP_FLOAT, kwo_unf::A_VAX, {0, 0, 0x80, 0x3F}, {0x80, 0x40, 0, 0}},
      // On a VAX unit integers swap only with Swap Endian as well.
      {TYP_LONG, kwo_unf::A_VAX, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {TYP_LONG, kwo_unf::A_VAX | kwo_unf::A_SWAP, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {TYP_DOUBLE, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (auto &c : cases) {
    std::vector<unsigned char> v = c.in;
    KWO_MEMINT n = static_cast<KWO_MEMINT>(v.size()) / KWO_TypeSizeFunc(static_cast<unsigned>(c.type));
    // The conversion works in place on n elements, not bytes, hence the copy of c.in. The first
    // argument 0 converts to the file form and 1 converts back, so the second call must restore
    // the input.
    kwo_unf::data_conv(0, c.type, v.data(), n, c.attrs);
    EXPECT_EQ(v, c.out) << "type " << c.type << " attrs " << c.attrs;
    kwo_unf::data_conv(1, c.type, v.data(), n, c.attrs);
    EXPECT_EQ(v, c.in) << "back: type " << c.type;
  }
}

}  // namespace
