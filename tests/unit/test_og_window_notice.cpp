// What a host that embeds the interpreter hears of window cursors: a window
// drawn into the host's own window (EXTERNAL_WINDOW) reports each cursor
// chosen by name to the bridge ("SetCurrentCursor") and to the host
// ("GrWindowSetCurrentCursor" with the window id and the name: the whole
// standard name chosen, or the registered one);
// REGISTER_CURSOR reports the new cursor's picture ("GrWindowDefineCursor");
// characters typed into a window that takes no keyboard events go to the
// host's input callback.
#include <cstdlib>
#include <string>
#include <vector>

#include "kwo/exec.h"
#include "kwo/ds_window.h"
#include "kwo/heap.h"
#include "kwo/og_dest.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "widgets/gui_action.h"

#include "kwo_test_env.h"
#include "og_toolwin_standins.h"

namespace {

struct Notice {
  std::string name, v1, v2;
};
std::vector<Notice> g_host, g_bridge;

std::string value_text(KWO_VARIABLE *v) {
  if (!v) return "<null>";
  switch (v->type) {
    case TYP_STRING:
      return std::string(v->value.str.slen ? v->value.str.s : "");
    case TYP_ULONG64:
      return "ULONG64 " + std::to_string(v->value.ul64);
    default:
      return "type " + std::to_string(v->type);
  }
}

int64_t on_host(const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  g_host.push_back({name, value_text(v1), value_text(v2)});
  return 0;
}

std::vector<std::string> g_input;
void on_input(unsigned msg, uint64_t wparam, int64_t lparam) {
  g_input.push_back(std::to_string(msg) + " " + std::to_string(wparam) + " " + std::to_string(lparam));
}

int64_t on_bridge(int64_t objid, const char *s1, const char *s2) {
  g_bridge.push_back({std::to_string(objid), s1 ? s1 : "", s2 ? s2 : ""});
  return 0;
}

class WindowNotice : public kwo_test::RoutineSession {
 protected:
  static void SetUpTestSuite() {
    // The windows live in memory only, whatever display the caller has.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    kwo_test::RoutineSession::SetUpTestSuite();
    write_routines("wn_routines.pro", kwo_test::kToolLibraryStandIns);
  }
  void SetUp() override {
    ASSERT_EQ(compile(), 1);
    g_host.clear();
    g_bridge.clear();
    g_input.clear();
    prev_host_ = KWO_UicbRegKWONotify(on_host);
    prev_bridge_ = KWO_UicbRegBMLNotify(on_bridge);
    prev_input_ = KWO_UicbRegSendInputMessage(on_input);
  }
  void TearDown() override {
    KWO_ExecuteStr("obj_destroy, kwo_wn_w");
    KWO_UicbRegKWONotify(prev_host_);
    KWO_UicbRegBMLNotify(prev_bridge_);
    KWO_UicbRegSendInputMessage(prev_input_);
  }
  // Typed text as the screen sends it to the window.
  static void type(const char *text) {
    KWO_VARIABLE *v = KWO_FindNamedVariable("KWO_WN_W", 0);
    ASSERT_TRUE(v && v->type == TYP_OBJREF);
    KWO_GUI_ACTION a{};
    a.kind = KWO_GA_TEXT;
    a.window = KWO_DsWinHandle(igSrcDestDev(KWO_HeapVarHashFind(v->value.hvid)));
    a.text = text;
    KWO_GuiAction(&a);
  }
  // The window's heap id, as the bridge hears it.
  static std::string window_id() {
    KWO_VARIABLE *v = KWO_FindNamedVariable("KWO_WN_W", 0);
    return v && v->type == TYP_OBJREF ? std::to_string(v->value.hvid) : "none";
  }
  KWO_UICB_KWONOTIFY prev_host_ = nullptr;
  KWO_UICB_BMLNOTIFY prev_bridge_ = nullptr;
  KWO_UICB_SENDINPUTMESSAGE prev_input_ = nullptr;
};

// The host's window is never opened here: the object is made without
// realising its window, which is all the cursor requests need.
const char *kExternal = "kwo_wn_w = OBJ_NEW('KWOgrWindow', EXTERNAL_WINDOW='2a0001'x, /NO_REALIZE)";

TEST_F(WindowNotice, NamedCursorsOfAnExternalWindowReachBridgeAndHost) {
  ASSERT_EQ(KWO_ExecuteStr(kExternal), 1);
  ASSERT_EQ(KWO_ExecuteStr("register_cursor, 'wn_plus', replicate(256, 16)"), 1);
  g_host.clear();
  struct Case {
    const char *stmt;
    const char *name;  // nullptr: no notice
  } cases[] = {
      {"kwo_wn_w->SetCurrentCursor, 'size'", "SIZE_NW"},
      {"kwo_wn_w->SetCurrentCursor, 'Arrow'", "ARROW"},
      {"kwo_wn_w->SetCurrentCursor, 'size_e'", "SIZE_EW"},
      {"kwo_wn_w->SetCurrentCursor, 'wn_plus'", "WN_PLUS"},
      {"kwo_wn_w->SetCurrentCursor, ''", nullptr},
      {"kwo_wn_w->SetCurrentCursor, STANDARD=3", nullptr},
      {"kwo_wn_w->SetCurrentCursor, IMAGE=replicate(1, 16)", nullptr},
      {"kwo_wn_w->SetCurrentCursor, /HIDE", nullptr},
  };
  for (const Case &c : cases) {
    g_host.clear();
    g_bridge.clear();
    ASSERT_EQ(KWO_ExecuteStr(c.stmt), 1) << c.stmt;
    if (!c.name) {
      EXPECT_TRUE(g_host.empty()) << c.stmt;
      EXPECT_TRUE(g_bridge.empty()) << c.stmt;
      continue;
    }
    ASSERT_EQ(g_host.size(), 1u) << c.stmt;
    EXPECT_EQ(g_host[0].name, "GrWindowSetCurrentCursor");
    EXPECT_EQ(g_host[0].v1, "ULONG64 " + std::to_string(0x2a0001));
    EXPECT_EQ(g_host[0].v2, c.name);
    ASSERT_EQ(g_bridge.size(), 1u) << c.stmt;
    EXPECT_EQ(g_bridge[0].name, window_id());
    EXPECT_EQ(g_bridge[0].v1, "SetCurrentCursor");
    EXPECT_EQ(g_bridge[0].v2, c.name);
  }
}

TEST_F(WindowNotice, AnUnknownNameRaisesAndTellsNobody) {
  ASSERT_EQ(KWO_ExecuteStr(kExternal), 1);
  KWO_MessageResetSysvErrorState();
  KWO_ExecuteStr("kwo_wn_w->SetCurrentCursor, 'wn_never_registered'");
  KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
  ASSERT_NE(es, nullptr);
  const std::string msg = es->msg;
  EXPECT_NE(msg.find("Unknown cursor type specified:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("WN_NEVER_REGISTERED"), std::string::npos) << msg;
  EXPECT_TRUE(g_host.empty());
  EXPECT_TRUE(g_bridge.empty());
}

TEST_F(WindowNotice, AWindowOfItsOwnTellsNobody) {
  ASSERT_EQ(KWO_ExecuteStr("kwo_wn_w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[40, 30])"), 1);
  ASSERT_EQ(KWO_ExecuteStr("kwo_wn_w->SetCurrentCursor, 'crosshair'"), 1);
  EXPECT_TRUE(g_host.empty());
  EXPECT_TRUE(g_bridge.empty());
}

TEST_F(WindowNotice, RegisterCursorDescribesThePictureToTheHost) {
  // Row 0: bit 8 set (leftmost column after the byte exchange); hot spot
  // limited to line 15, column 0.
  ASSERT_EQ(KWO_ExecuteStr("a = intarr(16) & a[0] = 256 & m = replicate(-1, 16) & m[1] = 0 & "
                           "register_cursor, 'wn_dot', a, MASK=m, HOTSPOT=[20, -3], /OVERWRITE"),
            1);
  ASSERT_EQ(g_host.size(), 1u);
  EXPECT_EQ(g_host[0].name, "GrWindowDefineCursor");
  EXPECT_EQ(g_host[0].v1, "WN_DOT");
  std::string want;
  for (int r = 0; r < 16; ++r) {
    std::string line(16, r == 1 ? ' ' : '.');
    if (r == 0) line[0] = '#';
    if (r == 15) line[0] = '$';
    want += line + "\n";
  }
  EXPECT_EQ(g_host[0].v2, want);
  EXPECT_TRUE(g_bridge.empty()) << "the bridge hears only of cursors set on its windows";
}

TEST_F(WindowNotice, CharactersNoToolWindowTakesGoToTheHost) {
  struct Case {
    const char *make;
    std::vector<std::string> want;
  } cases[] = {
      {"kwo_wn_w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[40, 30])", {"258 97 0", "258 233 0"}},
      {"kwo_wn_w = OBJ_NEW('KWOitWindow', DIMENSIONS=[40, 30])", {"258 97 0", "258 233 0"}},
      {"kwo_wn_w = OBJ_NEW('KWOitWindow', DIMENSIONS=[40, 30]) & kwo_wn_w->SetEventMask, /KEYBOARD_EVENTS", {}},
  };
  for (const Case &c : cases) {
    g_input.clear();
    ASSERT_EQ(KWO_ExecuteStr(c.make), 1) << c.make;
    type("a\x10\xc3\xa9");  // a, a control character left alone, e acute
    EXPECT_EQ(g_input, c.want) << c.make;
    KWO_ExecuteStr("obj_destroy, kwo_wn_w");
  }
}

}  // namespace
