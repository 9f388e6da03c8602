// Line input through the host's line editor, the command recall buffer with
// hidden timestamps and its history file, and the journal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kwo/osrtn.h"
#include "runtime/exec_int.h"
#include "runtime/runtime_int.h"
#include "wintoolkit/pump.h"

namespace {

// Holds the text of the line being read and, while KWO_RLINE_F_PENDING is set, of the last line
// read; KWO_RlineCommit takes it from here, not from the caller's buffer.
char g_line_buf[KWO_RLINE_BUFSIZE];
KWO_RLINE_STATE g_rline = {0, 0, nullptr, 0, "", {0, 0, g_line_buf}, KWO_RLINE_BUFSIZE - 1};
// A ring of commands: next is the slot to write, so the newest command sits just before it.
// position and depth are the recall cursor, and past_oldest is set once recall has run off the old
// end. A slot with slen 0 is empty.
KWO_RBUF_STATE g_rbuf = {0, 0, 0, 0, 0, nullptr};
// Set by a clear and dropped by the next stored command; it lets KWO_RbufSaveHistory tell a buffer
// emptied on request, whose history file must go, from one that merely holds nothing.
bool g_rbuf_cleared = false;
bool g_rbuf_init = false;
FILE *g_journal = nullptr;
char g_timestamp[64];

const char kStampOpen[] = " <!-- ";

// Frees the text only when the descriptor is marked dynamic, then empties the descriptor, so a
// second call on it does nothing.
void str_free(KWO_STRING *s) {
  if (s->s && (s->stype & KWO_STRING_DYNAMIC)) KWO_MemFree(s->s);
  s->s = nullptr;
  s->slen = 0;
  s->stype = 0;
}

// Copies text before releasing the old string, so a failed allocation returns false with s
// unchanged, and text may even point into the string being replaced.
bool str_set(KWO_STRING *s, const char *text, size_t len, const char *use) {
  char *p = static_cast<char *>(KWO_MemAlloc(len + 1, use, MSG_RET));
  if (!p) return false;
  std::memcpy(p, text, len);
  p[len] = '\0';
  str_free(s);
  s->s = p;
  s->slen = (int32_t)len;
  s->stype = KWO_STRING_DYNAMIC;
  return true;
}

// Local time in the form 05-Mar-2024 09:07:02.00. The month comes from the table rather than the
// locale, and the hundredths are a fixed 00.
std::string now_text() {
  static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::time(nullptr);
  std::tm tmv;
  localtime_r(&t, &tmv);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d.00", tmv.tm_mday, months[tmv.tm_mon],
                tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return buf;
}

// Position of the last " <!-- " within the first len characters, or -1.
long stamp_pos(const char *s, long len) {
  // Searching from the end keeps a " <!-- " typed within the command itself as part of the
  // command. With len below 6 the loop does not run and the result is -1.
  for (long i = len - (long)std::strlen(kStampOpen); i >= 0; i--)
    if (std::strncmp(s + i, kStampOpen, std::strlen(kStampOpen)) == 0) return i;
  return -1;
}

// An empty string also counts as blank here.
bool only_blanks_commas(const char *s) {
  for (; *s; s++)
    if (*s != ' ' && *s != '\t' && *s != ',') return false;
  return true;
}

// KWO_RbufSaveHistory cuts the last two parts off this path again to create each directory level,
// so the depth here and the cuts there must change together.
std::string history_dir() {
  const char *home = KWO_FileOpGetHomeDir();
  return std::string(home ? home : "") + "/.kwo/kwo/rbuf";
}

int int_pref(const char *name, int dflt) { return kwo_exec::pref_int(name, dflt); }

// A failed write or flush closes the journal and clears both places that show its unit, so callers
// need no check of their own: later calls find g_journal null and return.
void journal_write_line(const char *prefix, const char *text) {
  if (!g_journal) return;
  if (std::fprintf(g_journal, "%s%s\n", prefix, text) < 0 || std::fflush(g_journal) != 0) {
    KWO_Message(KWO_M_GENERIC, MSG_RET, "Journal file could not be written; journaling stopped.");
    std::fclose(g_journal);
    g_journal = nullptr;
    KWO_JournalUnit = 0;
    *KWO_SysvJournalAddr() = 0;
  }
}

// Does nothing harmful when the journal is already closed, since it tests g_journal. The system
// variable is not touched here; journal_routine resets it when it closes the journal.
void journal_exit_handler() {
  if (g_journal) std::fclose(g_journal);
  g_journal = nullptr;
  KWO_JournalUnit = 0;
}

}  // namespace

extern "C" {

// 128 while a journal is open, 0 otherwise.
int KWO_JournalUnit = 0;
int KWO_JournalAll = 0;

KWO_RLINE_STATE *KWO_RlineGetState(void) { return &g_rline; }
KWO_RBUF_STATE *KWO_RbufGetState(void) {
  KWO_RbufInit();
  return &g_rbuf;
}

// Puts a NUL over the blank that starts the stamp and leaves slen at the full length. "print, 1"
// with its 33-character stamp has slen 41 but then reads as 8 characters. A strlen that differs
// from slen is thus the mark of a hidden stamp, which the other recall functions test.
void KWO_Rbuf_Hide_Timestamp(KWO_STRING *s) {
  if (!s || !s->s || s->slen <= 0) return;
  if ((long)std::strlen(s->s) != s->slen) return;  // already hidden
  long p = stamp_pos(s->s, s->slen);
  if (p >= 0) s->s[p] = '\0';
}

// Undoes the hiding by putting the blank back over the first NUL; a string whose strlen equals
// slen has nothing hidden and stays as it is.
void KWO_Rbuf_Unhide_Timestamp(KWO_STRING *s) {
  if (!s || !s->s || s->slen <= 0) return;
  size_t vis = std::strlen(s->s);
  if ((long)vis != s->slen) s->s[vis] = ' ';
}

void KWO_RbufInit(void) {
  if (g_rbuf_init) return;
  // Raised before the work starts, so that a nested call returns at once instead of allocating a
  // second buffer.
  g_rbuf_init = true;
  KWO_INT *edit = KWO_SysvEditInputAddr();
  int size = int_pref("KWO_RBUF_SIZE", 500);
  // An edit input value above 1 is itself the buffer size and overrides the preference; 0 or 1
  // leaves the preference in force. With 200 there the buffer has 200 slots.
  if (edit && *edit > 1) size = *edit;
  if (size < 1) size = 500;
  g_rbuf.entries = static_cast<KWO_STRING *>(KWO_MemAlloc((KWO_UMEMINT)size * sizeof(KWO_STRING), "command recall buffer", MSG_EXIT));
  std::memset(g_rbuf.entries, 0, (size_t)size * sizeof(KWO_STRING));
  g_rbuf.size = size;
  g_rbuf.next = g_rbuf.past_oldest = g_rbuf.position = g_rbuf.depth = 0;
  // A committed new size resizes the buffer at once.
  KWO_PrefRegCommitCBKWO_RBUF_SIZE([] { KWO_RbufResize(int_pref("KWO_RBUF_SIZE", 500)); });
  KWO_ExitRegister(KWO_RbufSaveHistory);
  // Comes last because loading writes into the entries and relies on size and next being set.
  KWO_RbufLoadHistory();
}

// Stores a command without moving the recall cursor; KWO_RbufReset does that.
void KWO_RbufAdd(const char *text) {
  KWO_RbufInit();
  std::string t(text ? text : "");
  // A line pasted together with its prompt loses the prompt and the blanks after it: "KWO> print,
  // 1" is stored as "print, 1", and a bare prompt is dropped.
  if (t.compare(0, 4, "KWO>") == 0 || t.compare(0, 5, "MERU>") == 0) {
    size_t k = t[0] == 'K' ? 4 : 5;
    while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) k++;
    t = t.substr(k);
    if (t.empty()) return;
  }
  // Adding size before the modulo keeps the index from going negative: with next 0 and size 500
  // the newest slot is 499.
  int newest = (g_rbuf.next - 1 + g_rbuf.size) % g_rbuf.size;
  KWO_STRING *ne = &g_rbuf.entries[newest];
  // The comparison ends at the NUL before the hidden stamp, so repeating the newest command adds
  // nothing, whatever the time. An older duplicate is stored again.
  if (ne->s && t == ne->s) return;
  KWO_STRING *e = &g_rbuf.entries[g_rbuf.next];
  std::string full = t + kStampOpen + now_text() + " -->";
  // str_set frees what the slot held, so a full ring loses its oldest command here. On failure
  // next stays put and the old entry survives.
  if (!str_set(e, full.c_str(), full.size(), "to add timestamp to command")) return;
  KWO_Rbuf_Hide_Timestamp(e);
  g_rbuf.next = (g_rbuf.next + 1) % g_rbuf.size;
  g_rbuf_cleared = false;
}

// Moves the cursor to an older command with -1 and a newer one with 1; depth counts the steps back
// from the starting point. The returned entry still belongs to the buffer.
KWO_STRING *KWO_RbufRecall(int direction) {
  KWO_RbufInit();
  KWO_RBUF_STATE &r = g_rbuf;
  if (direction == -1) {
    if (r.past_oldest) return nullptr;
    int pos = (r.position - 1 + r.size) % r.size;
    // The depth limit stops a full ring from being walked round twice, the length test stops at
    // the first empty slot. With commands in slots 0 to 2 and next 3, recall gives 2, 1, 0, then
    // null.
    if (r.depth + 1 <= r.size && r.entries[pos].slen > 0) {
      r.depth++;
      r.position = pos;
      return &r.entries[pos];
    }
    r.past_oldest = 1;
    return nullptr;
  }
  if (direction == 1) {
    if (r.depth == 0) return nullptr;
    if (r.past_oldest) {
      // The step past the oldest command did not move position, so the first step forward shows
      // the oldest command again, and only the next one moves on.
      r.past_oldest = 0;
      return &r.entries[r.position];
    }
    r.depth--;
    r.position = (r.position + 1) % r.size;
    return r.depth > 0 ? &r.entries[r.position] : nullptr;
  }
  return nullptr;
}

int KWO_RbufReset(void) {
  KWO_RbufInit();
  g_rbuf.past_oldest = 0;
  g_rbuf.position = g_rbuf.next;
  g_rbuf.depth = 0;
  return g_rbuf.next;
}

void KWO_RbufClear(void) {
  KWO_RbufInit();
  for (int i = 0; i < g_rbuf.size; i++) str_free(&g_rbuf.entries[i]);
  g_rbuf.next = g_rbuf.past_oldest = g_rbuf.position = g_rbuf.depth = 0;
  g_rbuf_cleared = true;
}

// Keeps the newest commands that fit and returns 1, or returns 0 with the old buffer intact when n
// is not positive or memory runs out.
int KWO_RbufResize(int n) {
  KWO_RbufInit();
  if (n <= 0) return 0;
  if (n == g_rbuf.size) return 1;
  auto *ne = static_cast<KWO_STRING *>(KWO_MemAlloc((KWO_UMEMINT)n * sizeof(KWO_STRING), "resizing the command recall buffer", MSG_RET));
  if (!ne) return 0;
  std::memset(ne, 0, (size_t)n * sizeof(KWO_STRING));
  // Stored commands, oldest first.
  std::vector<KWO_STRING> stored;
  // Starting at next gives the oldest command first in a full ring; in a partly filled one the
  // empty slots met on the way are skipped.
  for (int k = 0; k < g_rbuf.size; k++) {
    KWO_STRING &e = g_rbuf.entries[(g_rbuf.next + k) % g_rbuf.size];
    if (e.slen > 0) stored.push_back(e);
  }
  int count = (int)stored.size() < n ? (int)stored.size() : n;
  int drop = (int)stored.size() - count;
  for (int k = 0; k < drop; k++) str_free(&stored[k]);
  // The descriptors move over with their text pointers, so the texts now belong to the new array
  // and only the old array itself is freed below.
  for (int k = 0; k < count; k++) ne[k] = stored[drop + k];
  KWO_MemFree(g_rbuf.entries);
  g_rbuf.entries = ne;
  g_rbuf.size = n;
  // Four commands resized to 3 slots drop one, fill the array and wrap next to 0; resized to 10
  // they take slots 0 to 3 and next is 4.
  g_rbuf.next = count == n ? 0 : count;
  int depth = g_rbuf.depth;
  if (depth > n) depth = n;
  if (depth > count) depth = count;
  g_rbuf.depth = depth;
  // Keeps the cursor on the same command when that command survives: with 4 stored and depth 2 it
  // lands on slot 2, the second newest.
  g_rbuf.position = count - depth;
  return 1;
}

// Gives the newest command's stamp with its leading blank, or an empty string if there is none.
// The result is a static buffer that the next call overwrites.
const char *KWO_RbufGetCurrentTimestamp(void) {
  KWO_RbufInit();
  g_timestamp[0] = '\0';
  KWO_STRING *e = &g_rbuf.entries[(g_rbuf.next - 1 + g_rbuf.size) % g_rbuf.size];
  if (!e->s || e->slen <= 0) return g_timestamp;
  size_t vis = std::strlen(e->s);
  if ((long)vis == e->slen) return g_timestamp;
  std::string whole(e->s, (size_t)e->slen);
  whole[vis] = ' ';
  std::snprintf(g_timestamp, sizeof g_timestamp, "%s", whole.c_str() + vis);
  return g_timestamp;
}

KWO_VARIABLE *KWO_RbufGetCommands(int timestamps) {
  KWO_RbufInit();
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, g_rbuf.size, 1, &res));
  int k = 0;
  for (int i = 0; i < g_rbuf.size; i++) {
    // Twice the size is added because next - 1 - i can fall to -size: with next 0, size 500 and i
    // 499 the sum is 500, which gives slot 0.
    KWO_STRING *e = &g_rbuf.entries[(g_rbuf.next - 1 - i + 2 * g_rbuf.size) % g_rbuf.size];
    // Empty slots are skipped without advancing k, so the commands lie together at the front,
    // newest first, in a vector as long as the buffer.
    if (e->slen <= 0) continue;
    if (timestamps) {
      std::string whole(e->s, (size_t)e->slen);
      size_t vis = std::strlen(e->s);
      if (vis < whole.size()) whole[vis] = ' ';
      KWO_StrStore(&out[k++], whole.c_str());
    } else {
      KWO_StrStore(&out[k++], e->s);
    }
  }
  return res;
}

void KWO_RbufHelp(int timestamps) {
  // The line that asked for this list may still be pending; committing it first lets it appear in
  // the list unless it is marked not to be saved.
  KWO_RlineCommit();
  KWO_RbufInit();
  KWO_ToutPrintf(0xC, "Recall buffer length: %d", g_rbuf.size);
  for (int i = 0; i < g_rbuf.size; i++) {
    KWO_STRING *e = &g_rbuf.entries[(g_rbuf.next - 1 - i + 2 * g_rbuf.size) % g_rbuf.size];
    if (e->slen <= 0) break;
    std::string text = e->s;
    if (timestamps) {
      text.assign(e->s, (size_t)e->slen);
      size_t vis = std::strlen(e->s);
      if (vis < text.size()) text[vis] = ' ';
    }
    KWO_ToutPrintf(0xC, "%d\t%s", i + 1, text.c_str());
    if (KWO_BailOut(0)) break;
  }
}

void KWO_RbufLoadHistory(void) {
  if (!int_pref("KWO_RBUF_PERSIST", 1)) return;
  std::string path = history_dir() + "/history";
  FILE *fp = std::fopen(path.c_str(), "r");
  if (!fp) return;
  std::vector<char> line(32770);
  // The file holds the newest command first, so lines go backwards from next: into a fresh buffer
  // of 500 the first goes to slot 499, the second to 498. Lines beyond the buffer size are left
  // unread.
  for (int k = 0; k < g_rbuf.size && std::fgets(line.data(), (int)line.size(), fp); k++) {
    size_t n = std::strlen(line.data());
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    KWO_STRING *e = &g_rbuf.entries[(g_rbuf.next - 1 - k + 2 * g_rbuf.size) % g_rbuf.size];
    // A line without a stamp is kept whole, since hiding then finds nothing.
    if (str_set(e, line.data(), n, "loading command recall buffer")) KWO_Rbuf_Hide_Timestamp(e);
  }
  std::fclose(fp);
}

void KWO_RbufSaveHistory(void) {
  if (!g_rbuf_init || !int_pref("KWO_RBUF_PERSIST", 1)) return;
  std::string dir = history_dir();
  std::string root = dir.substr(0, dir.rfind('/'));
  std::string top = root.substr(0, root.rfind('/'));
  // The results are ignored: a directory that exists also makes mkdir fail, and a missing one
  // shows up when the temporary file cannot be opened.
  mkdir(top.c_str(), 0755);
  mkdir(root.c_str(), 0755);
  // The Readme is written only when this call creates the directory, so one the user deleted does
  // not come back.
  if (mkdir(dir.c_str(), 0755) == 0) {
    FILE *rd = std::fopen((dir + "/Readme.txt").c_str(), "w");
    if (rd) {
      static const char *lines[] = {
          "   This directory is used by KWO to hold the contents of the user",
          "command recall buffer between KWO sessions.",
          "",
          "If the KWO_RBUF_PERSIST preference is True, KWO writes the",
          "contents of its command recall buffer to a command history",
          "file here when it exits. Subsequent KWO invocations read the",
          "history file to initialize their buffer.",
          "",
          "You may remove any files found here. If you remove a history",
          "file, the next KWO invocation will not find it, and will instead",
          "start with an empty command recall buffer"};
      std::fprintf(rd, "KWO Saved Command History\n\n");
      for (const char *l : lines) std::fprintf(rd, "%s\n", l);
      std::fclose(rd);
    }
  }
  std::string hist = dir + "/history";
  // Cleared and not used since: the old history file is removed, as the user would otherwise get
  // the cleared commands back next session.
  if (g_rbuf_cleared && g_rbuf.next == 0 && g_rbuf.past_oldest == 0 && g_rbuf.position == 0 && g_rbuf.depth == 0 &&
      g_rbuf.entries[0].slen <= 0) {
    unlink(hist.c_str());
    return;
  }
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  char name[600];
  // Host name and process id keep sessions that end together from writing into one another's
  // temporary file, even in a shared home directory.
  std::snprintf(name, sizeof name, "history_%s_%s", host, std::to_string((long long)getpid()).c_str());
  std::string tmp = dir + "/" + name;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  FILE *fp = fdopen(fd, "w");
  if (!fp) {
    ::close(fd);
    unlink(tmp.c_str());
    return;
  }
  int written = 0;
  for (int i = 0; i < g_rbuf.size; i++) {
    KWO_STRING *e = &g_rbuf.entries[(g_rbuf.next - 1 - i + 2 * g_rbuf.size) % g_rbuf.size];
    if (e->slen <= 0) continue;
    std::string whole(e->s, (size_t)e->slen);
    size_t vis = std::strlen(e->s);
    // The stamp is restored in the copy only; the entry in the buffer stays hidden.
    if (vis < whole.size()) whole[vis] = ' ';
    std::fprintf(fp, "%s\n", whole.c_str());
    written++;
  }
  bool ok = std::fclose(fp) == 0;
  // The rename replaces the old history in one step, after a successful close. With no commands
  // written, or a failure, the old file stays and the temporary one is removed.
  if (written > 0 && ok && std::rename(tmp.c_str(), hist.c_str()) == 0) return;
  unlink(tmp.c_str());
}

// Journals and stores the last line read, once. This waits until the next read or output so that
// the line, while it runs, can still mark itself with NOSAVE or NOJOURNAL.
void KWO_RlineCommit(void) {
  if (!(g_rline.flags & KWO_RLINE_F_PENDING)) return;
  const char *line = g_rline.line.s ? g_rline.line.s : "";
  if (g_journal && !(g_rline.flags & KWO_RLINE_F_NOJOURNAL))
    journal_write_line((g_rline.flags & KWO_RLINE_F_COMMENT) ? "; " : "", line);
  if (!(g_rline.flags & KWO_RLINE_F_NOSAVE) && *line && !only_blanks_commas(line)) KWO_RbufAdd(line);
  g_rline.flags &= ~KWO_RLINE_F_PENDING;
}

void KWO_RlineSetStdinOptions(int options) {
  if (!(g_rline.flags & KWO_RLINE_F_PENDING)) return;
  // Without a current frame at a nonzero exec_level the options are ignored.
  if (!KWO_FrameCurrent || !KWO_FrameCurrent->exec_level) return;
  if (options & 0x1) g_rline.flags |= KWO_RLINE_F_NOSAVE;
  if (options & 0x2) g_rline.flags |= KWO_RLINE_F_NOJOURNAL;
}

// The host's line editor waits through KWO_RlineWaitInput itself, in its own
// terminal mode with its prompt drawn; the core then never waits before it.
static bool g_host_waits = false;
// True while the host reads a line for the main prompt.
static bool g_prompt_read = false;
// Waits on the event loop until fd has data. A read at the main prompt gives
// way (2) to fired timers and queued events: the reader keeps its line and
// answers 2, and the executive runs them before the line is read on.
int KWO_RlineWaitInput(int fd) {
  return KWO_LoopWaitInput(fd, g_prompt_read ? 1 : 0);
}
void KWO_RlineSetHostWaits(int on) { g_host_waits = on != 0; }

// Returns the line, the event command when the host gave way, or null when no line came. A given
// inbuf replaces buf and size.
char *KWO_RlineReadLine(char *buf, int size, KWO_RLINE_INBUF *inbuf, const char *prompt, int options) {
  if (inbuf) {
    buf = inbuf->buf;
    size = inbuf->size;
  }
  // Must come before g_line_buf is emptied below, as the previous line is still in it.
  KWO_RlineCommit();
  // The host is told whether it goes on with the line it gave way with.
  const int cont = (g_rline.flags & KWO_RLINE_F_CONTINUE) ? 1 : 0;
  if (cont) {
    // The partial text, its length, max_len and the flags of the first call are kept, so the line
    // goes on as it was begun.
    g_rline.flags &= ~KWO_RLINE_F_CONTINUE;
  } else {
    g_rline.flags &= ~(KWO_RLINE_F_CONTINUE | KWO_RLINE_F_PENDING | KWO_RLINE_F_NOSAVE | KWO_RLINE_F_NOJOURNAL |
                       KWO_RLINE_F_COMMENT);
    if (options & KWO_RLINE_OPT_NOSAVE) g_rline.flags |= KWO_RLINE_F_NOSAVE;
    if (options & KWO_RLINE_OPT_NOJOURNAL) g_rline.flags |= KWO_RLINE_F_NOJOURNAL;
    if (options & KWO_RLINE_OPT_COMMENT) g_rline.flags |= KWO_RLINE_F_COMMENT;
    g_line_buf[0] = '\0';
    g_rline.line.slen = 0;
    g_rline.max_len = (size < KWO_RLINE_BUFSIZE ? size : KWO_RLINE_BUFSIZE) - 1;
  }
  g_rline.options = options;
  g_rline.input_stream = stdin;
  g_rline.prompt = prompt ? prompt : "";
  g_rline.prompt_len = (int)std::strlen(g_rline.prompt);
  // Everything printed so far is on the screen before the user is asked,
  // and paging counts from here: a listing the user quit earlier does not
  // silence what comes after this line.
  KWO_ToutFlush();
  KWO_ToutMoreNewInput();
  // A READ from the terminal that the user interrupted (^C, before or while
  // it waits) stops here like any other statement, instead of being taken
  // for the end of the input.
  bool is_read = (options & KWO_RLINE_OPT_READ) != 0;
  if (is_read && KWO_BailOut(0)) KWO_Message(KWO_M_FILE_USROPABORT, MSG_IO_LONGJMP);
  // Characters already read into the stream's buffer need no wait. Hosts
  // that read other sources than standard input wait on it only while
  // windows are shown, so that these repaint.
  if (kwo_loop::display_open() && !g_host_waits && stdin->_IO_read_ptr >= stdin->_IO_read_end)
    KWO_LoopWaitInput(0, 0);
  // A READ does not give way to events even if the prompt option is given with it.
  g_prompt_read = (options & KWO_RLINE_OPT_PROMPT) && !is_read;
  int r;
  try {
    r = KWO_UicbRlineFromKbrd(cont, options & KWO_RLINE_OPT_MAINLEVEL, cont);
  } catch (...) {
    // An error thrown out of the host must not leave this set, or KWO_RlineWaitInput would let a
    // later wait give way as if at the main prompt.
    g_prompt_read = false;
    throw;
  }
  g_prompt_read = false;
  if (r == 1) {
    g_rline.flags |= KWO_RLINE_F_PENDING;
    // Guarantees an end for the strlen below, whatever the host wrote.
    g_line_buf[KWO_RLINE_BUFSIZE - 1] = '\0';
    g_rline.line.s = g_line_buf;
    // The host's length counts what follows a NUL byte in the line too, so
    // that the line can be refused instead of run cut short.
    const int32_t shown = (int32_t)std::strlen(g_line_buf);
    if (g_rline.line.slen < shown || g_rline.line.slen > KWO_RLINE_BUFSIZE - 1) g_rline.line.slen = shown;
    std::snprintf(buf, (size_t)size, "%s", g_line_buf);
    if (inbuf) {
      inbuf->len = (int)std::strlen(buf);
      inbuf->start = 0;
    }
    return buf;
  }
  if (r == 2) {
    // The caller gets a command that handles the events and then reads again, which resumes the
    // line. PENDING is not set, so this text reaches neither the journal nor the recall buffer.
    g_rline.flags |= KWO_RLINE_F_CONTINUE;
    std::snprintf(buf, (size_t)size, "%s", "WIDGET_PROCESS_EVENTS");
    if (inbuf) {
      // The length of the text above.
      inbuf->len = 21;
      inbuf->start = 0;
    }
    return buf;
  }
  if (is_read && KWO_BailOut(0)) KWO_Message(KWO_M_FILE_USROPABORT, MSG_IO_LONGJMP);
  return nullptr;
}

char *KWO_Rline(char *buf, int size, int unit, void *ptr, int ignored, const char *prompt, int options) {
  // Only unit 0, or -100 without a ptr, is read from the terminal; other units give null.
  if (unit == 0 || (unit == -100 && !ptr)) return KWO_RlineReadLine(buf, size, nullptr, prompt, options);
  return nullptr;
}

// Writes text into the journal in pieces of at most 254 characters, each a
// line of its own behind prefix (an empty text gives one empty line).
static void journal_pieces(const char *prefix, const char *text) {
  if (!g_journal || !text) return;
  // Puts the pending command into the journal ahead of the output it produced.
  KWO_RlineCommit();
  size_t n = std::strlen(text);
  size_t i = 0;
  do {
    // A text of 600 characters gives pieces of 254, 254 and 92.
    std::string piece(text + i, n - i < 254 ? n - i : 254);
    journal_write_line(prefix, piece.c_str());
    i += 254;
  } while (i < n);
}

void KWO_JournalOutput(const char *text) { journal_pieces(";", text); }

void KWO_Logit(const char *text) { journal_pieces("", text); }

}  // extern "C"

namespace kwo_exec {

// JOURNAL [, arg] [, /ALL]
void journal_routine(int argc, KWO_VARIABLE *argv[], bool all_given, int all) {
  // The JOURNAL line is still pending and would otherwise be written to the file at the next
  // commit.
  if (g_rline.flags & KWO_RLINE_F_PENDING) g_rline.flags |= KWO_RLINE_F_NOJOURNAL;
  if (!g_journal) {
    std::string name = "kwosave.pro";
    if (argc > 0) {
      KWO_VARIABLE *v = argv[0];
      if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
      KWO_MEMINT n = 0;
      char *data = nullptr;
      KWO_VarGetData(v, &n, &data, 0);
      auto *s = reinterpret_cast<KWO_STRING *>(data);
      name = (n > 0 && s[0].s) ? s[0].s : "";
    }
    char path[KWO_PATH_BUFSIZE];
    std::snprintf(path, sizeof path, "%s", name.c_str());
    KWO_FilePathExpand(path, MSG_RET);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!fp) {
      // Saved before close, which may change errno.
      int err = errno;
      if (fd >= 0) ::close(fd);
      KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, path, KWO_MSG_SYSCODE_ERRNO, err, MSG_IO_LONGJMP);
      return;
    }
    g_journal = fp;
    KWO_JournalUnit = 128;
    *KWO_SysvJournalAddr() = KWO_JournalUnit;
    KWO_ExitRegister(journal_exit_handler);
    journal_write_line("; ", KWO_VersionBanner());
    // The session's own idea of the user (not only $USER, which a batch
    // environment may lack).
    KWO_USER_INFO info;
    std::memset(&info, 0, sizeof info);
    KWO_GetUserInfo(&info);
    if (pref_int("KWO_DATAFILE_USER_COMMENTS", 0)) {
      std::string l1 = std::string("Journal File for ") + (info.login_name ? info.login_name : "") + "@" + info.host_name;
      journal_write_line("; ", l1.c_str());
      journal_write_line("; Working directory: ", info.current_dir);
    } else {
      journal_write_line("; ", "Journal File");
    }
    journal_write_line("; Date: ", info.date);
    journal_write_line("", " ");
    KWO_JournalAll = all_given ? all : 0;
    return;
  }
  if (argc > 0) {
    // As PRINT would write it to a unit: an array stays on one line.
    KWO_VARIABLE *s = KWO_StringOutput(1, argv, nullptr, 1, nullptr, 0);
    if (s) {
      KWO_MEMINT n = 0;
      char *data = nullptr;
      KWO_VarGetData(s, &n, &data, 0);
      auto *str = reinterpret_cast<KWO_STRING *>(data);
      for (KWO_MEMINT i = 0; i < n; i++) journal_write_line("", str[i].s ? str[i].s : "");
      KWO_Deltmp(s);
    }
    return;
  }
  // The handler closes the file and clears the unit; the system variable and KWO_JournalAll are
  // reset here.
  journal_exit_handler();
  *KWO_SysvJournalAddr() = 0;
  KWO_JournalAll = 0;
}

// Keeps the pending line out of the journal but leaves it eligible for the recall buffer.
void define_key_flag() {
  if (g_rline.flags & KWO_RLINE_F_PENDING) g_rline.flags |= KWO_RLINE_F_NOJOURNAL;
}
int rline_flags() { return g_rline.flags; }

}  // namespace kwo_exec
