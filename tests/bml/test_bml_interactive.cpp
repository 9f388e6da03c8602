// libkwo_bml.so with control context 4: an interactive kwo_opserver worker
// driven through the layer's interactive interface. A scripted session
// answers a read request from the callback and another by default, sets a
// breakpoint, stops a procedure there and reads the stack, system-variable
// and heap views, edits a value through a view, and lists identifiers and
// the recall history. Then the stack view of a recursion stopped at depth 5,
// the same in each form of the worker's code.
#include <gtest/gtest.h>
#include <kwo/bml.h>
#include <kwo/ops.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Events {
  std::vector<int> codes;
  std::vector<std::string> prompts;
  std::vector<std::string> compile_files;
  std::vector<int> compile_lines;
  IKWOInteractive *api = nullptr;
};

void on_event(int cookie, int code, const void *body, void *user) {
  auto *ev = static_cast<Events *>(user);
  ev->codes.push_back(code);
  if (code == KWO_OPS_RSP_COMPILE_ERROR && body) {
    const auto *b = static_cast<const KWO_OPSBodyCompileError *>(body);
    ev->compile_files.push_back(b->file);
    ev->compile_lines.push_back(b->line);
  }
  if (code == KWO_OPS_RSP_READ_IO_LINE) {
    ev->prompts.push_back(static_cast<const KWO_OPSBodyPrompt *>(body)->prompt);
    ev->api->AnswerReadIOLine(cookie, "42", 0);
  }
}

std::string last_error() { return KWO_BML_GetLastError(nullptr); }

IBmlDbgVarInfo *var(IBmlDbgFrame *f, const char *name) {
  for (IBmlDbgVarInfo *v = f->GetFirst(); v; v = f->GetNext())
    if (std::strcmp(v->GetName(), name) == 0) return v;
  return nullptr;
}

// A scratch directory holding one source file; "" when it cannot be made.
std::string source_dir(const char *file, const char *text) {
  char dir[] = "/tmp/bml_interactiveXXXXXX";
  if (!mkdtemp(dir)) return "";
  std::ofstream(std::string(dir) + "/" + file) << text;
  return dir;
}

TEST(BmlInteractive, ScriptedDebugSession) {
  std::string dir = source_dir("bpt.pro",
                               "pro bpt, n\n"
                               "  s = {a: 1, b: 'two'}\n"
                               "  p = ptr_new(7)\n"
                               "  arr = findgen(3, 4)\n"
                               "  n = n + 1\n"
                               "  print, 'in bpt', n\n"
                               "end\n");
  ASSERT_FALSE(dir.empty());
  KWO_BML_ProcessConfig cfg{};
  cfg.mask = 1;
  cfg.control_context = 4;
  ASSERT_EQ(KWO_BML_Initialize(&cfg), 0) << last_error();
  auto *api = static_cast<IKWOInteractive *>(cfg.interactive);
  ASSERT_NE(api, nullptr);
  int cookie = api->CreateKWOProcess("dbg", &cfg);
  ASSERT_GE(cookie, KWO_BML_FIRST_COOKIE) << last_error();

  Events ev;
  ev.api = api;
  ASSERT_EQ(api->SetInteractiveCallback(cookie, on_event, &ev), 0);
  // A read request answered by the callback.
  ASSERT_EQ(api->ExecuteString(cookie, "read, x, prompt='x? '", nullptr), 0) << last_error();
  ASSERT_EQ(ev.prompts.size(), 1u);
  EXPECT_EQ(ev.prompts[0], "x? ");
  KWO_VARIABLE *x = api->GetKWOVariable(cookie, "x");
  ASSERT_NE(x, nullptr) << last_error();
  EXPECT_EQ(x->type, TYP_FLOAT);
  EXPECT_EQ(x->value.f, 42.0f);
  // Without a callback the question gets its default answer, an empty line.
  ASSERT_EQ(api->ClearInteractiveCallback(cookie), 0);
  ASSERT_EQ(api->ExecuteString(cookie, "y = 'q' & read, y", nullptr), 0) << last_error();
  KWO_VARIABLE *y = api->GetKWOVariable(cookie, "y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->type, TYP_STRING);
  EXPECT_EQ(y->value.str.slen, 0);
  // A program-line request without a callback gets "end": the unit ends at
  // once (the compiler refuses an empty main program) and the session goes on.
  EXPECT_NE(api->ExecuteString(cookie, ".run", nullptr), 0);
  EXPECT_NE(last_error().find("$MAIN$"), std::string::npos) << last_error();
  ASSERT_EQ(api->SetInteractiveCallback(cookie, on_event, &ev), 0);

  // Breakpoints: a bad kind is refused before anything is sent.
  std::string file = dir + "/bpt.pro";
  KWO_BML_Breakpoint bad{file.c_str(), 5, 3, 0, 0, nullptr, 0};
  EXPECT_EQ(api->UpdateBreakpoints(cookie, nullptr, &bad, 1, 0), -1);
  KWO_BML_Breakpoint bp{file.c_str(), 5, 1, 0, 0, nullptr, 0};
  ASSERT_EQ(api->UpdateBreakpoints(cookie, nullptr, &bp, 1, 0), 0) << last_error();
  ASSERT_EQ(api->ExecuteString(cookie, ("cd, '" + dir + "' & bpt, 3").c_str(), nullptr), 0)
      << last_error();

  // The stack view: the procedure stopped at line 5 above the main level.
  IBmlDbgStack *stack = nullptr;
  EXPECT_EQ(api->DbgGetStackInfo(cookie, &stack, 1, 1), -1);
  EXPECT_NE(last_error().find("Invalid value for max frames."), std::string::npos);
  ASSERT_EQ(api->DbgGetStackInfo(cookie, &stack, -1, 1), 0) << last_error();
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->GetFrameCount(), 2);
  EXPECT_EQ(stack->GetTotalFrames(), 2);
  EXPECT_FALSE(stack->IsClipped());
  IBmlDbgFrame *top = stack->GetAt(1);
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->GetRoutine(), "BPT");
  EXPECT_EQ(top->GetLevel(), 2);
  EXPECT_TRUE(top->HasLine());
  EXPECT_EQ(top->GetLine(), 5);
  EXPECT_NE(std::string(top->GetFile()).find("bpt.pro"), std::string::npos);
  EXPECT_EQ(top->GetVariableCount(), 4);
  IBmlDbgVarInfo *n = var(top, "N");
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->IsParameter());
  EXPECT_STREQ(n->GetTypeName(), "INT");
  IBmlDbgVarInfo *s = var(top, "S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetChildCount(), 2);
  EXPECT_STREQ(s->GetAt(1)->GetName(), "B");
  EXPECT_STREQ(s->GetAt(1)->GetValueText(), "two");
  IBmlDbgVarInfo *p = var(top, "P");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->GetChildCount(), 1);
  EXPECT_EQ(std::string(p->GetFirst()->GetName()).rfind("<PtrHeapVar", 0), 0u);
  IBmlDbgVarInfo *arr = var(top, "ARR");
  ASSERT_NE(arr, nullptr);
  EXPECT_TRUE(arr->IsArray());
  EXPECT_EQ(arr->GetDimensionCount(), 2);
  EXPECT_STREQ(arr->GetDisplayIndex(), "0,0");
  stack->Dump();

  // Display index and value set through the views' mirror nodes.
  EXPECT_EQ(api->DbgSetDisplayIndex(cookie, arr->GetMirrorNode(), "[1, 2]"), 0) << last_error();
  EXPECT_EQ(api->DbgSetDisplayIndex(cookie, arr->GetMirrorNode(), "[1, 9]"), -1);
  EXPECT_EQ(api->DbgSetValue(cookie, n->GetMirrorNode(), "41"), 0) << last_error();
  // Nothing ran: only the edited variables changed.
  ASSERT_EQ(api->DbgGetStackInfo(cookie, &stack, -1, 0), 0) << last_error();
  EXPECT_EQ(stack->GetFrameCount(), 1);  // the main level did not change
  top = stack->GetFirst();
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->GetRoutine(), "BPT");
  EXPECT_EQ(top->GetVariableCount(), 2);
  n = var(top, "N");
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->IsDetailsChanged());
  EXPECT_NE(std::string(n->GetValueText()).find("41"), std::string::npos);
  arr = var(top, "ARR");
  ASSERT_NE(arr, nullptr);
  EXPECT_STREQ(arr->GetDisplayIndex(), "1,2");
  EXPECT_NE(std::string(arr->GetDisplayValue()).find("7.0"), std::string::npos);
  // A second request with nothing run in between: an empty view.
  ASSERT_EQ(api->DbgGetStackInfo(cookie, &stack, -1, 0), 0);
  EXPECT_EQ(stack->GetFrameCount(), 0);

  // Heap and system variables.
  IBmlDbgHeapSysvars *heap = nullptr, *sysvars = nullptr;
  ASSERT_EQ(api->DbgGetHeapInfo(cookie, &heap, 1), 0) << last_error();
  ASSERT_NE(heap, nullptr);
  EXPECT_TRUE(heap->IsHeap());
  ASSERT_GE(heap->GetVariableCount(), 1);
  EXPECT_EQ(std::string(heap->GetFirst()->GetName()).rfind("<PtrHeapVar", 0), 0u);
  ASSERT_EQ(api->DbgGetSysvarInfo(cookie, &sysvars, 1), 0) << last_error();
  EXPECT_FALSE(sysvars->IsHeap());
  bool dpi = false;
  for (IBmlDbgVarInfo *v = sysvars->GetFirst(); v; v = sysvars->GetNext()) dpi = dpi || !std::strcmp(v->GetName(), "!DPI");
  EXPECT_TRUE(dpi);

  // The procedure goes on with the edited value.
  ASSERT_EQ(api->BeginTransaction(cookie), 0);
  ASSERT_EQ(api->ExecuteString(cookie, ".continue", nullptr), 0) << last_error();
  ASSERT_EQ(api->ExecuteString(cookie, "retall", nullptr), 0) << last_error();

  // Identifier lists and the recall history belong to the transaction.
  int count = 0;
  EXPECT_EQ(api->GetChromoIDs(cookie, 6, &count), nullptr);
  EXPECT_EQ(count, -1);
  char **ids = api->GetChromoIDs(cookie, 4, &count);
  ASSERT_NE(ids, nullptr) << last_error();
  EXPECT_GT(count, 0);
  char **history = api->GetRecallHistory(cookie, 0, &count);
  ASSERT_NE(history, nullptr) << last_error();
  bool seen = false;
  for (int i = 0; i < count; i++) seen = seen || std::string(history[i]) == "read, x, prompt='x? '";
  EXPECT_TRUE(seen);
  EXPECT_EQ(api->ClearRecallHistory(cookie), 0);
  EXPECT_EQ(api->GetRecallHistory(cookie, 0, &count), nullptr);
  EXPECT_EQ(api->EndTransaction(cookie), 0);
  EXPECT_EQ(api->SetTTYDims(cookie, 40, 100), 0) << last_error();

  // A compile error in a file is told with its position.
  std::ofstream(dir + "/bad.pro") << "pro bad\n  x = = 1\nend\n";
  ev.codes.clear();
  api->ExecuteString(cookie, ".compile bad", nullptr);
  EXPECT_NE(std::find(ev.codes.begin(), ev.codes.end(), KWO_OPS_RSP_COMPILE_ERROR), ev.codes.end());
  ASSERT_FALSE(ev.compile_files.empty());
  EXPECT_NE(ev.compile_files[0].find("bad.pro"), std::string::npos);
  EXPECT_EQ(ev.compile_lines[0], 2);

  // Unknown cookies are refused.
  EXPECT_EQ(api->DbgGetStackInfo(cookie + 1000, &stack, -1, 1), -1);
  EXPECT_EQ(last_error(), "Cookie does not map to any known wrapper objects.");
  EXPECT_EQ(api->DestroyKWOProcess(cookie), 0);
  std::system(("rm -rf " + dir).c_str());
}


// The stack view of a worker stopped in a recursion, one line per frame
// (level, routine, line, variables with their values), innermost first.
std::string recursion_view(const std::string &dir, const char *stored_form, bool breakpoint) {
  if (stored_form)
    setenv("KWO_INTERP_STORED_FORM", stored_form, 1);
  else
    unsetenv("KWO_INTERP_STORED_FORM");
  KWO_BML_ProcessConfig cfg{};
  cfg.mask = 1;
  cfg.control_context = 4;
  if (KWO_BML_Initialize(&cfg) != 0) return "initialize: " + last_error();
  auto *api = static_cast<IKWOInteractive *>(cfg.interactive);
  int cookie = api->CreateKWOProcess("frames", &cfg);
  unsetenv("KWO_INTERP_STORED_FORM");
  if (cookie < KWO_BML_FIRST_COOKIE) return "create: " + last_error();
  std::string file = dir + "/fr_bml.pro", view;
  std::string setup = "cd, '" + dir + "' & resolve_routine, 'fr_bml'";
  if (breakpoint) setup += " & breakpoint, '" + file + "', 2 & breakpoint, '" + file + "', 2, /clear";
  IBmlDbgStack *stack = nullptr;
  if (api->ExecuteString(cookie, setup.c_str(), nullptr) != 0) {
    view = "setup: " + last_error();
  } else if (api->ExecuteString(cookie, "fr_bml, 1", nullptr) != 0 && last_error().find("Stop") == std::string::npos) {
    view = "run: " + last_error();
  } else if (api->DbgGetStackInfo(cookie, &stack, -1, 1) != 0 || !stack) {
    view = "stack: " + last_error();
  } else {
    view = "frames " + std::to_string(stack->GetFrameCount()) + " of " + std::to_string(stack->GetTotalFrames()) + "\n";
    for (int i = stack->GetFrameCount() - 1; i >= 0; i--) {
      IBmlDbgFrame *f = stack->GetAt(i);
      if (!f) continue;
      view += std::to_string(f->GetLevel()) + " " + f->GetRoutine() + " " + (f->HasLine() ? std::to_string(f->GetLine()) : "-");
      for (IBmlDbgVarInfo *v = f->GetFirst(); v; v = f->GetNext())
        view += std::string(" ") + v->GetName() + "=" + v->GetValueText() + (v->IsParameter() ? "(p)" : "");
      view += "\n";
    }
  }
  api->DestroyKWOProcess(cookie);
  return view;
}

TEST(BmlInteractive, RecursionFramesInEachCodeForm) {
  std::string dir = source_dir("fr_bml.pro",
                               "pro fr_bml, n\n"
                               "  v = n * 11\n"
                               "  if n lt 5 then fr_bml, n + 1 else stop\n"
                               "end\n");
  ASSERT_FALSE(dir.empty());
  std::string want = "frames 6 of 6\n";
  for (int n = 5; n >= 1; n--)
    want += std::to_string(n + 1) + " FR_BML 3 N=" + std::string(8 - std::to_string(n).size(), ' ') + std::to_string(n) +
            "(p) V=" + std::string(8 - std::to_string(n * 11).size(), ' ') + std::to_string(n * 11) + "\n";
  want += "1 $MAIN$ 2\n";  // the second statement the worker ran
  std::string decoded = recursion_view(dir, nullptr, false);
  EXPECT_EQ(decoded, want);
  EXPECT_EQ(recursion_view(dir, "1", false), decoded) << "stored form";
  EXPECT_EQ(recursion_view(dir, nullptr, true), decoded) << "after a breakpoint";
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
