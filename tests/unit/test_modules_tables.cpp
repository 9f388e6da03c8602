// The loadable modules built into <build>/bin/bin.x86_64 against their
// description files and the table of the fifteen modules: every declared
// routine is registered with the same counts and KEYWORDS/STATIC flags,
// nothing undeclared is registered, every declared structure is defined, and
// the counts, message blocks and classes are those of the table.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../modules/common/module_table.h"
#include "../../modules/imsl/module_row.h"
#include "../../modules/kwo_lapack/module_row.h"
#include "../../bridges/python/module_row.h"
#include "kwo.h"

namespace {

// The table's modules, the linear algebra and the numerical kit modules,
// checked alike.
std::vector<kwo_module::TableRow> all_rows() {
  std::vector<kwo_module::TableRow> rows(std::begin(kwo_module::kTable), std::end(kwo_module::kTable));
  rows.push_back(kwo_module::kLapackRow);
  rows.push_back(kwo_module::kImslRow);
  rows.push_back(kwo_module::kPythonRow);
  return rows;
}

struct Declared {
  bool function;
  std::string name;
  unsigned min = 0, max = 0;
  bool keywords = false, is_static = false;
};

struct DlmFile {
  std::vector<Declared> routines;
  std::vector<std::string> structures;
};

std::string upcase(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What a description file declares (the subset of its syntax the modules use).
DlmFile read_dlm(const std::string &path) {
  DlmFile f;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ws(line);
    std::string dir;
    if (!(ws >> dir) || dir[0] == '#') continue;
    dir = upcase(dir);
    if (dir == "STRUCTURE") {
      std::string n;
      ws >> n;
      f.structures.push_back(upcase(n));
    } else if (dir == "FUNCTION" || dir == "PROCEDURE") {
      Declared d{dir == "FUNCTION", ""};
      ws >> d.name;
      d.name = upcase(d.name);
      std::string w;
      int field = 0;
      while (ws >> w) {
        if (field < 2 && std::isdigit(static_cast<unsigned char>(w[0]))) {
          (field == 0 ? d.min : d.max) = static_cast<unsigned>(std::stoul(w));
        } else if (upcase(w) == "KEYWORDS") {
          d.keywords = true;
        } else if (upcase(w) == "STATIC") {
          d.is_static = true;
        } else {
          ADD_FAILURE() << path << ": unexpected word " << w;
        }
        ++field;
      }
      f.routines.push_back(d);
    }
  }
  return f;
}

KWO_LONG64 routine_count() {
  return KWO_RBtreeNumEntries(KWO_RBtreeSystemFunctions) + KWO_RBtreeNumEntries(KWO_RBtreeSystemProcedures);
}

std::string module_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/')) + "/bin.x86_64";
}

class ModuleTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
};

// The module directory holds exactly the fifteen modules, each a library and
// its description file.
TEST_F(ModuleTables, EveryModuleBuilt) {
  std::set<std::string> files, want;
  DIR *d = opendir(module_dir().c_str());
  ASSERT_NE(d, nullptr) << module_dir();
  // (Object-bridge modules, loaded by class prefix, have no description.)
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.' && std::string(e->d_name).rfind("kwo_objbridge_", 0) != 0) files.insert(e->d_name);
  closedir(d);
  for (const auto &row : all_rows()) {
    want.insert(std::string(row.name) + ".so");
    want.insert(std::string(row.name) + ".dlm");
  }
  for (const char *f : kwo_module::kPythonFiles) want.insert(f);
  EXPECT_EQ(files, want);
}

TEST_F(ModuleTables, DescriptionsMatchRegistrations) {
  for (const auto &row : all_rows()) {
    SCOPED_TRACE(row.name);
    KWO_DLM_MODULE *m = KWO_DlmLookup(row.name);
    ASSERT_NE(m, nullptr) << "not found on the default module path";
    const std::string path = module_dir() + "/" + row.name + ".dlm";
    ASSERT_STREQ(m->dlm_path->s, path.c_str());
    DlmFile dlm = read_dlm(path);

    // Registration replaces the stubs one for one: anything the module
    // registers without declaring it adds a record.
    KWO_LONG64 before = routine_count();
    KWO_DlmLoad(m, MSG_RET, 0);
    ASSERT_TRUE(m->loaded);
    EXPECT_EQ(routine_count(), before) << "routines registered but not declared";

    int n_fun = 0, n_pro = 0;
    for (const Declared &d : dlm.routines) {
      (d.function ? n_fun : n_pro)++;
      KWO_IDENT *id = KWO_IdentHash(d.name.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
      auto *rec = id ? static_cast<KWO_SYSFUN_DEF2 *>(KWO_RBtreeSearch_ID(
                           d.function ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures, id))
                     : nullptr;
      ASSERT_NE(rec, nullptr) << d.name;
      EXPECT_FALSE(rec->flags & KWO_SYSFUN_DEF_F_NOTDONE) << d.name << " declared but not registered";
      EXPECT_EQ(rec->arg_min, d.min) << d.name;
      EXPECT_EQ(rec->arg_max, d.max) << d.name;
      EXPECT_EQ(!!(rec->flags & KWO_SYSFUN_DEF_F_KEYWORDS), d.keywords) << d.name;
      EXPECT_EQ(!!(rec->flags & KWO_SYSFUN_DEF_F_STATIC), d.is_static) << d.name;
    }
    for (const std::string &s : dlm.structures) {
      KWO_IDENT *id = KWO_IdentHash(s.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
      auto *def = id ? static_cast<KWO_STRUCTDEF *>(KWO_StructTreeGet(id)) : nullptr;
      ASSERT_NE(def, nullptr) << s;
      EXPECT_FALSE(def->flags & KWO_SDEF_STUB) << s << " declared but not defined";
    }

    // The table of the fifteen modules.
    KWO_MSG_BLOCK *block = KWO_MessageBlockLookup(row.block);
    std::istringstream classes(row.classes);
    std::set<std::string> class_set;
    for (std::string c; classes >> c;) class_set.insert(c);
    if (row.routines) {
      EXPECT_EQ(n_fun, row.n_functions);
      EXPECT_EQ(n_pro, row.n_procedures);
      ASSERT_NE(block, nullptr) << row.block;
      EXPECT_EQ(block->n, row.n_messages);
      for (const std::string &c : class_set) {
        KWO_IDENT *id = KWO_IdentHash(c.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
        auto *def = id ? static_cast<KWO_STRUCTDEF *>(KWO_StructTreeGet(id)) : nullptr;
        ASSERT_NE(def, nullptr) << c;
        EXPECT_NE(def->object, nullptr) << c << " has no class record";
        EXPECT_TRUE(std::find(dlm.structures.begin(), dlm.structures.end(), c) != dlm.structures.end())
            << "class " << c << " is not declared, so OBJ_NEW would not load the module";
      }
    } else {
      // A module whose routines are still to come declares and registers nothing.
      EXPECT_TRUE(dlm.routines.empty());
      EXPECT_TRUE(dlm.structures.empty());
      EXPECT_EQ(block, nullptr);
    }
  }
}

}  // namespace
