// The stream layer through its C interface: open checks, buffering and
// read-ahead, seek and tell, line reads, truncation, pipes to child
// processes, loopback sockets, input polling, stream printf and escapes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kwo_test_env.h"

// Passed to posix_spawn by spawn_on, so that children run with this process's environment.
extern char **environ;

namespace {

// Access bits, combined with | at the opens; NEW and APP go together with W, as in W | NEW and W |
// APP.
constexpr int R = KWO_FA_READ, W = KWO_FA_WRITE, NEW = KWO_FA_NEW, APP = KWO_FA_APPEND;
// The message action given to the stream calls here. The tests read a failure from the return
// value and the KWO_MSG_ERRSTATE.
constexpr int Q = MSG_SUPPRESS;
// The open helper gives this number to each stream it opens, even to two open at once as in
// PollInput, so nothing here may rely on it to tell streams apart.
constexpr int kUnit = 7;

// The tests share one scratch directory for the whole suite, and files stay in it from test to
// test. Each test therefore needs file names of its own, and "missing_rw" must not be created by
// any of them.
class Streams : public kwo_test::Session {
 protected:
  static std::string dir;
  // This hides the static function of the same name in the base class, so the base set-up has to
  // be called by name, and it runs before the directory is made.
  static void SetUpTestSuite() {
    Session::SetUpTestSuite();
    const char *t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kwo_streams_XXXXXX";
    // mkdtemp overwrites the six X's in place and needs a writable, terminated buffer. The
    // iterator range leaves out the string's NUL, hence the push_back.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
  }
  // The quotes keep a temporary path with blanks in it a single argument of rm.
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir + "'").c_str()); }

  static std::string path(const char *name) { return dir + "/" + name; }
  // Replaces what the file held. The ofstream is closed when the function returns, so the text is
  // in the file before a stream is opened on it.
  static void put_file(const std::string &p, const std::string &text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
  }
  // Reads through a descriptor of its own, so bytes still held in a stream's buffer don't show;
  // the tests close the stream first.
  static std::string get_file(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Asks the file system by name, so it counts only what has been written down. The gap between
  // this and KWO_SFileTell is what the stream still buffers. A failed stat gives -1, which can't
  // be taken for an empty file.
  static long long disk_size(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }
  // Without an err the state goes to a local and is dropped, leaving the null return as the only
  // sign of failure. A bufsize of -1 gives a one-byte buffer and no write buffering, as
  // WriteBuffering checks.
  static KWO_SFILE *open(const std::string &p, int access, int flags = 0, KWO_MEMINT bufsize = 0,
                         KWO_MSG_ERRSTATE *err = nullptr, KWO_SFILE_PARAMS *params = nullptr) {
    KWO_MSG_ERRSTATE local{};
    return KWO_SFileOpen(kUnit, p.c_str(), access, flags, bufsize, 0, params, Q, err ? err : &local);
  }
  // Inside the fixture this name hides the POSIX close, so tests that hold raw descriptors must
  // write ::close. For a pipe, *status receives the exit status of the attached child.
  static void close(KWO_SFILE *s, int *status = nullptr) {
    KWO_MSG_ERRSTATE err{};
    EXPECT_EQ(KWO_SFileClose(s, 0, status, Q, &err), 1);
    EXPECT_EQ(err.global_code, 0) << err.msg;
  }
  // The result is cut to the count actually read, and a negative count gives an empty string. A
  // short read thus shows up as a shorter string in the caller's comparison, while the error state
  // is ignored.
  static std::string read_n(KWO_SFILE *s, KWO_MEMINT n) {
    std::string out(static_cast<size_t>(n), '\0');
    KWO_MSG_ERRSTATE err{};
    KWO_MEMINT got = KWO_SFileRead(out.data(), 1, n, s, Q, &err);
    out.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return out;
  }
  // A full count means only that the stream took the bytes; they may still sit in its buffer until
  // a flush, a close or a full buffer.
  static void write_s(KWO_SFILE *s, const std::string &text) {
    KWO_MSG_ERRSTATE err{};
    EXPECT_EQ(KWO_SFileWrite(text.data(), 1, static_cast<KWO_MEMINT>(text.size()), s, Q, &err),
              static_cast<KWO_MEMINT>(text.size()));
    EXPECT_EQ(err.global_code, 0) << err.msg;
  }
  // Bytes fetched from below but not yet handed to the caller. The value is meaningful after
  // reads; for pending writes the tests look at dirty and disk_size instead.
  static KWO_MEMINT buffered(KWO_SFILE *s) { return s->fill_end - s->cur; }
};
std::string Streams::dir;

// ---- open checks ----

TEST_F(Streams, OpenRefusals) {
  // The file has to exist, so that a refusal comes from the mix of access and flags and not from a
  // missing file. Its content then shows whether a refused open touched it.
  put_file(path("plain"), "abc");
  struct Case {
    int access, flags, code;
  } cases[] = {
      {R | W, KWO_UF_XDR, KWO_M_XDR_CNTRANDW},
      {R | W | APP, KWO_UF_XDR, KWO_M_XDR_CNTRANDW},
      {R | W, KWO_UF_COMPRESS, KWO_M_FILE_CMP_CNTRANDW},
      {R, KWO_UF_MORE | KWO_UF_XDR, KWO_M_KEYWORD_CONFLICT},
      {R, KWO_UF_MORE | KWO_UF_F77, KWO_M_KEYWORD_CONFLICT},
      {R, KWO_UF_F77 | KWO_UF_COMPRESS, KWO_M_KEYWORD_CONFLICT},
      {R | W, KWO_UF_STDIO | KWO_UF_PIPE, KWO_M_FILE_CNTSTDIO},
      {R | W, KWO_UF_STDIO | KWO_UF_SOCKET, KWO_M_FILE_CNTSTDIO},
      {R | W | APP, KWO_UF_PIPE, KWO_M_FILE_CNTAPNDTYPE},
      {W | APP, KWO_UF_SAVRES, KWO_M_FILE_CNTAPNDTYPE},
  };
  for (const Case &c : cases) {
    // A fresh state for each case keeps the code of the case before from passing as this one's.
    KWO_MSG_ERRSTATE err{};
    EXPECT_EQ(open(path("plain"), c.access, c.flags, 0, &err), nullptr) << c.access << " " << c.flags;
    EXPECT_EQ(err.code, c.code) << c.access << " " << c.flags << ": " << err.msg;
  }
  // the refused append left the file alone
  EXPECT_EQ(get_file(path("plain")), "abc");
}

TEST_F(Streams, MissingFileAndStdioCreate) {
  KWO_MSG_ERRSTATE err{};
  EXPECT_EQ(open(path("missing_rw"), R | W, 0, 0, &err), nullptr);
  EXPECT_EQ(err.code, KWO_M_CNTOPNFIL);
  EXPECT_EQ(err.sys_code, ENOENT);
  EXPECT_EQ(open(dir, R, 0, 0, &err), nullptr);  // a directory is not a file
  EXPECT_EQ(err.code, KWO_M_CNTOPNFIL);
  // a read-write stdio open of a missing file creates it
  KWO_SFILE *s = open(path("stdio_rw"), R | W, KWO_UF_STDIO);
  ASSERT_NE(s, nullptr);
  write_s(s, "hello");
  // No flush stands between the write and this seek: reading "ell" from offset 1 shows that
  // pending output survives a change of position.
  EXPECT_EQ(KWO_SFileSeek(s, 1, 0, Q, nullptr), 1);
  EXPECT_EQ(read_n(s, 3), "ell");
  KWO_ULONG64 a = 0, b = 0;
  // The second argument picks the kind of handle. Here 0 and 1 are answered and 2 is refused; a
  // pipe answers 2 (PipeWithoutChild), and a socket answers 3 but refuses 0 (SocketClient).
  EXPECT_EQ(KWO_SFileGetHandle(s, 0, &a, &b), 1);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(KWO_SFileGetHandle(s, 1, &a, &b), 1);
  EXPECT_EQ(a, static_cast<KWO_ULONG64>(fileno(reinterpret_cast<FILE *>(s->handle))));
  EXPECT_EQ(KWO_SFileGetHandle(s, 2, &a, &b), 0);
  close(s);
  EXPECT_EQ(get_file(path("stdio_rw")), "hello");
  // reading then writing and back on one FILE
  s = open(path("stdio_rw"), R | W, KWO_UF_STDIO);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_n(s, 5), "hello");
  // ISO C wants a flush or a positioning call between input and output on one FILE. The test makes
  // neither, so the switch is left to the stream layer. Five bytes were read, so "!" lands at
  // offset 5.
  write_s(s, "!");
  EXPECT_EQ(KWO_SFileFlush(s, Q, nullptr), 1);
  EXPECT_EQ(KWO_SFileSeek(s, 4, 0, Q, nullptr), 4);
  EXPECT_EQ(read_n(s, 2), "o!");
  close(s);
  EXPECT_EQ(get_file(path("stdio_rw")), "hello!");
}

TEST_F(Streams, XdrAndCompressDropRead) {
  // OpenRefusals shows that R | W with XDR or compression is refused on an existing file; with NEW
  // the same pair is accepted, and KWO_SFileGetAccess still reports all three bits.
  KWO_SFILE *s = open(path("xdr_new"), R | W | NEW, KWO_UF_XDR);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->xdr, nullptr);
  EXPECT_EQ(KWO_SFileGetAccess(s), R | W | NEW);
  close(s);
  s = open(path("gz_new"), R | W | NEW, KWO_UF_COMPRESS);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->zstate, nullptr);
  write_s(s, "compressed text\n");
  KWO_MSG_ERRSTATE err{};
  // Whence 2 counts from the end, which this compressed stream refuses with -1. The negative
  // position in ReadAheadSeekTell returns 0 instead, so a caller can't test for one failure value.
  EXPECT_EQ(KWO_SFileSeek(s, 0, 2, Q, &err), -1);
  EXPECT_EQ(err.code, KWO_M_FILE_CMP_NOENDSEEK);
  // The close must come before the file is opened for reading, since compressed output may be held
  // back until the stream is finished.
  close(s);
  s = open(path("gz_new"), R, KWO_UF_COMPRESS);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_n(s, 16), "compressed text\n");
  close(s);
}

// ---- buffering ----

TEST_F(Streams, ReadAheadSeekTell) {
  put_file(path("digits"), "0123456789");
  // With a buffer of 4 the first fill takes "0123". Reading 3 bytes leaves 1 buffered, and the
  // tell gives the logical position 3, not the descriptor's offset 4.
  KWO_SFILE *s = open(path("digits"), R, 0, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_n(s, 3), "012");
  EXPECT_EQ(buffered(s), 1);
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 3);
  // inside the window only the cursor moves
  UCHAR *before = s->fill_end;
  EXPECT_EQ(KWO_SFileSeek(s, 4, 0, Q, nullptr), 4);
  EXPECT_EQ(s->fill_end, before);
  EXPECT_EQ(buffered(s), 0);
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 4);
  EXPECT_EQ(read_n(s, 2), "45");
  // Whence 1 counts from the logical position, not from where read-ahead left the descriptor:
  // after "45" that is 6, and 6 - 4 = 2.
  EXPECT_EQ(KWO_SFileSeek(s, -4, 1, Q, nullptr), 2);  // behind the window: goes down
  EXPECT_EQ(read_n(s, 1), "2");
  EXPECT_EQ(KWO_SFileSeek(s, 1, 1, Q, nullptr), 4);
  EXPECT_EQ(read_n(s, 1), "4");
  // a read-only stream keeps its read-ahead on flush
  KWO_MEMINT kept = buffered(s);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(KWO_SFileFlush(s, Q, nullptr), 1);
  EXPECT_EQ(buffered(s), kept);
  EXPECT_EQ(read_n(s, 5), "56789");
  // The last read took exactly the remaining 5 bytes and did not run short, yet the end is already
  // reported.
  EXPECT_EQ(KWO_SFileEOF(s, Q, nullptr), 1);
  KWO_MSG_ERRSTATE err{};
  // The failure value 0 is also a valid position, so only the error code tells a refused seek from
  // a seek to the start.
  EXPECT_EQ(KWO_SFileSeek(s, -1, 0, Q, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_NEGPOINT);
  EXPECT_NE(std::string(err.msg).find("Position: -1,"), std::string::npos) << err.msg;
  // reading past the end reports the end of the file
  err = {};
  EXPECT_EQ(KWO_SFileSeek(s, 8, 0, Q, nullptr), 8);
  char buf[4];
  // A read across the end does both: it returns the 2 bytes that were there ("89") and sets the
  // end-of-file code. A caller that looks only at the code would lose them.
  EXPECT_EQ(KWO_SFileRead(buf, 1, 4, s, Q, &err), 2);
  EXPECT_EQ(err.code, KWO_M_FILE_EOF);
  close(s);
}

TEST_F(Streams, EarlierMessageDoesNotCount) {
  put_file(path("stale"), "0123456789");
  KWO_SFILE *s = open(path("stale"), R, 0, 4);
  ASSERT_NE(s, nullptr);
  // Leaves an error in the session's message state before the read. The read below wants 6 bytes
  // through a 4-byte buffer and passes no state of its own; if it judged its steps by that older
  // error, it would stop short.
  KWO_Message(KWO_M_INTERR, Q, "earlier");
  char buf[6];
  EXPECT_EQ(KWO_SFileRead(buf, 1, 6, s, Q, nullptr), 6);
  EXPECT_EQ(std::string(buf, 6), "012345");
  close(s);
}

TEST_F(Streams, WritableGivesReadAheadBack) {
  put_file(path("rw"), "abcdefgh");
  KWO_SFILE *s = open(path("rw"), R | W, 0, 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_n(s, 2), "ab");
  EXPECT_EQ(buffered(s), 6);
  // Reading 2 bytes pulled all 8 into the buffer. On a writable stream the flush drops the 6
  // unread ones and moves the descriptor back to 2, which the lseek below checks directly.
  EXPECT_EQ(KWO_SFileFlush(s, Q, nullptr), 1);
  EXPECT_EQ(buffered(s), 0);
  EXPECT_EQ(lseek(static_cast<int>(s->handle), 0, SEEK_CUR), 2);
  // a write after a read lands at the logical position
  EXPECT_EQ(read_n(s, 1), "c");
  // Three bytes have been read, so the two new ones must replace offsets 3 and 4 ("de") and leave
  // the position at 5, whatever the read-ahead had fetched.
  write_s(s, "XY");
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 5);
  close(s);
  EXPECT_EQ(get_file(path("rw")), "abcXYfgh");
}

TEST_F(Streams, WriteBuffering) {
  std::string p = path("wbuf");
  // A buffer of 8 makes each step countable: "abc" stays in memory with the file at 0 bytes, while
  // the tell already includes it.
  KWO_SFILE *s = open(p, W | NEW, 0, 8);
  ASSERT_NE(s, nullptr);
  write_s(s, "abc");
  EXPECT_EQ(disk_size(p), 0);
  EXPECT_TRUE(s->dirty);
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 3);
  EXPECT_EQ(KWO_SFileFlush(s, Q, nullptr), 1);
  EXPECT_EQ(disk_size(p), 3);
  write_s(s, std::string(20, 'z'));  // as large as the buffer: goes straight down
  EXPECT_EQ(disk_size(p), 23);
  EXPECT_FALSE(s->dirty);
  write_s(s, std::string(5, 'y'));
  EXPECT_EQ(disk_size(p), 23);
  // Five bytes are waiting, so 3 of the 10 fill the buffer and 8 go down: 23 + 8 = 31. The other 7
  // stay buffered, hence a tell of 31 + 7 = 38.
  write_s(s, std::string(10, 'w'));  // fills the buffer once, the rest stays buffered
  EXPECT_EQ(disk_size(p), 31);
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 38);
  close(s);
  EXPECT_EQ(disk_size(p), 38);

  // -1: every write goes straight down, line reads still work
  s = open(p, R | W, 0, -1);
  ASSERT_NE(s, nullptr);
  // One byte remains even with buffering off, because line reads need a buffer;
  // LineReadLimitsAndEof shows them refused where there is none.
  EXPECT_EQ(s->bufsize, 1);
  EXPECT_FALSE(s->write_buffering);
  EXPECT_EQ(KWO_SFileSeek(s, 0, 2, Q, nullptr), 38);
  write_s(s, "\nend\n");
  EXPECT_EQ(disk_size(p), 43);
  // Offset 38 holds the line feed written just before "end", so 39 is the start of that line.
  EXPECT_EQ(KWO_SFileSeek(s, 39, 0, Q, nullptr), 39);
  char line[16];
  EXPECT_STREQ(KWO_SFileGets(line, sizeof line, s), "end");
  EXPECT_EQ(KWO_SFileGets(line, sizeof line, s), nullptr);
  close(s);

  // append writes at the end
  s = open(p, W | APP, 0, 0);
  ASSERT_NE(s, nullptr);
  write_s(s, "+");
  close(s);
  EXPECT_EQ(disk_size(p), 44);
  // The file starts with "abc" and 20 z's, 23 bytes in all, so offset 18 leaves the last five z's
  // in front of the later writes.
  EXPECT_EQ(get_file(p).substr(18), std::string(5, 'z') + std::string(5, 'y') + std::string(10, 'w') + "\nend\n+");
}

TEST_F(Streams, Truncate) {
  std::string p = path("trunc");
  put_file(p, "0123456789");
  KWO_SFILE *s = open(p, R | W, 0, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_n(s, 2), "01");
  write_s(s, "ab");
  // The cut is made at the logical position, 2 read + 2 written = 4. The unflushed "ab" must reach
  // the file and the read-ahead "23" must not count, or the result would not be "01ab".
  EXPECT_EQ(KWO_SFileTruncate(s, Q, nullptr), 1);
  KWO_SFILE_STAT st{};
  EXPECT_EQ(KWO_SFileStat(s, &st, Q, nullptr), 1);
  EXPECT_EQ(st.size, 4);
  // This is not the size given at the open, which was 4.
  EXPECT_EQ(st.bufsize, 8192);
  EXPECT_GT(st.mtime, 0);
  close(s);
  EXPECT_EQ(get_file(p), "01ab");

  KWO_MSG_ERRSTATE err{};
  // The open alone starts no process: the text only names the stream, and a child is spawned and
  // attached separately, as in PipeChildExitStatus.
  s = open("cmd", R | W, KWO_UF_PIPE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KWO_SFileTruncate(s, Q, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_TRUNCATE_BADTYPE);
  close(s);
  // Called directly because the open helper always passes kUnit, and standard input is opened here
  // as unit 0.
  s = KWO_SFileOpen(0, "<stdin>", R, 0, 0, 0, nullptr, Q, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(KWO_SFileGetFlags(s) & KWO_UF_GUI);
  EXPECT_EQ(KWO_SFileTruncate(s, Q, &err), 0);
  EXPECT_EQ(err.code, KWO_M_FILE_TRUNCATE_BADTYPE);
  EXPECT_EQ(KWO_SFileEOF(s, Q, nullptr), 0);
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 0);
  close(s);
}

// ---- line reads ----

TEST_F(Streams, LineEnds) {
  std::string p = path("lines");
  put_file(p, "a\r\nb\nc\rd\r\r\nlonger line\ne");
  // CR LF, a lone LF and a lone CR each end one line. In "d\r\r\n" the first CR ends "d" and the
  // CR LF after it ends an empty line, which is where the "" comes from.
  const std::vector<std::string> want = {"a", "b", "c", "d", "", "longer line", "e"};
  // Tiny buffers split a CR LF across two fills: with 2 bytes the first fill is "a" and CR, and
  // the LF only comes with the next. It must not turn into an extra empty line.
  for (KWO_MEMINT bs : {KWO_MEMINT(-1), KWO_MEMINT(2), KWO_MEMINT(0)}) {
    for (bool grow : {false, true}) {
      KWO_SFILE *s = open(p, R, 0, bs);
      ASSERT_NE(s, nullptr);
      KWO_IOBUF g{};
      char fixed[64];
      for (const std::string &w : want) {
        // With a KWO_IOBUF the line goes to g.start instead of the fixed array. The same g serves
        // all lines of a pass, so its storage is reused and released once at the end.
        KWO_MEMINT n = KWO_SFileReadLine(fixed, sizeof fixed, grow ? &g : nullptr, 0, s, Q, nullptr);
        ASSERT_EQ(n, static_cast<KWO_MEMINT>(w.size())) << "bufsize " << bs << " grow " << grow;
        EXPECT_EQ(std::string(grow ? g.start : fixed), w);
        if (grow) {
          EXPECT_EQ(g.len, n);
        }
      }
      KWO_MSG_ERRSTATE err{};
      // At the end the result is -1, since 0 is the length of an empty line.
      EXPECT_EQ(KWO_SFileReadLine(fixed, sizeof fixed, grow ? &g : nullptr, 1, s, Q, &err), -1);
      EXPECT_EQ(err.code, KWO_M_FILE_EOF);
      if (g.start) KWO_MemFree(g.start);
      close(s);
    }
  }
}

TEST_F(Streams, LineReadLimitsAndEof) {
  std::string p = path("long");
  put_file(p, "abcdef\nlast");
  KWO_SFILE *s = open(p, R);
  ASSERT_NE(s, nullptr);
  char small[3];
  // Three bytes hold 2 characters and the NUL, so "abcdef" comes in three pieces. The line feed is
  // still unread after "ef" and yields one more, empty, piece.
  for (const char *w : {"ab", "cd", "ef", ""}) {
    EXPECT_EQ(KWO_SFileReadLine(small, sizeof small, nullptr, 0, s, Q, nullptr),
              static_cast<KWO_MEMINT>(std::strlen(w)));
    EXPECT_STREQ(small, w);
  }
  // the last line without its end is returned, with the end reported when asked
  char line[16];
  KWO_MSG_ERRSTATE err{};
  EXPECT_EQ(KWO_SFileReadLine(line, sizeof line, nullptr, 1, s, Q, &err), 4);
  EXPECT_STREQ(line, "last");
  EXPECT_EQ(err.code, KWO_M_FILE_EOF);
  close(s);

  s = open(p, R, KWO_UF_RAWIO);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->buf_start, nullptr);
  // RAWIO leaves the stream without a buffer, so a line read has nowhere to keep the bytes it
  // looks ahead at, and it fails with a code of its own.
  EXPECT_EQ(KWO_SFileReadLine(line, sizeof line, nullptr, 0, s, Q, &err), -1);
  EXPECT_EQ(err.code, KWO_M_FILE_NOFMTBUF);
  EXPECT_EQ(KWO_SFileEOF(s, Q, nullptr), 0);
  close(s);
}

// ---- pipes ----

pid_t spawn_on(int fd, std::vector<const char *> argv) {
  // The one descriptor becomes both standard input and output of the child, since the pipe's child
  // end works in both directions. Standard error stays the parent's. argv[0] must be a path, as
  // posix_spawn does not search PATH.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd, 0);
  posix_spawn_file_actions_adddup2(&fa, fd, 1);
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char *const *>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns an error number rather than -1, so any nonzero result is turned into -1
  // for the callers' check that the pid is positive.
  return rc == 0 ? pid : -1;
}

TEST_F(Streams, PipeWithoutChild) {
  KWO_SFILE *s = open("echo hi", R, KWO_UF_PIPE);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "<echo hi>");
  EXPECT_EQ(KWO_SFileGetAccess(s), R | W);
  EXPECT_EQ(s->refill, 1);
  int end = -1;
  // The test plays the child itself, reading and writing the child's end directly, so that the
  // order of bytes on both sides is fixed.
  ASSERT_EQ(KWO_SFilePipeChildGetHandle(s, &end), 1);
  ASSERT_GE(end, 0);
  ASSERT_EQ(write(end, "one\rtwo\n", 8), 8);
  char line[16];
  EXPECT_STREQ(KWO_SFileGets(line, sizeof line, s), "one");
  EXPECT_EQ(buffered(s), 1);  // the byte after the lone CR is kept
  write_s(s, "ping\n");         // with read-ahead held the write goes straight down
  char got[8] = {};
  ASSERT_EQ(read(end, got, 5), 5);
  EXPECT_STREQ(got, "ping\n");
  EXPECT_EQ(KWO_SFileFlush(s, Q, nullptr), 1);
  EXPECT_EQ(buffered(s), 1);  // pipe read-ahead survives a flush
  // Starts with the "t" that was held back when the lone CR ended "one"; had the write or the
  // flush dropped it, this would read "wo".
  EXPECT_STREQ(KWO_SFileGets(line, sizeof line, s), "two");
  EXPECT_EQ(KWO_SFileTell(s, Q, nullptr), 0);
  KWO_ULONG64 a = 0, b = 0;
  EXPECT_EQ(KWO_SFileGetHandle(s, 2, &a, &b), 1);
  EXPECT_EQ(a, s->handle);
  close(s);
}

TEST_F(Streams, PipeChildExitStatus) {
  struct Case {
    std::vector<const char *> argv;
    const char *output;
    int status;
  } cases[] = {
      {{"/bin/sh", "-c", "printf abc; exit 3"}, "abc", 3},
      {{"/bin/sh", "-c", "exit 0"}, "", 0},
  };
  for (const Case &c : cases) {
    KWO_SFILE *s = open("child", R | W, KWO_UF_PIPE);
    ASSERT_NE(s, nullptr);
    int end = -1;
    ASSERT_EQ(KWO_SFilePipeChildGetHandle(s, &end), 1);
    KWO_SFILE_CHILD child{};
    child.pid = spawn_on(end, c.argv);
    ASSERT_GT(child.pid, 0);
    KWO_SFilePipeAttachChild(s, &child);
    // The parent must give up its copy of the child's end. End of input arrives only when the last
    // copy is closed, so a copy kept here would leave the read loop below waiting after the child
    // had gone.
    EXPECT_EQ(s->child_end, -1);
    // everything the child wrote, then the end of the input (not a read error)
    std::string out;
    KWO_MSG_ERRSTATE err{};
    char ch;
    while (KWO_SFileRead(&ch, 1, 1, s, Q, &err) == 1) out += ch;
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(err.code, KWO_M_FILE_EOF) << err.msg;
    while (s->ops->child_running(s)) usleep(1000);
    // The loop before this lets the child finish by itself. Closing while it still ran would kill
    // it, as the sleeper below shows, and the status would not be 3.
    int status = -1;
    close(s, &status);
    EXPECT_EQ(status, c.status);
  }
  // a child still running is ended by the close
  KWO_SFILE *s = open("sleeper", R | W, KWO_UF_PIPE);
  ASSERT_NE(s, nullptr);
  int end = -1;
  ASSERT_EQ(KWO_SFilePipeChildGetHandle(s, &end), 1);
  KWO_SFILE_CHILD child{};
  child.pid = spawn_on(end, {"/bin/sleep", "100"});
  ASSERT_GT(child.pid, 0);
  KWO_SFilePipeAttachChild(s, &child);
  EXPECT_EQ(s->ops->child_running(s), 1);
  int status = -1;
  close(s, &status);
  // A child ended by a signal is reported as the shell does it: 128 plus the signal number, 128 +
  // 9 = 137.
  EXPECT_EQ(status, 128 + SIGKILL);
  // Signal 0 only tests whether the process exists. A child that had ended but not been waited for
  // would still be found, so -1 shows that the close collected it.
  EXPECT_EQ(kill(child.pid, 0), -1);  // reaped
}

// ---- polling ----

TEST_F(Streams, PollInput) {
  put_file(path("poll"), "x");
  KWO_SFILE *file = open(path("poll"), R);
  KWO_SFILE *pipe = open("poll", R | W, KWO_UF_PIPE);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(pipe, nullptr);
  int end = -1;
  ASSERT_EQ(KWO_SFilePipeChildGetHandle(pipe, &end), 1);
  KWO_SFILE *both[2] = {file, pipe};
  // The 9s are neither answer, so an entry the poll left unset would fail the checks.
  UCHAR ready[2] = {9, 9};
  // A time-out of -1 sets no limit, and the call still returns because one stream is ready. The
  // result is the number of ready streams, with a flag for each in the same order.
  EXPECT_EQ(KWO_SFilePollInput(2, both, ready, -1, Q, nullptr), 1);  // the disk file, at once
  EXPECT_EQ(ready[0], 1);
  EXPECT_EQ(ready[1], 0);
  EXPECT_EQ(KWO_SFilePollInput(1, &both[1], ready, 0.05, Q, nullptr), 0);  // silent pipe
  EXPECT_EQ(ready[0], 0);
  // without a limit the wait ends at an interrupt
  KWO_ExecRequest = KWO_REQ_INTERRUPT;
  EXPECT_EQ(KWO_SFilePollInput(1, &both[1], ready, -1, Q, nullptr), 0);
  KWO_ExecRequest = 0;
  EXPECT_EQ(ready[0], 0);
  ASSERT_EQ(write(end, "y", 1), 1);
  EXPECT_EQ(KWO_SFilePollInput(1, &both[1], ready, -1, Q, nullptr), 1);
  EXPECT_EQ(ready[0], 1);
  EXPECT_EQ(read_n(pipe, 1), "y");
  // buffered input counts as ready
  ASSERT_EQ(write(end, "\rz", 2), 2);
  char line[4];
  // The CR ends an empty line, and "z" was fetched to see whether an LF followed. The descriptor
  // now has nothing to read, so the zero time-out poll can answer 1 only from the buffer.
  EXPECT_STREQ(KWO_SFileGets(line, sizeof line, pipe), "");
  EXPECT_EQ(KWO_SFilePollInput(1, &both[1], ready, 0, Q, nullptr), 1);
  close(file);
  close(pipe);
}

// ---- sockets ----

int raw_listener(int *port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one; getsockname then reads it back for the
  // caller.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Reads one line from a raw socket.
std::string raw_line(int fd) {
  // Takes one byte at a time so that nothing after the line feed is consumed. A closed connection
  // or an error also ends the line.
  std::string out;
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') out += c;
  return out;
}

TEST_F(Streams, SocketClient) {
  int port = 0;
  int lfd = raw_listener(&port);
  ASSERT_GE(lfd, 0);
  std::string heard;
  // The socket is already listening when the thread starts, so a connect that comes before the
  // accept waits in the queue. The thread writes heard, which may be read only after the join.
  std::thread server([&] {
    int c = accept(lfd, nullptr, nullptr);
    send(c, "hello\r\n", 7, 0);
    heard = raw_line(c);
    ::close(c);
  });
  KWO_SFILE_PARAMS params{};
  params.options = KWO_SFP_SOCKET;
  params.port = static_cast<uint16_t>(port);
  params.connect_timeout = 5000;
  params.read_timeout = 5000;
  KWO_MSG_ERRSTATE err{};
  KWO_SFILE *s = open("localhost", R, KWO_UF_SOCKET, 0, &err, &params);
  ASSERT_NE(s, nullptr) << err.msg;
  EXPECT_EQ(std::string(s->name), "localhost." + std::to_string(port));
  EXPECT_EQ(KWO_SFileGetPort(s), port);
  EXPECT_EQ(KWO_SFileGetAccess(s), R | W);
  char line[16];
  EXPECT_STREQ(KWO_SFileGets(line, sizeof line, s), "hello");
  write_s(s, "thanks\n");
  // The server thread waits for the line feed before it closes. Without this flush "thanks" could
  // stay in the stream's buffer and the join would never return.
  EXPECT_EQ(KWO_SFileFlush(s, Q, nullptr), 1);
  server.join();
  EXPECT_EQ(heard, "thanks");
  KWO_ULONG64 a = 0, b = 0;
  EXPECT_EQ(KWO_SFileGetHandle(s, 3, &a, &b), 1);
  EXPECT_EQ(KWO_SFileGetHandle(s, 0, &a, &b), 0);
  // the peer has gone: the end of the input
  err = {};
  EXPECT_EQ(KWO_SFileReadLine(line, sizeof line, nullptr, 1, s, Q, &err), -1);
  EXPECT_EQ(err.code, KWO_M_FILE_EOF);
  close(s);
  ::close(lfd);
}

TEST_F(Streams, SocketListenAccept) {
  KWO_SFILE_PARAMS lp{};
  lp.options = KWO_SFP_SOCKET;
  lp.any_port = 1;
  KWO_MSG_ERRSTATE err{};
  KWO_SFILE *l = open("ignored", R, KWO_UF_SOCKET | KWO_UF_LISTEN, 0, &err, &lp);
  ASSERT_NE(l, nullptr) << err.msg;
  int port = KWO_SFileGetPort(l);
  ASSERT_GT(port, 0);
  EXPECT_EQ(std::string(l->name), "<listener>." + std::to_string(port));

  // no client within the time-out
  KWO_SFILE_PARAMS ap{};
  ap.options = KWO_SFP_SOCKET;
  // Setting a listener turns the open from a connect into an accept on that listener, so the host
  // string is left empty. With nobody connecting, the first try has to fail by time-out.
  ap.listener = l;
  ap.connect_timeout = 50;
  EXPECT_EQ(open("", R, KWO_UF_SOCKET, 0, &err, &ap), nullptr);
  EXPECT_EQ(err.code, KWO_M_FILE_SOCKET_CNTACCEPT);
  EXPECT_EQ(err.sys_code, 10060);  // the Winsock code of "Connection timed out"

  std::string heard;
  std::thread client([&] {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
      send(c, "abc", 3, 0);
      heard = raw_line(c);
    }
    ::close(c);
  });
  // The client thread may not have connected yet, so 0 must not mean giving up at once: this open
  // has to wait for it.
  ap.connect_timeout = 0;
  KWO_SFILE *s = open("", R, KWO_UF_SOCKET | KWO_UF_RAWIO, 0, &err, &ap);
  ASSERT_NE(s, nullptr) << err.msg;
  EXPECT_EQ(std::string(s->name), "<server>." + std::to_string(port));
  // RawIO: a read returns with what has arrived
  char buf[64];
  // TCP may deliver "abc" in pieces and a RAWIO read returns what is there, so the counts are
  // added up until all 3 bytes have come.
  KWO_MEMINT n = 0;
  while (n < 3) n += KWO_SFileRead(buf + n, 1, sizeof buf - n, s, Q, nullptr);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // No flush is needed before the join, unlike in SocketClient, because a RAWIO stream has no
  // buffer to hold the line back.
  write_s(s, "ok\n");
  client.join();
  EXPECT_EQ(heard, "ok");
  close(s);
  close(l);
}

TEST_F(Streams, SocketFailures) {
  // Binding a listener and closing it yields a port that was free a moment ago, so a connect there
  // is refused rather than reaching some other service.
  int port = 0;
  int lfd = raw_listener(&port);
  ASSERT_GE(lfd, 0);
  ::close(lfd);  // nobody listens there now
  struct Case {
    const char *host;
    const char *port_name;
    int code;
  } cases[] = {
      {"127.0.0.1", nullptr, KWO_M_FILE_SOCKET_CNTCONNECT},
      {"127.0.0.1", "no-such-service-kwo", KWO_M_FILE_SOCKET_BADPORT},
      {"", nullptr, KWO_M_FILE_SOCKET_BADHOST},
  };
  for (const Case &c : cases) {
    KWO_SFILE_PARAMS p{};
    p.options = KWO_SFP_SOCKET;
    p.port = static_cast<uint16_t>(port);
    // The service name travels in params.host, while the machine is the name passed to the open.
    // When it is null, the numeric port set above is used.
    p.host = c.port_name;
    p.connect_timeout = 2000;
    KWO_MSG_ERRSTATE err{};
    EXPECT_EQ(open(c.host, R, KWO_UF_SOCKET, 0, &err, &p), nullptr) << c.host;
    EXPECT_EQ(err.code, c.code) << c.host << ": " << err.msg;
  }
}

// ---- printf and escapes ----

TEST(StreamPrintf, TranslateFormat) {
  struct Case {
    // Size prefixes are rewritten for the C library: F, M and I64 before an integer become ll, and
    // a plain l is dropped, so %ld takes an int. %Fs becomes %s.
    const char *format;
    // As the rows show, 0x1 turns %N into "%s: ", 0x4 turns a line feed into CR LF, 0x8 adds a
    // line end, and 0x10 wraps the text in (%"...") with its quotes escaped, where %Fd comes out
    // as %d.
    int options;
    const char *want;
    int inserted;
    // Marks, by argument position, the strings from %N and %Fs. In "%d%Fs" the string is the
    // second argument, so opt1 is set. In "%N%d%Fs" the name is first and %Fs third, beyond the
    // two entries. "%%" takes no argument and is not counted.
    UCHAR opt0, opt1;
  } cases[] = {
      {"%NHello", 0x1, "%s: Hello", 1, 1, 0},
      {"%NHello", 0x2, "Hello", 0, 0, 0},
      {"%NHello", 0x0, "Hello", 0, 0, 0},  // no routine running
      {"%Fd items", 0, "%lld items", 0, 0, 0},
      {"%5Md|%I64u", 0, "%5lld|%llu", 0, 0, 0},
      {"%ld and %lld and %lf", 0, "%d and %lld and %lf", 0, 0, 0},
      {"file %Fs", 0, "file %s", 0, 1, 0},
      {"%N%d%Fs", 0x1, "%s: %d%s", 1, 1, 0},
      {"%%%Fs", 0, "%%%s", 0, 1, 0},
      {"%d%Fs", 0, "%d%s", 0, 0, 1},
      {"a\nb", 0x4 | 0x8, "a\r\nb\r\n", 0, 0, 0},
      {"a", 0x8, "a\n", 0, 0, 0},
      {"say \"hi\" 'x' %Fd", 0x10, "(%\"say \\\"hi\\\" \\'x\\' %d\")", 0, 0, 0},
  };
  for (const Case &c : cases) {
    char out[64];
    // -1 and the 9s below are values no row expects, so an output the call failed to set is
    // noticed.
    int inserted = -1;
    UCHAR opt[2] = {9, 9};
    KWO_MSG_ERRSTATE err{};
    ASSERT_EQ(KWO_SFilePrintfTranslateFormat(nullptr, c.format, out, sizeof out, c.options, &inserted, opt, 2, 0,
                                             Q, &err),
              1)
        << c.format;
    EXPECT_STREQ(out, c.want) << c.format;
    EXPECT_EQ(inserted, c.inserted) << c.format;
    EXPECT_EQ(opt[0], c.opt0) << c.format;
    EXPECT_EQ(opt[1], c.opt1) << c.format;
  }
  // too short: the format and its growth must fit
  char out[8];
  EXPECT_EQ(KWO_SFilePrintfTranslateFormat(nullptr, "1234567", out, 8, 0, nullptr, nullptr, 0, 0, Q, nullptr), 1);
  EXPECT_EQ(KWO_SFilePrintfTranslateFormat(nullptr, "12345678", out, 8, 0, nullptr, nullptr, 0, 0, Q, nullptr), 0);
  // %N grows from 2 to 4 characters: "%s: He" takes 6 and the NUL, which fits in 8, while "%s:
  // Hell" takes 8 and the NUL, which does not.
  EXPECT_EQ(KWO_SFilePrintfTranslateFormat(nullptr, "%NHe", out, 8, 1, nullptr, nullptr, 0, 0, Q, nullptr), 1);
  EXPECT_STREQ(out, "%s: He");
  EXPECT_EQ(KWO_SFilePrintfTranslateFormat(nullptr, "%NHell", out, 8, 1, nullptr, nullptr, 0, 0, Q, nullptr), 0);
  // With no state passed in, the failure is found in the global one, and the output is left empty
  // rather than half translated.
  EXPECT_EQ(KWO_MessageGlobalErrstate()->code, KWO_M_INTERR);
  EXPECT_STREQ(out, "");
}

TEST_F(Streams, PrintfLimitsAndStream) {
  // The two lengths sit on either side of the limit: 2047 characters and the NUL make 2048 bytes,
  // and one more is refused with -1. The null stream lets the text be formatted and counted
  // without being written.
  std::string x2047(2047, 'x'), x2048(2048, 'x');
  KWO_MSG_ERRSTATE err{};
  EXPECT_EQ(KWO_SFilePrintf(nullptr, "%s", Q, &err, x2047.c_str()), 2047);
  EXPECT_EQ(err.global_code, 0);
  EXPECT_EQ(KWO_SFilePrintf(nullptr, "%s", Q, &err, x2048.c_str()), -1);
  EXPECT_EQ(err.code, KWO_M_INTERR);
  EXPECT_NE(std::string(err.msg).find("buffer overrun in KWO_SFilePrintf() detected"), std::string::npos);

  std::string p = path("printf");
  KWO_SFILE *s = open(p, W | NEW);
  ASSERT_NE(s, nullptr);
  // %Fd reads a 64-bit argument, so the cast is needed both for the shift by 40 and for passing
  // the value through the variable arguments. The count is 2 + 1 + 13 + 1 + 2 + 1 = 20.
  EXPECT_EQ(KWO_SFilePrintf(s, "%d-%Fd %s\n", Q, nullptr, 42, static_cast<KWO_LONG64>(1) << 40, "ok"), 20);
  char scratch[64], out[64];
  // The text goes both to out and to the stream, as the file's second line shows. %ld is
  // translated to %d, so the plain int 7 is the right argument.
  EXPECT_EQ(KWO_SFilePrintfBuf(s, scratch, sizeof scratch, out, sizeof out, "%Fs|%ld\n", Q, nullptr, "t", 7), 4);
  EXPECT_STREQ(out, "t|7\n");
  close(s);
  EXPECT_EQ(get_file(p), "42-1099511627776 ok\nt|7\n");
}

TEST(StreamPrintf, Escapes) {
  struct Case {
    const char *in;
    int percent;
    // A std::string because some results hold a NUL: \x with no hex digit after it gives a zero
    // byte. Octal takes at most three digits, so \0101 is the byte 010 and then "1", and \777
    // keeps only its low 8 bits, 0xff.
    std::string want;
  } cases[] = {
      {"\\101", 0, "A"},
      {"\\x41", 0, "A"},
      {"\\X4a", 0, "J"},
      {"\\q", 0, "q"},
      {"ab\\", 0, "ab\\"},
      {"\\n\\N\\t\\r\\a\\b\\f\\v", 0, "\n\n\t\r\a\b\f\v"},
      {"\\0101", 0, std::string("\010") + "1"},
      {"\\777", 0, "\xff"},
      {"\\x", 0, std::string(1, '\0')},
      {"\\xg", 0, std::string(1, '\0') + "g"},
      {"100%%", 1, "100%"},
      {"100%%", 0, "100%%"},
  };
  for (const Case &c : cases) {
    char out[32];
    const char *in_end = nullptr;
    char *out_end = nullptr;
    KWO_StrTranslateEscapes(c.in, out, c.percent, sizeof out, &in_end, &out_end);
    // The length comes from out_end, since a C string comparison would stop at the first NUL in
    // the result.
    EXPECT_EQ(std::string(out, static_cast<size_t>(out_end - out)), c.want) << c.in;
    EXPECT_EQ(in_end, c.in + std::strlen(c.in)) << c.in;
  }
  // the output count limits the copy
  char out[3];
  const char *in_end = nullptr;
  char *out_end = nullptr;
  // The count covers output bytes with no room set aside for a NUL: all 3 hold text, so out must
  // not be read as a C string. in_end stops at "def", where a caller could go on.
  KWO_StrTranslateEscapes("abcdef", out, 0, 3, &in_end, &out_end);
  EXPECT_EQ(out_end - out, 3);
  EXPECT_STREQ(in_end, "def");
}

}  // namespace
