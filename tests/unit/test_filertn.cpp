// The file routines' line reader (KWO_FileFgets), the path-expansion list
// (KWO_PathListAdd / KWO_PathListJoin) and the scan for the installation's
// driver libraries: internals the language reaches only indirectly.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/fileops.h"
#include "kwo_test_env.h"
#include "runtime/exec_int.h"

namespace {

// Lines KWO_FileFgets returns for text read with a buffer of size bytes.
std::vector<std::string> fgets_lines(const std::string &text, int size) {
  FILE *fp = tmpfile();
  EXPECT_NE(fp, nullptr);
  std::fwrite(text.data(), 1, text.size(), fp);
  // A stream open for update needs a repositioning call between writing and reading, and the
  // reader must start at the first byte.
  std::rewind(fp);
  std::vector<std::string> out;
  std::vector<char> buf((size_t)size);
  while (KWO_FileFgets(buf.data(), size, fp)) out.emplace_back(buf.data());
  std::fclose(fp);
  return out;
}

// A buffer of size bytes yields at most size - 1 characters a call, so with size 4 "abcdef\n"
// comes back as "abc", "def", "\n". CR LF turns into a single "\n" even where the buffer fills
// just before it ("ab\r\n" with size 3), while a CR not followed by LF is kept.
TEST(FileFgets, LineEnds) {
  struct Case {
    std::string text;
    int size;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", 80, {"a\n", "b\n"}},
      {"a\r\nb\r\n", 80, {"a\n", "b\n"}},
      {"a\r\nlast", 80, {"a\n", "last"}},
      {"x\ry\n", 80, {"x\ry\n"}},
      {"", 80, {}},
      {"\n\n", 80, {"\n", "\n"}},
      {"abcdef\n", 4, {"abc", "def", "\n"}},
      {"ab\r\n", 3, {"ab", "\n"}},
  };
  for (const Case &c : cases) EXPECT_EQ(fgets_lines(c.text, c.size), c.lines) << "text: " << c.text;
}

class PathList : public kwo_test::TempSession {};

TEST_F(PathList, AddSkipsEmptyAndDuplicatesJoinEmpties) {
  KWO_MEMINT n = 0;
  KWO_STRING none{};
  KWO_FillPathExpand(KWO_PATH_KIND_ROUTINE, &none, &n, nullptr, MSG_RET);
  EXPECT_EQ(n, 0);
  // The result is 1 for the empty and the repeated entry too, so it does not tell whether the list
  // grew; only the join shows that.
  for (const char *d : {"/a", "", "/b", "/a", "/c"}) EXPECT_EQ(KWO_PathListAdd(d, MSG_RET), 1);
  KWO_STRING joined{};
  KWO_PathListJoin(&joined, MSG_RET);
  EXPECT_STREQ(joined.s, "/a:/b:/c");
  KWO_StrDelete(&joined, 1);
  KWO_STRING again{};
  KWO_PathListJoin(&again, MSG_RET);
  EXPECT_EQ(again.slen, 0);  // the join emptied the list
}

// The result is 1 only when the text is exactly one path; a colon-separated list and an empty
// string both give 0.
TEST_F(PathList, ExpandSingle) {
  char out[KWO_PATH_BUFSIZE];
  EXPECT_EQ(KWO_FillPathExpandSingle("/only/one", out), 1);
  EXPECT_STREQ(out, "/only/one");
  EXPECT_EQ(KWO_FillPathExpandSingle("/one:/two", out), 0);
  EXPECT_EQ(KWO_FillPathExpandSingle("", out), 0);
}

}  // namespace

namespace {

// Driver libraries of the installation are registered by name.
TEST_F(PathList, DistDriversRegistered) {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/kwo_drv_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl, drivers = root + "/bin/bin.x86_64/drivers";
  ASSERT_EQ(KWO_FileOpMkdir(drivers.c_str(), 0755, MSG_RET, nullptr), 1);
  // Both files are empty, so only their names can tell the scan which one is a library.
  for (const char *f : {"/psdrv.so", "/notes.txt"}) {
    FILE *fp = std::fopen((drivers + f).c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
  }
  // The directory is global state, put back right after the scan so that a failing assertion below
  // cannot leave it changed.
  std::string saved = kwo_exec::dist_dir;
  kwo_exec::dist_dir = root;
  KWO_PathScanDistSubdir();
  kwo_exec::dist_dir = saved;
  // The key is the file name in upper case without its extension: "psdrv.so" is found as PSDRV.
  KWO_IDENT *ps = KWO_IdentHash("PSDRV", 5, KWO_IDENT_FIND, MSG_RET, nullptr);
  ASSERT_NE(ps, nullptr);
  auto *path = static_cast<const char *>(KWO_RBtreeSearch_ID(KWO_RBtreeLoadableGR1GraphicsDevices, ps));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), drivers + "/psdrv.so");
  // The lookup may find no such identifier at all, which proves the point as well as a missing
  // tree entry.
  KWO_IDENT *notes = KWO_IdentHash("NOTES", 5, KWO_IDENT_FIND, MSG_RET, nullptr);
  EXPECT_TRUE(!notes || !KWO_RBtreeSearch_ID(KWO_RBtreeLoadableGR1GraphicsDevices, notes));  // not a library
  KWO_FileOpDelete(KWO_FILEOP_DEL_RECURSIVE, root.c_str(), MSG_RET, nullptr);
}

}  // namespace
