// Save files at the byte level: the XDR encodings of record bodies, the
// checked decoder, the record chain (offsets that go backwards, stand still
// or leave the file), the bound on inflating a body, and random damage to
// whole files, plain and compressed, restored and indexed, each ending in a
// message or a success.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "files/zlayer.h"
#include "kwo/units.h"
#include "kwo/msgcodes.h"
#include "kwo_test_env.h"

namespace {

using kwo_save::Bad;
using kwo_save::In;
using kwo_save::Out;
using Bytes = std::vector<uint8_t>;

Bytes hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

int bad_code(const Bytes &b, void (*f)(In &)) {
  In in{b.data(), b.data() + b.size()};
  try {
    f(in);
  } catch (Bad &e) {
    return e.code;
  }
  return 0;
}

TEST(SaveFileXdr, CountedStringsAndPadding) {
  Out o;
  o.counted("abcde", 5);
  o.str("", 0);
  o.str("hello", 5);
  EXPECT_EQ(o.buf, hex({0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0,  // COUNTED: 4 + 5 + 3
                        0, 0, 0, 0,                                        // empty STR: one word
                        0, 0, 0, 5, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}));
  In in{o.buf.data(), o.buf.data() + o.buf.size()};
  EXPECT_EQ(in.counted(255), "abcde");
  EXPECT_EQ(in.str(), "");
  EXPECT_EQ(in.str(), "hello");
  EXPECT_EQ(in.left(), 0u);
}

TEST(SaveFileXdr, HostileLengthsAreRefused) {
  // A counted block longer than the body, an STR of length -1, an STR whose
  // two lengths disagree: each is refused before anything is taken.
  EXPECT_EQ(bad_code(hex({0, 0, 0x10, 0, 'a', 0, 0, 0}), [](In &in) { in.counted(255); }), KWO_M_SR_BADMAGIC);
  EXPECT_EQ(bad_code(hex({0xFF, 0xFF, 0xFF, 0xFF}), [](In &in) { in.str(); }), KWO_M_SR_BADMAGIC);
  EXPECT_EQ(bad_code(hex({0, 0, 0, 2, 0, 0, 0, 3, 'a', 'b', 'c', 0}), [](In &in) { in.str(); }), KWO_M_SR_BADMAGIC);
  EXPECT_EQ(bad_code(hex({0, 0}), [](In &in) { in.u32(); }), KWO_M_SR_BADMAGIC);
  // An identifier of 5000 characters is cut to 1000 and read past whole.
  Out o;
  o.counted(std::string(5000, 'A'));
  o.u32(7);
  In in{o.buf.data(), o.buf.data() + o.buf.size()};
  EXPECT_EQ(in.ident().size(), 1000u);
  EXPECT_EQ(in.u32(), 7u);
}

TEST(SaveFileXdr, Identifiers) {
  EXPECT_TRUE(kwo_save::is_identifier("PT_2$", false, false));
  EXPECT_TRUE(kwo_save::is_identifier("!MYV", true, false));
  EXPECT_TRUE(kwo_save::is_identifier("KLASS::METHOD", false, true));
  for (const char *s : {"", "../evil", "2A", "A B", "!", "A::", "a/b"})
    EXPECT_FALSE(kwo_save::is_identifier(s, true, true)) << s;
}

Bytes header(uint32_t type, uint64_t next) {
  Out o;
  o.u32(type);
  o.u32((uint32_t)next);
  o.u32((uint32_t)(next >> 32));
  o.u32(0);
  return o.buf;
}

TEST(SaveFileChain, NextOffsetsMustMoveForwardInsideTheFile) {
  Bytes f = hex({0x53, 0x52, 0, 4});
  Bytes h = header(19, 4 + 16 + 4);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), {0, 0, 0, 0});
  kwo_save::Record r;
  EXPECT_EQ(kwo_save::next_record(f, 4, false, &r), 0);
  EXPECT_EQ(r.next, 24u);
  EXPECT_EQ(r.body, 20u);
  struct Case {
    uint64_t next;
    int code;
  } cases[] = {{4, KWO_M_SR_BADMAGIC}, {0, KWO_M_SR_BADMAGIC}, {19, KWO_M_SR_BADMAGIC}, {25, KWO_M_SR_TRUNC},
               {1ull << 40, KWO_M_SR_TRUNC}, {20, 0}};
  for (const Case &c : cases) {
    Bytes g = f;
    Bytes hh = header(19, c.next);
    std::copy(hh.begin(), hh.end(), g.begin() + 4);
    EXPECT_EQ(kwo_save::next_record(g, 4, false, &r), c.code) << c.next;
  }
  // The placeholder type of an unfinished record and a cut header are truncation.
  Bytes g = f;
  Bytes hh = header(5, 0);
  std::copy(hh.begin(), hh.end(), g.begin() + 4);
  EXPECT_EQ(kwo_save::next_record(g, 4, false, &r), KWO_M_SR_TRUNC);
  EXPECT_EQ(kwo_save::next_record(Bytes(f.begin(), f.begin() + 12), 4, false, &r), KWO_M_SR_TRUNC);
}

TEST(SaveFileChain, Signatures) {
  EXPECT_EQ(kwo_save::signature_message(0x53520004u), 0);
  EXPECT_EQ(kwo_save::signature_message(0x53520006u), 0);
  EXPECT_EQ(kwo_save::signature_message(0x53520005u), KWO_M_SR_VMSONLYFILE);
  EXPECT_EQ(kwo_save::signature_message(0x03003CD9u), KWO_M_SR_VMSONLYFILE);
  EXPECT_EQ(kwo_save::signature_message(0x53520002u), KWO_M_SR_BADVERSION);
  EXPECT_EQ(kwo_save::signature_message(0x7F454C46u), KWO_M_SR_BADSAVFIL);
}

void write_file(const std::string &path, const Bytes &b) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  std::fclose(f);
}

Bytes slurp(const std::string &path);

// The zlib stream of one record body as the per-record layer of a save
// file's unit writes it (large bodies deflated in pieces over the pool).
Bytes zlib_of(const Bytes &b) {
  char path[] = "/tmp/kwo_sfzlib_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  KWO_FILE_OPEN_PARAMS req{};
  req.unit = KWO_LUN_NONE;
  req.access = KWO_FA_WRITE | KWO_FA_NEW;
  req.flags = KWO_UF_XDR | KWO_UF_SAVRES | KWO_UF_COMPRESS;
  req.get_lun = 1;
  int unit = KWO_FileOpenUnit(path, &req, MSG_RET, nullptr);
  EXPECT_NE(unit, KWO_LUN_NONE);
  KWO_SFILE *s = KWO_FileUnit(unit)->stream;
  EXPECT_EQ(KWO_SFileZRecordBegin(s, 0, 0, MSG_RET, nullptr), 1);
  EXPECT_EQ(kwo_zrec_write(s, b.data(), (KWO_MEMINT)b.size(), MSG_RET, nullptr), (KWO_MEMINT)b.size());
  EXPECT_EQ(KWO_SFileZRecordEnd(s, 0, MSG_RET, nullptr), 1);
  KWO_FileCloseUnit(unit, 2, nullptr, MSG_RET, nullptr);
  Bytes z = slurp(path);
  std::remove(path);
  return z;
}

// A scratch directory removed with what it holds.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char d[] = "/tmp/kwo_savefile_XXXXXX";
    if (mkdtemp(d)) path = d;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const char *name) const { return path + "/" + name; }
};

// Restores the bytes of a save file and indexes them as KWO_SAVEFILE does;
// a compressed file is written out first and read through its unit's layer.
void restore_and_scan(const Bytes &b, bool compressed, const std::string &scratch) {
  if (!compressed) {
    kwo_test::jump_code([&] { kwo_save::restore_bytes(b, "mutant.sav", 0, true, nullptr, nullptr); });
    kwo_test::jump_code([&] { kwo_save::scan_index(b, "mutant.sav"); });
    return;
  }
  write_file(scratch, b);
  kwo_test::jump_code([&] {
    kwo_save::FileBytes fb = kwo_save::read_save_file(scratch, nullptr);
    kwo_save::restore_bytes(fb, "mutant.sav", 0, true, nullptr, nullptr, false, false, false, fb.stream());
  });
  kwo_test::jump_code([&] {
    kwo_save::FileBytes fb = kwo_save::read_save_file(scratch, nullptr);
    kwo_save::scan_index(fb, "mutant.sav", fb.stream());
  });
}

// Reads up to n bytes of an opened body into *back; true when the body's
// stream then ends there, its checksum right.
bool read_body(kwo_save::BodyStream &stream, kwo_save::In &in, size_t n, Bytes *back) {
  try {
    while (back->size() < n) {
      in.need(1);
      size_t k = std::min<size_t>((size_t)(in.end - in.p), n - back->size());
      back->insert(back->end(), in.p, in.p + k);
      in.p += k;
    }
    return stream.finish(in);
  } catch (kwo_save::Bad &) {
    return false;
  }
}

class SaveFileDamage : public kwo_test::TempSession {};

// One compressed record read back through the unit's layer: whole, cut
// short, and a body that would inflate past 1032 times its size.
TEST_F(SaveFileDamage, CompressedBodiesRoundTripAndStayBounded) {
  ScratchDir dir;
  Bytes body(100000, 0);
  for (size_t i = 0; i < body.size(); i++) body[i] = (uint8_t)(i * 7);
  Bytes bomb(50u << 20, 0);
  struct Case {
    Bytes z;
    bool ok;
  } cases[] = {{zlib_of(body), true}, {zlib_of(body), false}, {zlib_of(bomb), false}};
  cases[1].z.resize(cases[1].z.size() / 2);
  cases[2].z.resize(cases[2].z.size() / 4);
  for (const Case &c : cases) {
    Bytes f = hex({0x53, 0x52, 0, 6});
    Bytes h = header(2, 4 + 16 + c.z.size());
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), c.z.begin(), c.z.end());
    write_file(dir / "z.sav", f);
    kwo_save::FileBytes fb = kwo_save::read_save_file(dir / "z.sav", nullptr);
    // The body's bytes up to its size, where its stream must end.
    kwo_save::RawBuffer buf;
    kwo_save::BodyStream stream(buf);
    kwo_save::In in{nullptr, nullptr};
    ASSERT_TRUE(stream.open(fb.stream(), 20, c.z.size(), &in));
    Bytes back;
    bool ok = read_body(stream, in, body.size(), &back);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(back, body);
    }
    // Read on to the end: never past 1032 times the compressed size.
    ASSERT_TRUE(stream.open(fb.stream(), 20, c.z.size(), &in));
    uint64_t total = 0;
    try {
      for (;;) {
        in.need(1);
        total += (uint64_t)(in.end - in.p);
        in.p = in.end;
      }
    } catch (kwo_save::Bad &) {
    }
    EXPECT_LE(total, c.z.size() * 1032 + 64);
  }
}

// Record bodies read in order through the unit's layer go on in its
// read-ahead, as RESTORE and the scan read them: a small body that ends 1 to
// 3 bytes past the end of the layer's 1 MB buffer (its last piece shorter
// than its 4-byte trailer) inflates whole and checks, and so do the bodies
// around it.
TEST_F(SaveFileDamage, CompressedBodiesReadInOrderAcrossTheLayersBuffer) {
  ScratchDir dir;
  std::mt19937 rng(11);
  Bytes small(40);
  for (size_t i = 0; i < small.size(); i++) small[i] = (uint8_t)(i * 13 + 1);
  const Bytes zs = zlib_of(small);
  for (uint64_t past = 1; past <= 3; past++) {
    // The reading starts at the first body (offset 20); its buffer ends 1 MB
    // later. A filler body of incompressible bytes puts the end of the
    // small body after it `past` bytes beyond that.
    const uint64_t want = ((uint64_t)1 << 20) + past - 16 - zs.size();
    Bytes noise(want);
    for (uint8_t &b : noise) b = (uint8_t)rng();
    Bytes filler, fz;
    // The deflated size of a prefix of the noise follows its length: the
    // length is corrected by the difference until it fits.
    int64_t n = (int64_t)want - 64;
    for (int tries = 0; tries < 40 && fz.size() != want; tries++) {
      filler.assign(noise.begin(), noise.begin() + n);
      fz = zlib_of(filler);
      int64_t d = (int64_t)want - (int64_t)fz.size();
      n += d ? d : 1;
      if (n > (int64_t)want) n = (int64_t)want - (tries % 7);
    }
    ASSERT_EQ(fz.size(), want);
    // Another filler after the small bodies: the buffer's next fill reads
    // over all of it.
    std::vector<std::pair<const Bytes *, const Bytes *>> recs = {{&filler, &fz}};
    for (int i = 0; i < 4; i++) recs.push_back({&small, &zs});
    recs.push_back({&filler, &fz});
    recs.push_back({&small, &zs});
    Bytes f = hex({0x53, 0x52, 0, 6});
    std::vector<uint64_t> at;
    for (auto &r : recs) {
      Bytes h = header(2, f.size() + 16 + r.second->size());
      f.insert(f.end(), h.begin(), h.end());
      at.push_back(f.size());
      f.insert(f.end(), r.second->begin(), r.second->end());
    }
    ASSERT_EQ(at[1] + zs.size(), 20 + ((uint64_t)1 << 20) + past);
    write_file(dir / "order.sav", f);
    kwo_save::FileBytes fb = kwo_save::read_save_file(dir / "order.sav", nullptr);
    kwo_save::RawBuffer buf;
    for (size_t k = 0; k < recs.size(); k++) {
      kwo_save::BodyStream stream(buf);
      kwo_save::In in{nullptr, nullptr};
      ASSERT_TRUE(stream.open(fb.stream(), at[k], recs[k].second->size(), &in));
      const Bytes &body = *recs[k].first;
      Bytes back;
      EXPECT_TRUE(read_body(stream, in, body.size(), &back)) << "past " << past << ", record " << k;
      EXPECT_TRUE(back == body) << "past " << past << ", record " << k;
    }
  }
}

// After a type-17 record every header is read in the long form (type,
// 64-bit next offset, two reserved words); no writer here makes it.
TEST_F(SaveFileDamage, LongHeadersAfterType17) {
  Out f;
  f.u32(0x53520004u);
  f.u32(17);
  f.u32(20);
  f.u32(0);
  f.u32(0);
  Out body;
  body.counted(std::string("SF_LONGFORM"));
  body.u32(TYP_LONG);
  body.u32(0);
  body.i32(7);
  body.i32(77);
  uint64_t next = f.buf.size() + 20 + body.buf.size();
  f.u32(2);
  f.u64(next);
  f.u32(0);
  f.u32(0);
  f.buf.insert(f.buf.end(), body.buf.begin(), body.buf.end());
  for (uint32_t w : {6u, 0u, 0u, 0u, 0u}) f.u32(w);
  EXPECT_EQ(kwo_test::jump_text([&] { kwo_save::restore_bytes(f.buf, "long.sav", 0, true, nullptr, nullptr); }), "");
  KWO_VARIABLE *v = KWO_GetVarAddr("SF_LONGFORM");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, TYP_LONG);
  EXPECT_EQ(v->value.l, 77);
}

Bytes slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Random damage (bytes changed, cut short, words set to extremes) to a file
// holding every kind of record this writer makes: every restore ends in a
// success or a message, never a crash or a hang. The plain form and two
// halves of the compressed form's rounds run as tests side by side.
void random_mutations(bool compressed, uint32_t seed, int rounds) {
  char dir[] = "/tmp/kwo_savefile_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + (compressed ? "/c.sav" : "/p.sav");
  const std::string mutant = std::string(dir) + "/m.sav";
  std::string setup =
      "common sfblk, cb1 & cb1 = 3 & i = 5 & s = ['abc', ''] & a = lindgen(2, 3) & d = dcomplex(1, 2) & "
      "p = ptr_new(ptr_new(2.5d)) & t = {sfpt, x: 1, y: [2.0, 3], z: {sfin, q: 'w'}} & u = replicate(t, 2) & "
      "defsysv, '!sftest', 4b";
  ASSERT_EQ(KWO_ExecuteStr(setup.c_str()), 1);
  ASSERT_EQ(KWO_ExecuteStr(("save, /all" + std::string(compressed ? ", /compress" : "") + ", filename='" + file + "'").c_str()), 1);
  std::mt19937 rng(seed);
  Bytes good = slurp(file);
  ASSERT_GT(good.size(), 1200u);
  for (int round = 0; round < rounds; round++) {
    Bytes b = good;
    int kind = (int)(rng() % 4);
    size_t at = 4 + rng() % (b.size() - 4);
    if (kind == 0) {
      b.resize(at);
    } else if (kind == 1) {
      for (int k = 0; k < 3; k++) b[4 + rng() % (b.size() - 4)] ^= (uint8_t)(1u << (rng() % 8));
    } else {
      at &= ~(size_t)3;
      if (at + 4 > b.size()) at = b.size() - 4;
      uint32_t w = kind == 2 ? 0xFFFFFFFFu : (uint32_t)(rng() % 0x10000000u);
      for (int k = 0; k < 4; k++) b[at + (size_t)k] = (uint8_t)(w >> (24 - 8 * k));
    }
    restore_and_scan(b, compressed, mutant);
    KWO_TempPoolReset();
  }
  // No unit was left behind by the damaged files: the good one still opens.
  EXPECT_EQ(kwo_test::jump_code([&] {
              kwo_save::FileBytes fb = kwo_save::read_save_file(file, nullptr);
              kwo_save::restore_bytes(fb, compressed ? "c.sav" : "p.sav", 0, true, nullptr, nullptr, false, false,
                                      false, fb.stream());
            }),
            0);
  std::remove(file.c_str());
  std::remove(mutant.c_str());
  rmdir(dir);
}

TEST_F(SaveFileDamage, RandomMutationsOfPlainFilesEndInAMessageOrASuccess) { random_mutations(false, 20261218, 10000); }
TEST_F(SaveFileDamage, RandomMutationsOfCompressedFilesFirstHalf) { random_mutations(true, 20261219, 5000); }
TEST_F(SaveFileDamage, RandomMutationsOfCompressedFilesSecondHalf) { random_mutations(true, 20261220, 5000); }

}  // namespace

namespace {

using kwo_save::Out;

// A routine record written by hand: procedure SF_RTN with one local X, the
// label count and the instruction words given.
struct RoutineRec {
  int32_t depth = 2, nlocals = 1, loops = 0;
  int32_t labels = 0;
  std::vector<uint32_t> code;
  Bytes body() const {
    Out o;
    o.counted(std::string("SF_RTN"));
    o.i32(0);
    o.i32(nlocals);
    o.i32(0);        // parameters
    o.u32(0);        // flags: a procedure
    o.i32(loops);
    o.i32(depth);
    o.i32(0);        // COMMON blocks
    o.i32(1);        // symbols
    o.i32(1);        // first symbol
    o.counted(std::string("X"));
    o.i32(0);
    o.i32(-1);
    o.i32(0);
    o.i32(labels);
    for (uint32_t w : code) o.u32(w);
    return o.buf;
  }
};

// x = 1 (a LONG constant into cell 0), then the end of the procedure.
std::vector<uint32_t> assign_one() {
  return {15, TYP_LONG, VAR_CONSTANT, 1, 2, 0, 11};
}
std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<uint32_t> kEnd = {60, 56};  // OP_RETURN_END, OP_END

// The message of a restore, its line breaks and indents made single blanks.
std::string restore_routine(const Bytes &b, int version = 12) {
  std::string m = kwo_test::jump_text([&] {
    kwo_save::In in{b.data(), b.data() + b.size()};
    kwo_save::read_routine(in, version, "t.sav", false, 0);
  });
  std::string out;
  for (char c : m) {
    bool blank = c == ' ' || c == '\n';
    if (!(blank && !out.empty() && out.back() == ' ')) out += blank ? ' ' : c;
  }
  return out;
}

class SaveFileRoutines : public kwo_test::TempSession {};

TEST_F(SaveFileRoutines, AGoodRecordIsStoredAndRuns) {
  RoutineRec r;
  // x = 1, then a backward jump over nothing: label 1 on the RETURN_END.
  r.labels = 1;
  r.code = assign_one() + std::vector<uint32_t>{34, 1, 0} + kEnd;
  EXPECT_EQ(restore_routine(r.body()), "");
  EXPECT_EQ(KWO_ExecuteStr("sf_rtn"), 1);
}

// Damaged records: each is refused with a message naming the routine and
// the fault, nothing is stored, and the session goes on.
TEST_F(SaveFileRoutines, DamagedRecordsAreRefused) {
  struct Case {
    const char *what;
    RoutineRec rec;
    const char *message;
  };
  auto rec = [](int32_t labels, std::vector<uint32_t> code, int32_t depth = 2, int32_t nlocals = 1) {
    RoutineRec r;
    r.labels = labels;
    r.code = std::move(code);
    r.depth = depth;
    r.nlocals = nlocals;
    return r;
  };
  const Case cases[] = {
      {"undefined label", rec(1, assign_one() + std::vector<uint32_t>{34, 1} + kEnd), "an undefined label"},
      {"label past the count", rec(1, assign_one() + std::vector<uint32_t>{34, 2, 0} + kEnd), "an undefined label"},
      {"constant reference into another instruction",
       rec(1, std::vector<uint32_t>{15, TYP_LONG, VAR_CONSTANT, 1, 0, 2, 0, 11, 62, 1, 47} + kEnd),
       "a constant reference to another instruction"},
      {"loop end jumping into a plain instruction",
       rec(1, std::vector<uint32_t>{0} + assign_one() + std::vector<uint32_t>{40, 1} + kEnd),
       "a loop whose ends do not match"},
      {"cell index past the locals", rec(0, std::vector<uint32_t>{15, TYP_LONG, VAR_CONSTANT, 1, 2, 5, 11} + kEnd),
       "a cell index past the locals"},
      {"stack deeper than the record says", rec(0, assign_one() + kEnd, 1),
       "code deeper on the operand stack than the record says"},
      {"unknown opcode", rec(0, std::vector<uint32_t>{200} + kEnd), "an unknown opcode"},
      {"operands popped that were never pushed", rec(0, std::vector<uint32_t>{47, 47, 47} + kEnd, 1),
       "code that takes more from the operand stack than it put there"},
      {"an operator short of an operand", rec(0, std::vector<uint32_t>{15, TYP_LONG, VAR_CONSTANT, 1, 16, 0, 47} + kEnd),
       "code that takes more from the operand stack than it put there"},
      {"a loop that pushes on every turn",
       rec(1, std::vector<uint32_t>{0, 15, TYP_LONG, VAR_CONSTANT, 1, 34, 1} + kEnd, 3),
       "code deeper on the operand stack than the record says"},
      {"padding instruction", rec(0, std::vector<uint32_t>{68} + kEnd), "an unknown opcode"},
      {"locals beyond the symbols", rec(0, assign_one() + kEnd, 2, 9), "a header out of range"},
      {"keyword name without its end",
       rec(0, std::vector<uint32_t>{45, 4, 0, 1, 4, 0x5052494E, 0, 'A', 'B', 'C'} + kEnd),
       "a keyword name without its end"},
      {"keyword tail not a permutation",
       rec(0, std::vector<uint32_t>{15, TYP_LONG, VAR_CONSTANT, 1, 45, 4, 0, 1, 4, 0x5052494E, 3, 'A', 0, 0} + kEnd),
       "a keyword tail that is not a permutation"},
      {"code without its end", rec(0, assign_one()), "a record shorter than its contents"},
      {"subscript mask out of range", rec(0, std::vector<uint32_t>{9, 1, 2, 0x7FFFFFFF} + kEnd),
       "a subscript mask out of range"},
  };
  for (const Case &c : cases) {
    std::string got = restore_routine(c.rec.body());
    EXPECT_NE(got.find("SF_RTN"), std::string::npos) << c.what << ": " << got;
    EXPECT_NE(got.find(c.message), std::string::npos) << c.what << ": " << got;
  }
  EXPECT_EQ(KWO_ExecuteStr("sf_ok = 1"), 1);
  // A routine from a file of format version 5 is refused by name.
  EXPECT_NE(restore_routine(rec(0, assign_one() + kEnd).body(), 5).find("old version not restored: SF_RTN"),
            std::string::npos);
}

// A file whose version record says 5 holds routine records of an older
// code: each is refused by name, and the data records after it restore.
TEST_F(SaveFileRoutines, OldVersionRoutinesAreRefusedByName) {
  RoutineRec rr;
  rr.code = assign_one() + kEnd;
  Out f;
  f.u32(0x53520004u);
  auto record = [&](uint32_t type, const Bytes &bytes) {
    uint64_t next = f.buf.size() + 16 + bytes.size();
    for (uint32_t w : {type, (uint32_t)next, 0u, 0u}) f.u32(w);
    f.buf.insert(f.buf.end(), bytes.begin(), bytes.end());
  };
  Out ver;
  ver.i32(5);
  for (const char *t : {"x86_64", "linux", "old"}) ver.counted(std::string(t));
  record(14, ver.buf);
  record(12, rr.body());
  Out var;
  var.counted(std::string("SF_AFTER_OLD"));
  for (uint32_t w : {(uint32_t)TYP_LONG, 0u, 7u, 5u}) var.u32(w);
  record(2, var.buf);
  for (uint32_t w : {6u, 0u, 0u, 0u}) f.u32(w);
  std::string got = kwo_test::jump_text([&] { kwo_save::restore_bytes(f.buf, "old.sav", 0, true, nullptr, nullptr); });
  EXPECT_NE(got.find("old version not restored: SF_RTN"), std::string::npos) << got;
  KWO_VARIABLE *v = KWO_GetVarAddr("SF_AFTER_OLD");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->value.l, 5);
}

// Random damage to a whole file holding a routine record (plain and
// compressed): every restore ends in a success or a message.
TEST_F(SaveFileRoutines, RandomMutationsOfRoutineFiles) {
  RoutineRec good;
  good.labels = 1;
  good.code = assign_one() + std::vector<uint32_t>{34, 1, 0} + kEnd;
  std::mt19937 rng(1218);
  for (bool compressed : {false, true}) {
    Out f;
    f.u32(compressed ? 0x53520006u : 0x53520004u);
    auto record = [&](uint32_t type, const Bytes &bytes) {
      uint64_t next = f.buf.size() + 16 + bytes.size();
      f.u32(type);
      f.u32((uint32_t)next);
      f.u32(0);
      f.u32(0);
      f.buf.insert(f.buf.end(), bytes.begin(), bytes.end());
    };
    auto plain_or_z = [&](const Bytes &b) { return compressed ? zlib_of(b) : b; };
    Out ts;
    for (int i = 0; i < 256; i++) ts.u32(0);
    ts.counted(std::string("Fri Dec 18 05:00:00 2026"));
    ts.counted(std::string("<unknown>"));
    ts.counted(std::string("<unknown>"));
    record(10, plain_or_z(ts.buf));
    Out ver;
    ver.i32(12);
    ver.counted(std::string("x86_64"));
    ver.counted(std::string("linux"));
    ver.counted(std::string("test"));
    record(14, plain_or_z(ver.buf));
    // The record as the writer stores it: deflated in a compressed file,
    // then through the keyed transform.
    Bytes rr = plain_or_z(good.body());
    kwo_save::routine_transform(kwo_save::routine_key("Fri Dec 18 05:00:00 2026", "<unknown>", "<unknown>"), rr.data(),
                                rr.size());
    record(12, rr);
    for (uint32_t w : {6u, 0u, 0u, 0u}) f.u32(w);
    ScratchDir dir;
    write_file(dir / "r.sav", f.buf);
    EXPECT_EQ(kwo_test::jump_text([&] {
                kwo_save::FileBytes fb = kwo_save::read_save_file(dir / "r.sav", nullptr);
                kwo_save::restore_bytes(fb, "r.sav", 0, true, nullptr, nullptr, false, false, false, fb.stream());
              }),
              "");
    for (int round = 0; round < 10000; round++) {
      Bytes b = f.buf;
      size_t at = 4 + rng() % (b.size() - 4);
      if (round % 3 == 0) {
        b.resize(at);
      } else {
        for (int k = 0; k < 2; k++) b[4 + rng() % (b.size() - 4)] ^= (uint8_t)(1u << (rng() % 8));
      }
      restore_and_scan(b, compressed, dir / "m.sav");
      KWO_TempPoolReset();
    }
  }
}

}  // namespace

namespace {

// Single items restored through KWO_SAVEFILE from damaged files (the file
// rewritten on disk each round, plain and compressed): every INIT and
// RESTORE ends in a message or a success.
class SaveFileItems : public kwo_test::TempSession {};

TEST_F(SaveFileItems, RandomMutationsEndInAMessageOrASuccess) {
  char dir[] = "/tmp/kwo_sfitems_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string good_plain = std::string(dir) + "/p.sav", good_comp = std::string(dir) + "/c.sav",
              file = std::string(dir) + "/m.sav";
  std::string setup =
      "sfi_t = {sfipt, x: 1, y: [2.0, 3], z: {sfiin, q: 'w'}} & sfi_u = replicate(sfi_t, 2) & "
      "sfi_p = ptr_new(list(ptr_new(5), {sfipt, x: 2, y: [0.0, 1], z: {sfiin, q: ''}}, 'x')) & sfi_s = 'text'";
  ASSERT_EQ(KWO_ExecuteStr(setup.c_str()), 1);
  ASSERT_EQ(KWO_ExecuteStr(("save, sfi_t, sfi_u, sfi_p, sfi_s, filename='" + good_plain + "'").c_str()), 1);
  ASSERT_EQ(KWO_ExecuteStr(("save, sfi_t, sfi_u, sfi_p, sfi_s, /compress, filename='" + good_comp + "'").c_str()), 1);
  std::mt19937 rng(6122);
  for (const std::string &src : {good_plain, good_comp}) {
    Bytes good = slurp(src);
    for (int round = 0; round < 300; round++) {
      Bytes b = good;
      if (round % 4 == 0) b.resize(4 + rng() % (b.size() - 4));
      else
        for (int k = 0; k < 2; k++) b[4 + rng() % (b.size() - 4)] ^= (uint8_t)(1u << (rng() % 8));
      {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
      }
      KWO_ExecuteStr(("sfi_o = obj_new('kwo_savefile', '" + file + "')").c_str());
      KWO_ExecuteStr("if obj_valid(sfi_o) then sfi_o->restore, sfi_o->names()");
      KWO_ExecuteStr(
          "if obj_valid(sfi_o) then begin & sfi_ids = sfi_o->names(/pointer_heapvar) & "
          "if sfi_ids[0] ne 0 then sfi_o->restore, sfi_ids, /pointer_heapvar & endif");
      KWO_ExecuteStr("if obj_valid(sfi_o) then obj_destroy, sfi_o");
      KWO_ExecuteStr("sfi_o = 0");
      KWO_TempPoolReset();
    }
  }
  std::remove(good_plain.c_str());
  std::remove(good_comp.c_str());
  std::remove(file.c_str());
  rmdir(dir);
}

}  // namespace
