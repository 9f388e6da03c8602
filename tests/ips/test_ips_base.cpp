// The session server's command queue (with the interpreter thread
// simulated) and its pipe encoding (byte images against a Python struct
// oracle; corrupt streams end the reading cleanly).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ips_pipe.h"
#include "ips_queue.h"

using namespace ips;

namespace {

// ---------------------------------------------------------------- queue

struct Step {
  char op;          // 'L' lock, 'U' unlock, 'E' execute, 'R' replace-execute, 'S' shutdown
  uint32_t owner;   // thread id of the caller (process id 1 for all)
  // Read only for 'E' and 'R'; the lock, unlock and shutdown steps pass "" and it goes unused.
  const char *text;
};

// Runs the steps against a queue drained by a simulated interpreter thread
// and answers the texts of the executed commands in run order.
std::vector<std::string> run_table(const std::vector<Step> &steps) {
  Queue q;
  std::vector<std::string> order;
  std::mutex m;
  Event finished;
  // Stands in for the interpreter: take() hands out the next runnable command, or null when there
  // is none. The thread alone writes order, and run_table reads it only after the join.
  std::thread interp([&] {
    for (;;) {
      Command *c = q.take();
      if (!c) {
        // Null has two meanings: state 0 ends the thread, while in another state there is just
        // nothing to run yet and it sleeps until the queue wakes it.
        if (q.state() == 0) break;
        q.wait(-1);
        continue;
      }
      // These two skip the command_free below. The unlock's execute frees its own command, so c
      // must not be touched once execute returns.
      if (c->type == CMD_ATOMIC_LOCK || c->type == CMD_ATOMIC_UNLOCK) {
        c->execute(c);
        continue;
      }
      if (c->type == CMD_EXECUTE) {
        std::lock_guard<std::mutex> g(m);
        // "END" stops the loop and is not recorded. Each table therefore needs an END statement or
        // an 'S' step, or run_table would stay in finished.wait.
        if (c->text == "END") {
          command_free(c);
          break;
        }
        order.push_back(c->text);
      }
      command_free(c);
    }
    finished.set();
  });
  for (const Step &s : steps) {
    Command *c = nullptr;
    switch (s.op) {
      case 'L':
        c = command_create(CMD_ATOMIC_LOCK, CMDF_SYNC, 1, s.owner);
        // Running the lock means waiting in it, on the interpreter thread. That keeps later
        // commands queued, which is what lets a case replace or reorder them.
        c->execute = command_wait;
        break;
      case 'U':
        c = command_create(CMD_ATOMIC_UNLOCK, 0, 1, s.owner);
        // lock_link is null when the unlock matched no lock, as in the "unlock without lock" case.
        // Otherwise it takes one level off that lock: two nested locks need two unlocks before the
        // wait can end.
        c->execute = [](Command *u) {
          if (u->lock_link) u->lock_link->lock_count--;
          command_free(u);
        };
        break;
      case 'E':
      case 'R':
        c = command_create(CMD_EXECUTE, s.op == 'R' ? CMDF_REPLACE : 0, 1, s.owner);
        c->text = s.text;
        break;
      // The last statement goes straight to shutdown() instead of through command_submit, so its
      // queued flag is set and its mutex, held since creation, is unlocked by hand. The continue
      // skips the submit and done calls below.
      case 'S': {
        Command *last = command_create(CMD_EXECUTE, 0, 1, s.owner);
        last->text = "END";
        last->queued = true;
        last->mutex.unlock();
        q.shutdown(&last, 1);
        continue;
      }
    }
    command_submit(q, c);
    // Gives up the caller's hold on the command, which may free it, so c is not used afterwards.
    command_done(c);
    if (s.op == 'L' || s.op == 'U') usleep(2000);  // let the interpreter reach the lock
  }
  finished.wait(false);
  interp.join();
  return order;
}

// Each row is run through a fresh queue. In the nested case a1 passes in front of its owner's lock
// while b1 waits; the first unlock leaves one level held, so a2 still runs ahead of b1, and the
// second lets b1 go: a1, a2, b1. In the shutdown case END is already in when "late" arrives, so
// nothing is recorded.
TEST(IpsQueue, RunOrderTable) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<std::string> want;
  } cases[] = {
      {"fifo", {{'E', 1, "a"}, {'E', 2, "b"}, {'E', 1, "END"}}, {"a", "b"}},
      {"replace nullifies the queued one",
       {{'L', 9, ""}, {'R', 1, "r1"}, {'R', 1, "r2"}, {'E', 1, "x"}, {'U', 9, ""}, {'E', 1, "END"}},
       {"r2", "x"}},
      {"owner's commands go in front of its lock",
       {{'L', 1, ""}, {'E', 2, "b1"}, {'E', 1, "a1"}, {'U', 1, ""}, {'E', 2, "END"}},
       {"a1", "b1"}},
      {"nested lock needs two unlocks",
       {{'L', 1, ""}, {'L', 1, ""}, {'E', 2, "b1"}, {'E', 1, "a1"}, {'U', 1, ""}, {'E', 1, "a2"}, {'U', 1, ""},
        {'E', 2, "END"}},
       {"a1", "a2", "b1"}},
      {"unlock without lock is a no-op", {{'U', 3, ""}, {'E', 3, "c"}, {'E', 3, "END"}}, {"c"}},
      {"put after shutdown is refused", {{'S', 1, ""}, {'E', 1, "late"}}, {}},
  };
  for (const Case &c : cases) EXPECT_EQ(run_table(c.steps), c.want) << c.name;
}

// At namespace scope because the report hook below is a lambda without captures and can reach only
// such variables.
std::vector<std::string> g_reports;

TEST(IpsQueue, ConsistencyCheckReportsAnUnlockWithoutLock) {
  g_queue_check_report = [](const char *title, const char *text) {
    g_reports.push_back(std::string(title) + ": " + text);
  };
  // A balanced run comes first, to show that the check stays silent when there is nothing to
  // report.
  run_table({{'E', 1, "a"}, {'E', 1, "END"}});
  EXPECT_TRUE(g_reports.empty());
  // Owner 3 has no lock, as the open one belongs to owner 9. The unlock by 9 is still needed:
  // without it the interpreter would stay in the lock and not reach END.
  run_table({{'L', 9, ""}, {'U', 3, ""}, {'U', 9, ""}, {'E', 1, "END"}});
  // Cleared before the ASSERT, which returns from the test on failure and would leave the hook
  // installed for later tests.
  g_queue_check_report = nullptr;
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.front(), "IPS_QueuePut(): Normal put: Atomic unlock: NULL lock.");
}

// No thread drains this queue, so a submit that waited for the synchronous command to run would
// hang here.
TEST(IpsQueue, SyncPutAfterShutdownDoesNotWait) {
  Queue q;
  q.close();
  Command *c = command_create(CMD_GET_VAR, CMDF_SYNC, 1, 1);
  command_submit(q, c);  // returns at once: the queue refused it
  EXPECT_FALSE(c->queued);
  command_done(c);       // and frees it
}

// A shutdown while the interpreter thread waits inside an open atomic group
// (its owner never unlocks, or went away): the lock is released by the
// thread that waits in it, never pulled from under that wait, and the
// shutdown's last statement still runs.
TEST(IpsQueue, ShutdownDuringAnOpenGroupLeavesTheLockToItsWaiter) {
  Queue q;
  // Shared between the interpreter thread, the thread that frees the lock and the test body, hence
  // atomic.
  std::atomic<bool> in_wait{false}, freed_under_wait{false}, ran_last{false};
  std::thread::id interp_id;
  Event at_lock;
  std::thread interp([&] {
    for (;;) {
      Command *c = q.take();
      if (!c) {
        q.wait(-1);
        continue;
      }
      if (c->type == CMD_ATOMIC_LOCK) {
        // in_wait spans the whole execute call, so the release hook can tell whether the lock is
        // freed while someone still waits in it.
        in_wait = true;
        at_lock.set();
        c->execute(c);
        in_wait = false;
        continue;
      }
      // Worked out before command_free, since c and its text may be gone after it.
      bool last = c->type == CMD_EXECUTE && c->text == "END";
      command_free(c);
      if (last) {
        ran_last = true;
        break;
      }
    }
  });
  // Set before the lock is submitted, so the release hook cannot run with an empty id.
  interp_id = interp.get_id();
  Command *lock = command_create(CMD_ATOMIC_LOCK, CMDF_SYNC, 1, 1);
  lock->execute = command_wait;
  // Runs when the lock is released. A release by the interpreter thread itself is allowed even
  // while in_wait is set; one by another thread during the wait is the failure looked for.
  lock->release = [&](Command *) {
    if (in_wait.load() && std::this_thread::get_id() != interp_id) freed_under_wait = true;
  };
  command_submit(q, lock);
  command_done(lock);
  at_lock.wait(false);
  usleep(20000);  // well inside the lock's wait
  // Another caller's synchronous statement waits behind the group.
  std::thread other([&] {
    Command *c = command_create(CMD_EXECUTE, CMDF_SYNC, 1, 2);
    c->text = "other";
    command_submit(q, c);
    command_done(c);
  });
  // Gives the other caller time to queue its statement, so that the shutdown finds it waiting.
  usleep(20000);
  Command *last = command_create(CMD_EXECUTE, 0, 1, 1);
  last->text = "END";
  last->mutex.unlock();
  q.shutdown(&last, 1);
  other.join();  // released by the shutdown
  interp.join();
  EXPECT_FALSE(freed_under_wait.load());
  EXPECT_TRUE(ran_last.load());
}

// ---------------------------------------------------------------- pipe

std::string hex(const std::string &b) {
  static const char *d = "0123456789abcdef";
  std::string h;
  // Unsigned, so that a byte of 0x80 or more does not turn into a negative index after the shift.
  for (unsigned char ch : b) {
    h.push_back(d[ch >> 4]);
    h.push_back(d[ch & 15]);
  }
  return h;
}

// The oracle: a Python expression over struct.pack, printed as hex.
std::string oracle(const std::string &expr) {
  // The expression lands inside a double-quoted shell argument, so it may use single quotes only,
  // and no $ or backtick.
  std::string cmd = "/usr/bin/python3 -c \"import struct; p=struct.pack; print((" + expr + ").hex())\"";
  FILE *f = popen(cmd.c_str(), "r");
  // An empty answer fails the case, as each expected image has at least one byte.
  if (!f) return "";
  char buf[65536];
  std::string out;
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Builds a one-dimensional descriptor around data, which is not copied and stays the caller's;
// only the descriptor is to be freed. calloc leaves the remaining fields zero, as the expected
// images need. Three 2-byte elements give arr_len 6.
KWO_ARRAY *make_array(size_t elt, int64_t n, void *data) {
  auto *a = static_cast<KWO_ARRAY *>(std::calloc(1, sizeof(KWO_ARRAY)));
  a->elt_len = static_cast<KWO_MEMINT>(elt);
  a->n_elts = n;
  a->arr_len = static_cast<KWO_MEMINT>(elt) * n;
  a->n_dim = 1;
  a->dim[0] = n;
  a->data = static_cast<UCHAR *>(data);
  std::memcpy(a->guard, "DRRADRRA", 8);
  return a;
}

TEST(IpsPipe, ByteImagesMatchTheStructOracle) {
  struct Case {
    const char *name;
    std::function<void(PipeWriter &)> write;
    std::string expr;
  };
  // Static, so that the captureless lambdas in the table can use these values.
  static int16_t ints[3] = {1, -2, 300};
  // The second string is empty with a null pointer; in the string array image its text is sent as
  // length -1.
  static KWO_STRING strs[2] = {{2, 0, const_cast<char *>("ab")}, {0, 0, nullptr}};
  static KWO_ARRAY *ia = make_array(2, 3, ints);
  static KWO_ARRAY *sa = make_array(16, 2, strs);
  // A descriptor image is 40 + 64 + 16 + 8 = 128 bytes. Only the sizes, the dimension and the
  // guard are nonzero: no address goes into the pipe.
  const std::string desc_int =
      "p('<qqqqBBhi',2,6,3,0,1,0,0,0)+p('<8q',3,0,0,0,0,0,0,0)+p('<qq',0,0)+b'DRRADRRA'";
  const std::string desc_str =
      "p('<qqqqBBhi',16,32,2,0,1,0,0,0)+p('<8q',2,0,0,0,0,0,0,0)+p('<qq',0,0)+b'DRRADRRA'";
  // A variable is a presence word, then a 24-byte cell: type, flags and padding in 8 bytes, the
  // value in 16. Array cells carry 16 zero bytes as value, followed by descriptor and data.
  std::vector<Case> cases = {
      {"null text", [](PipeWriter &w) { w.str(nullptr); }, "p('<i',-1)"},
      {"empty text", [](PipeWriter &w) { w.str(""); }, "p('<i',0)"},
      {"text", [](PipeWriter &w) { w.str("hello"); }, "p('<i',5)+b'hello'"},
      {"list without count",
       [](PipeWriter &w) {
         char *l[] = {const_cast<char *>("a"), const_cast<char *>("bc"), const_cast<char *>("d"), nullptr};
         // With count 0 the writer counts for itself, and includes the closing null: 4 entries,
         // the last one sent as -1.
         w.str_list(l, 0);
       },
       "p('<i',4)+p('<i',1)+b'a'+p('<i',2)+b'bc'+p('<i',1)+b'd'+p('<i',-1)"},
      {"null list", [](PipeWriter &w) { w.str_list(nullptr, 0); }, "p('<i',0)"},
      {"no variable", [](PipeWriter &w) { w.variable(nullptr); }, "p('<i',0)"},
      {"long scalar",
       [](PipeWriter &w) {
         KWO_VARIABLE v{};
         v.type = TYP_LONG;
         v.flags = VAR_TEMPORARY;
         v.value.l = -7;
         w.variable(&v);
       },
       "p('<i',1)+p('<BBB5x',3,2,0)+p('<i12x',-7)"},
      {"double scalar",
       [](PipeWriter &w) {
         KWO_VARIABLE v{};
         v.type = TYP_DOUBLE;
         v.value.d = 2.5;
         w.variable(&v);
       },
       "p('<i',1)+p('<BBB5x',5,0,0)+p('<d8x',2.5)"},
      {"string scalar",
       [](PipeWriter &w) {
         KWO_VARIABLE v{};
         v.type = TYP_STRING;
         v.value.str.slen = 3;
         v.value.str.s = const_cast<char *>("xyz");
         w.variable(&v);
       },
       "p('<i',1)+p('<BBB5x',7,0,0)+p('<ih2x8x',3,0)+b'xyz'"},
      {"empty string scalar",
       [](PipeWriter &w) {
         KWO_VARIABLE v{};
         v.type = TYP_STRING;
         w.variable(&v);
       },
       "p('<i',1)+p('<BBB5x',7,0,0)+p('<ih2x8x',0,0)"},
      {"structure: the cell only",
       [](PipeWriter &w) {
         KWO_VARIABLE v{};
         v.type = TYP_STRUCT;
         // The three flags add up to 0x34, the 0x14 of a plain array plus 0x20.
         v.flags = VAR_ARRAY | VAR_DYNAMIC | VAR_STRUCT;
         w.variable(&v);
       },
       "p('<i',1)+p('<BBB5x',8,0x34,0)+bytes(16)"},
      {"int array",
       [](PipeWriter &w) {
         KWO_VARIABLE v{};
         v.type = TYP_INT;
         v.flags = VAR_ARRAY | VAR_DYNAMIC;
         v.value.arr = ia;
         w.variable(&v);
       },
       "p('<i',1)+p('<BBB5x',2,0x14,0)+bytes(16)+" + desc_int + "+p('<3h',1,-2,300)"},
      {"string array",
       [](PipeWriter &w) {
         KWO_VARIABLE v{};
         v.type = TYP_STRING;
         v.flags = VAR_ARRAY | VAR_DYNAMIC;
         v.value.arr = sa;
         w.variable(&v);
       },
       "p('<i',1)+p('<BBB5x',7,0x14,0)+bytes(16)+" + desc_str +
           "+p('<ih10x',2,0)+p('<ih10x',0,0)+p('<i',2)+b'ab'+p('<i',-1)"},
      {"empty state",
       [](PipeWriter &w) {
         IPS_INTERPRETER_STATE st{};
         w.state(&st);
       },
       "p('<BBi',0,0,0)"},
      {"scope without changes",
       [](PipeWriter &w) {
         IPS_INTERPRETER_STATE st{};
         // Only the scope is marked as sent. Its own changed byte is 0, yet level 3 and count 4
         // still follow.
         st.sysvarsChanged = 1;
         st.sysvarScope.level = 3;
         st.sysvarScope.count = 4;
         w.state(&st);
       },
       "p('<B',1)+p('<Bii',0,3,4)+p('<Bi',0,0)"},
  };
  for (const Case &c : cases) {
    PipeWriter w;
    c.write(w);
    EXPECT_EQ(hex(w.bytes()), oracle(c.expr)) << c.name;
  }
}

// Feeds bytes to a reader through a pipe.
struct Feed {
  int fds[2];
  explicit Feed(const std::string &bytes) {
    EXPECT_EQ(pipe(fds), 0);
    // Written before anyone reads, so the bytes must fit into the pipe's buffer or this call would
    // block.
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the write end closed, a reader that wants more bytes meets the end of the stream
    // instead of waiting; the truncated cases depend on it.
    close(fds[1]);
  }
  ~Feed() { close(fds[0]); }
};

std::string le32(int32_t v) { return std::string(reinterpret_cast<char *>(&v), 4); }

TEST(IpsPipe, RoundTripKeepsNullAndEmptyApart) {
  PipeWriter w;
  w.str(nullptr);
  w.str("");
  w.str("abc");
  static int16_t ints[3] = {4, 5, 6};
  KWO_VARIABLE v{};
  v.type = TYP_INT;
  v.flags = VAR_ARRAY | VAR_DYNAMIC;
  v.value.arr = make_array(2, 3, ints);
  w.variable(&v);
  // The writer holds its own bytes by now, so what is read back cannot lean on this descriptor.
  std::free(v.value.arr);
  Feed f(w.bytes());
  PipeReader r(f.fds[0]);
  std::string s;
  bool present = true;
  ASSERT_TRUE(r.str(&s, &present));
  EXPECT_FALSE(present);
  ASSERT_TRUE(r.str(&s, &present));
  EXPECT_TRUE(present);
  EXPECT_EQ(s, "");
  char small[3];
  // The buffer holds "ab" and the terminator. The uncopied 'c' must still be consumed, or the
  // variable after it would be read from the wrong byte.
  ASSERT_TRUE(r.str_into(small, sizeof small));  // cut to the buffer
  EXPECT_STREQ(small, "ab");
  KWO_VARIABLE *got = nullptr;
  ASSERT_TRUE(r.variable(&got));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(reinterpret_cast<int16_t *>(got->value.arr->data)[2], 6);
  free_value(got);
}

// The debugger view reaches a proxy as it is: a scalar's record has no
// display value, an array's has the first element's text, names and value
// texts come through.
TEST(IpsPipe, StateRoundTripKeepsDisplayValues) {
  IPS_VAR_INFO arr{}, scalar{};
  scalar.id = 7;
  scalar.type = TYP_LONG;
  scalar.name = const_cast<char *>("X");
  std::snprintf(scalar.valueText, sizeof scalar.valueText, "%s", "       3");
  // The records form a linked list, scalar first, and frame.count below matches its two entries.
  scalar.next = &arr;
  arr.id = 8;
  arr.type = TYP_INT;
  arr.ndims = 1;
  arr.name = const_cast<char *>("V");
  std::snprintf(arr.valueText, sizeof arr.valueText, "%s", "INT[3]");
  arr.displayValue = const_cast<char *>("       4");
  IPS_SCOPE_INFO frame{};
  frame.changed = 0x1f;
  frame.level = 1;
  frame.count = 2;
  frame.records = &scalar;
  IPS_INTERPRETER_STATE st{};
  st.framesChanged = 1;
  st.frameCount = st.frameCapacity = 1;
  st.frames = &frame;
  PipeWriter w;
  w.state(&st);
  Feed f(w.bytes());
  PipeReader r(f.fds[0]);
  IPS_INTERPRETER_STATE got{};
  ASSERT_TRUE(r.state(&got));
  ASSERT_EQ(got.frameCount, 1);
  IPS_VAR_INFO *x = got.frames[0].records;
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->next, nullptr);
  EXPECT_STREQ(x->name, "X");
  EXPECT_STREQ(x->valueText, "       3");
  EXPECT_EQ(x->displayValue, nullptr);
  EXPECT_STREQ(x->next->name, "V");
  EXPECT_EQ(x->next->id, 8);
  ASSERT_NE(x->next->displayValue, nullptr);
  EXPECT_STREQ(x->next->displayValue, "       4");
  // Frees what the reader allocated. The source st points at locals and literals and must not be
  // passed here.
  free_state_mirror(&got);
}

TEST(IpsPipe, CorruptStreamsEndCleanly) {
  // 4 bytes of presence and a 24-byte cell; the truncated case keeps 10, which ends 6 bytes into
  // the cell.
  const std::string cell_long = le32(1) + std::string("\x03\x00\x00", 3) + std::string(21, '\0');
  std::string desc_bad(128, '\0');
  // 2 x 4 is 8, not 6.
  int64_t elt = 2, len = 6, n = 4;  // byte count is not element size x count
  std::memcpy(&desc_bad[0], &elt, 8);
  std::memcpy(&desc_bad[8], &len, 8);
  std::memcpy(&desc_bad[16], &n, 8);
  desc_bad[32] = 1;
  std::memcpy(&desc_bad[40], &n, 8);
  std::string huge_desc = desc_bad;
  // 2^39 elements of 2 bytes make exactly 2^40, so here the product agrees and the size itself is
  // what is wrong.
  int64_t big = int64_t(1) << 40;
  std::memcpy(&huge_desc[8], &big, 8);
  int64_t bign = big / 2;
  std::memcpy(&huge_desc[16], &bign, 8);
  std::memcpy(&huge_desc[40], &bign, 8);
  const std::string arr_cell = le32(1) + std::string("\x02\x14\x00", 3) + std::string(21, '\0');
  struct Case {
    const char *name;
    std::string bytes;
    int what;  // 0 text, 1 variable, 2 list, 3 state
  } cases[] = {
      {"negative length", le32(-5), 0},
      {"huge length", le32(0x7fffffff), 0},
      {"truncated text", le32(10) + "abc", 0},
      {"empty stream", "", 0},
      {"bad presence word", le32(7), 1},
      {"type above 15", le32(1) + std::string("\x20\x00\x00", 3) + std::string(21, '\0'), 1},
      {"truncated cell", cell_long.substr(0, 10), 1},
      {"array byte count mismatch", arr_cell + desc_bad, 1},
      {"huge array", arr_cell + huge_desc, 1},
      {"negative string length in cell",
       le32(1) + std::string("\x07\x00\x00\x00\x00\x00\x00\x00", 8) + le32(-3) + std::string(12, '\0'), 1},
      {"huge list", le32(0x40000000), 2},
      {"negative list", le32(-2), 2},
      {"huge frame count", std::string("\x00\x01", 2) + le32(0x7fffffff) + le32(0), 3},
      {"bad tree presence", std::string("\x01\x04", 2) + le32(0) + le32(0) + std::string("\x05", 1), 3},
  };
  for (const Case &c : cases) {
    Feed f(c.bytes);
    PipeReader r(f.fds[0]);
    // Starts true, so a row whose kind matches no reader call fails.
    bool ok = true;
    std::string s;
    KWO_VARIABLE *v = nullptr;
    std::vector<std::string> list;
    std::vector<bool> present;
    IPS_INTERPRETER_STATE st{};
    switch (c.what) {
      case 0: ok = r.str(&s); break;
      case 1: ok = r.variable(&v); break;
      case 2: ok = r.str_list(&list, &present); break;
      case 3: ok = r.state(&st); break;
    }
    EXPECT_FALSE(ok) << c.name;
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(v, nullptr) << c.name;
    // A state that failed halfway may own some parts already; for the other kinds st is still all
    // zero.
    free_state_mirror(&st);
  }
}

}  // namespace
