// Nesting bounds below the language: the stack check on a thread whose stack
// is small, the walk bound and cycle check, and the folding of deep
// tracebacks.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "kwo_test_env.h"
#include "runtime/depth_guard.h"
#include "runtime/msg_int.h"

namespace {

class DepthGuard : public kwo_test::Session {};

// Levels of about 2 KB each until the guard says the stack is nearly used.
int levels_until_low(int depth) {
  volatile char pad[2048];
  std::memset(const_cast<char *>(pad), depth & 0xff, sizeof pad);
  if (kwo::stack_low()) return depth;
  return levels_until_low(depth + 1) + (pad[depth % sizeof pad] & 0);
}

void *run_levels(void *out) {
  *static_cast<int *>(out) = levels_until_low(0);
  return nullptr;
}

// A thread of the given stack size; answers the levels it reached.
int levels_on_thread(size_t stack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t t;
  int levels = -1;
  EXPECT_EQ(pthread_create(&t, &attr, run_levels, &levels), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  return levels;
}

TEST(StackGuard, SmallThreadStacksStopBeforeTheyOverflow) {
  // The recursion ends before the stack does (it would crash otherwise),
  // and a larger stack reaches deeper.
  int small = levels_on_thread(1u << 20), large = levels_on_thread(16u << 20);
  EXPECT_GT(small, 10);
  EXPECT_GT(large, small * 8);
}

TEST_F(DepthGuard, WalkRefusesACycleAndTooDeepANesting) {
  int a = 0, b = 0;
  {
    kwo::WalkLevel outer("test walk", &a);
    kwo::WalkLevel inner("test walk", &b);
    EXPECT_THROW(kwo::WalkLevel again("test walk", &a), kwo::LongJump);
    // another kind of walk may pass the same node
    kwo::WalkLevel other("other walk", &a);
  }
  // the levels went with their scopes: the node may be entered again
  EXPECT_NO_THROW(kwo::WalkLevel fresh("test walk", &a));
  std::vector<int> nodes(kwo::kWalkDepthMax + 1);
  std::vector<kwo::WalkLevel *> levels;
  bool refused = false;
  for (int &n : nodes) {
    try {
      levels.push_back(new kwo::WalkLevel("deep walk", &n));
    } catch (kwo::LongJump &) {
      refused = true;
      break;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(levels.size(), static_cast<size_t>(kwo::kWalkDepthMax));
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) delete *it;
}

std::vector<std::string> folded(const std::vector<TraceEntry> &in) {
  std::vector<std::string> out;
  for (const TraceEntry &e : kwo_fold_traceback(in))
    out.push_back(e.fold.empty() ? std::string(e.routine) + ":" + std::to_string(e.line) : e.fold);
  return out;
}

TEST(TracebackFold, RunsOfEqualLinesAndLongListings) {
  std::vector<TraceEntry> in;
  for (int i = 0; i < 10; i++) in.push_back({"REC", 2, "rec.pro", {}});
  in.push_back({"$MAIN$", 0, nullptr, {}});
  EXPECT_EQ(folded(in), (std::vector<std::string>{"REC:2", "REC:2", "REC:2", "... last line repeated 7 more times",
                                                  "$MAIN$:0"}));
  // Three equal lines stay as they are.
  in.assign(3, {"REC", 2, "rec.pro", {}});
  EXPECT_EQ(folded(in).size(), 3u);
  // Alternating lines do not fold by runs: the first 30 and last 10 stay.
  in.clear();
  for (int i = 0; i < 100; i++) in.push_back({i % 2 ? "PONG" : "PING", 2 + i % 2, "ping.pro", {}});
  std::vector<std::string> f = folded(in);
  ASSERT_EQ(f.size(), 41u);
  EXPECT_EQ(f[0], "PING:2");
  EXPECT_EQ(f[30], "... 60 more lines");
  EXPECT_EQ(f[40], "PONG:3");
}

}  // namespace
