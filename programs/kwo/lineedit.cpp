// The console's line editor: reads the terminal in raw mode, keeps every
// byte typed (type-ahead and the rest of a paste wait in a queue for the next
// read), edits by whole UTF-8 characters with their display width, parses
// terminal escape sequences whole, and redraws a line that wraps over several
// terminal rows in place. Reads from a pipe or file are plain line reads.
#include "lineedit.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kwo.h"

namespace kwo_console {
namespace {

// ---------------------------------------------------------------- input queue

// Bytes read from the terminal and not used yet.
std::string g_in;
size_t g_in_pos = 0;

// How long the rest of an escape sequence or of a UTF-8 character may take
// to arrive after its first byte.
constexpr int kSequenceWaitMs = 100;

bool queued() { return g_in_pos < g_in.size(); }

// Reads what the terminal has, waiting at most timeout_ms (-1: for ever).
// 1: bytes were queued; 0: nothing came in time; -1: end of input; 2: the
// prompt gives way to timers or events that wait for the interpreter.
int fill(int timeout_ms) {
  if (g_in_pos == g_in.size()) {
    g_in.clear();
    g_in_pos = 0;
  }
  for (;;) {
    // The event loop runs while the editor waits: windows repaint, timers
    // and events may ask for the prompt to give way.
    if (timeout_ms < 0 && KWO_RlineWaitInput(STDIN_FILENO) == 2) return 2;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return 0;
    if (r < 0) return -1;
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return -1;
    g_in.append(buf, static_cast<size_t>(n));
    return 1;
  }
}

constexpr int kGiveWay = -3, kTimeout = -2, kEnd = -1;

// The next byte, or kGiveWay / kTimeout / kEnd.
int next_byte(int timeout_ms) {
  if (!queued()) {
    int r = fill(timeout_ms);
    if (r == 2) return kGiveWay;
    if (r <= 0) return r == 0 ? kTimeout : kEnd;
  }
  return static_cast<unsigned char>(g_in[g_in_pos++]);
}

// ---------------------------------------------------------------- keys

enum class Key {
  None,  // a control character or a sequence with no meaning here
  Text,  // raw holds one character (UTF-8)
  Enter,
  EndOrDelete,  // ^D
  Interrupt,    // ^C
  Backspace,
  Delete,
  Home,
  End,
  Left,
  Right,
  Up,
  Down,
  WordLeft,
  WordRight,
  KillToEnd,    // ^K
  KillToStart,  // ^U
  Insert,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  Escape,
  InputEnd,
  GiveWay,  // timers or events wait for the interpreter
};

struct KeyPress {
  Key key = Key::None;
  std::string raw;  // the bytes that made the key
};

// Key of a cursor or function final byte shared by CSI and SS3 sequences.
Key final_key(int f) {
  switch (f) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return Key::F2;
    case 'R': return Key::F3;
    case 'S': return Key::F4;
    case 'M': return Key::Enter;  // keypad Enter
    default: return Key::None;
  }
}

// ESC [ parameters intermediates final: cursor keys with modifiers
// (ESC [ 1 ; 5 D), Home/End in their several forms, Delete and the rest.
KeyPress read_csi(KeyPress k) {
  std::string params;
  int f = 0;
  while (k.raw.size() < 32) {
    int b = next_byte(kSequenceWaitMs);
    if (b < 0) return KeyPress{Key::None, k.raw};  // cut short: dropped whole
    k.raw += static_cast<char>(b);
    if (b >= 0x30 && b <= 0x3F) {
      params += static_cast<char>(b);
    } else if (b >= 0x20 && b <= 0x2F) {
      // intermediate byte
    } else if (b >= 0x40 && b <= 0x7E) {
      f = b;
      break;
    } else {
      return KeyPress{Key::None, k.raw};
    }
  }
  int p1 = 0, mod = 1;
  std::sscanf(params.c_str(), "%d;%d", &p1, &mod);
  if (f == '~') {
    switch (p1) {
      case 1: case 7: k.key = Key::Home; break;
      case 4: case 8: k.key = Key::End; break;
      case 2: k.key = Key::Insert; break;
      case 3: k.key = Key::Delete; break;
      case 5: k.key = Key::PageUp; break;
      case 6: k.key = Key::PageDown; break;
      case 11: k.key = Key::F1; break;
      case 12: k.key = Key::F2; break;
      case 13: k.key = Key::F3; break;
      case 14: k.key = Key::F4; break;
      default: k.key = Key::None; break;
    }
    return k;
  }
  k.key = final_key(f);
  // Ctrl (modifier bit 4) or Alt (bit 2) with Left/Right moves by words.
  bool word = ((mod - 1) & (4 | 2)) != 0;
  if (word && k.key == Key::Left) k.key = Key::WordLeft;
  if (word && k.key == Key::Right) k.key = Key::WordRight;
  return k;
}

KeyPress read_escape(KeyPress k) {
  int d = next_byte(kSequenceWaitMs);
  if (d < 0) {
    k.key = Key::Escape;
    return k;
  }
  k.raw += static_cast<char>(d);
  if (d == '[') return read_csi(k);
  if (d == 'O') {
    int f = next_byte(kSequenceWaitMs);
    if (f < 0) return KeyPress{Key::None, k.raw};
    k.raw += static_cast<char>(f);
    k.key = final_key(f);
    return k;
  }
  // Alt with a key: Alt-b and Alt-f move by words; others mean nothing here
  // (the key is taken with its ESC, never inserted).
  if (d == 'b' || d == 'B') k.key = Key::WordLeft;
  else if (d == 'f' || d == 'F') k.key = Key::WordRight;
  else k.key = Key::None;
  return k;
}

// Length of the UTF-8 character that starts with lead (1 for a byte that
// cannot start one).
int utf8_len(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Reads one key, waiting for it as long as timeout_ms (-1: for ever).
KeyPress read_key(int timeout_ms) {
  KeyPress k;
  int c = next_byte(timeout_ms);
  if (c == kTimeout) return k;
  if (c == kGiveWay) {
    k.key = Key::GiveWay;
    return k;
  }
  if (c == kEnd) {
    k.key = Key::InputEnd;
    return k;
  }
  k.raw += static_cast<char>(c);
  switch (c) {
    case '\r':
      // A CR LF pair (pasted text) is one line end.
      if (queued() && g_in[g_in_pos] == '\n') k.raw += g_in[g_in_pos++];
      k.key = Key::Enter;
      return k;
    case '\n': k.key = Key::Enter; return k;
    case 1: k.key = Key::Home; return k;
    case 3: k.key = Key::Interrupt; return k;
    case 4: k.key = Key::EndOrDelete; return k;
    case 5: k.key = Key::End; return k;
    case 8: case 127: k.key = Key::Backspace; return k;
    case 9: k.key = Key::Text; return k;
    case 11: k.key = Key::KillToEnd; return k;
    case 21: k.key = Key::KillToStart; return k;
    case 27: return read_escape(k);
    default: break;
  }
  if (c < 32) return k;
  k.key = Key::Text;
  int n = utf8_len(static_cast<unsigned char>(c));
  for (int i = 1; i < n; i++) {
    int b = next_byte(kSequenceWaitMs);
    if (b < 0) break;
    if ((b & 0xC0) != 0x80) {
      g_in_pos--;  // not part of this character: it is the next key
      break;
    }
    k.raw += static_cast<char>(b);
  }
  return k;
}

// ---------------------------------------------------------------- characters

// The code point at byte i of s and its length in bytes; a byte that does
// not start a valid character stands for itself.
unsigned decode(const std::string &s, size_t i, size_t *len) {
  auto b = static_cast<unsigned char>(s[i]);
  int n = utf8_len(b);
  if (n == 1 || i + static_cast<size_t>(n) > s.size()) {
    *len = 1;
    return b;
  }
  unsigned cp = b & (0xFF >> (n + 1));
  for (int k = 1; k < n; k++) {
    auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      *len = 1;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  *len = static_cast<size_t>(n);
  return cp;
}

struct Range {
  unsigned lo, hi;
};

bool in_ranges(unsigned cp, const Range *r, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (cp >= r[i].lo && cp <= r[i].hi) return true;
  return false;
}

// Columns a code point takes on the terminal: 0 for combining marks and
// zero-width characters, 2 for East Asian wide and full-width characters
// and emoji, else 1.
int cp_width(unsigned cp) {
  static const Range zero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
                               {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
                               {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF},
                               {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};
  static const Range wide[] = {{0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC},
                               {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
                               {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
                               {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE},
                               {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
                               {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B},
                               {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755},
                               {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
                               {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x2E80, 0x303E},
                               {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
                               {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19},
                               {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x16FE0, 0x18CFF},
                               {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
                               {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
                               {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD}};
  if (cp < 0x300) return 1;
  if (in_ranges(cp, zero, sizeof zero / sizeof zero[0])) return 0;
  if (in_ranges(cp, wide, sizeof wide / sizeof wide[0])) return 2;
  return 1;
}

// One character as the cursor moves over it: a code point with the
// zero-width code points (combining marks) that follow it.
size_t next_char(const std::string &s, size_t i) {
  if (i >= s.size()) return s.size();
  size_t len;
  decode(s, i, &len);
  i += len;
  while (i < s.size()) {
    unsigned cp = decode(s, i, &len);
    if (cp_width(cp) != 0) break;
    i += len;
  }
  return i;
}

size_t prev_char(const std::string &s, size_t i) {
  while (i > 0) {
    size_t p = i - 1;
    while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 && i - p < 4) p--;
    size_t len;
    unsigned cp = decode(s, p, &len);
    if (p + len != i) {  // a stray byte is a character of its own
      p = i - 1;
      cp = static_cast<unsigned char>(s[p]);
    }
    i = p;
    if (cp_width(cp) != 0) break;  // combining marks go with the character before them
  }
  return i;
}

// Width of the character at i (its first code point; a tab shows as one
// blank).
int char_width(const std::string &s, size_t i) {
  size_t len;
  unsigned cp = decode(s, i, &len);
  return cp == '\t' ? 1 : cp_width(cp);
}

bool word_char(const std::string &s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  return c >= 0x80 || std::isalnum(c) || c == '_';
}

size_t word_left(const std::string &s, size_t pos) {
  while (pos > 0) {
    size_t p = prev_char(s, pos);
    if (word_char(s, p)) break;
    pos = p;
  }
  while (pos > 0) {
    size_t p = prev_char(s, pos);
    if (!word_char(s, p)) break;
    pos = p;
  }
  return pos;
}

size_t word_right(const std::string &s, size_t pos) {
  while (pos < s.size() && !word_char(s, pos)) pos = next_char(s, pos);
  while (pos < s.size() && word_char(s, pos)) pos = next_char(s, pos);
  return pos;
}

// ---------------------------------------------------------------- drawing

// The editor draws on standard output when it is the terminal, else on
// standard error, so that redirected output holds only the session's output.
int draw_fd() {
  static const int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDERR_FILENO;
  return fd;
}

void out(const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = write(draw_fd(), s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

// Row and column on the screen after text laid out from (row, col) on a
// terminal cols wide; a character that does not fit on the row goes to the
// next one. col == cols means the row is full and the terminal waits to
// wrap.
void advance(const std::string &text, size_t from, size_t to, int cols, int &row, int &col) {
  for (size_t i = from; i < to; i = next_char(text, i)) {
    int w = char_width(text, i);
    if (w == 0) continue;
    if (col + w > cols) {
      row++;
      col = 0;
    }
    col += w;
  }
}

struct Editor {
  std::string prompt;
  std::string buf;
  size_t pos = 0;
  int cursor_row = 0;  // row of the cursor below the prompt's first row
  bool ends_at_row_start = false;  // the last drawing left the cursor on a fresh row after a full one

  static int columns() {
    int cols, lines;
    KWO_ToutTermSize(&cols, &lines);
    return cols > 0 ? cols : 80;
  }

  // Rewrites prompt and line from the prompt's first row, then puts the
  // cursor at pos. One write per drawing.
  void draw() {
    int cols = columns();
    std::string s;
    if (cursor_row > 0) s += "\x1b[" + std::to_string(cursor_row) + "A";
    s += "\r\x1b[J";
    s += prompt;
    for (char c : buf) s += c == '\t' ? ' ' : c;
    int er = 0, ec = 0;
    advance(prompt, 0, prompt.size(), cols, er, ec);
    int cr = er, cc = ec;
    advance(buf, 0, buf.size(), cols, er, ec);
    ends_at_row_start = false;
    if (ec >= cols) {
      // Leave the wait-to-wrap state so the cursor position is known.
      s += "\r\n";
      er++;
      ec = 0;
      ends_at_row_start = true;
    }
    advance(buf, 0, pos, cols, cr, cc);
    if (pos < buf.size() && cc + char_width(buf, pos) > cols) {
      cr++;
      cc = 0;
    } else if (cc >= cols) {
      cr++;
      cc = 0;
    }
    if (er != cr || ec != cc) {
      if (er > cr) s += "\x1b[" + std::to_string(er - cr) + "A";
      s += "\r";
      if (cc > 0) s += "\x1b[" + std::to_string(cc) + "C";
    }
    cursor_row = cr;
    out(s);
  }

  // The line gives way: prompt and line are erased, so that what is printed
  // meanwhile takes their place; the next read draws them again below it.
  void suspend() {
    std::string s;
    if (cursor_row > 0) s += "\x1b[" + std::to_string(cursor_row) + "A";
    s += "\r\x1b[J";
    out(s);
    cursor_row = 0;
  }

  // The line is done: show it whole and go to the next row.
  void finish(const char *mark) {
    pos = buf.size();
    draw();
    std::string s = mark;
    if (!ends_at_row_start || *mark) s += "\r\n";
    out(s);
    cursor_row = 0;
  }
};

// Raw mode for the time of one read: no echo, no line editing by the
// terminal, no signals from ^C (the editor reads it as a key). Pending input
// stays where it is (TCSANOW never discards it).
struct RawMode {
  termios old{};
  bool ok = false;
  RawMode() {
    if (tcgetattr(STDIN_FILENO, &old) != 0) return;
    termios raw = old;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ok = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawMode() {
    if (ok) tcsetattr(STDIN_FILENO, TCSADRAIN, &old);
  }
  RawMode(const RawMode &) = delete;
  RawMode &operator=(const RawMode &) = delete;
};

void store_line(KWO_RLINE_STATE *st, const std::string &line) {
  size_t n = line.size();
  if (static_cast<int>(n) > st->max_len) n = static_cast<size_t>(st->max_len);
  std::memcpy(st->line.s, line.data(), n);
  st->line.s[n] = '\0';
  st->line.slen = static_cast<int32_t>(n);
}

// The next byte of a non-terminal, or kGiveWay; the event loop runs while
// it has to be waited for.
int plain_byte() {
  if (stdin->_IO_read_ptr >= stdin->_IO_read_end && KWO_RlineWaitInput(STDIN_FILENO) == 2) return kGiveWay;
  return std::fgetc(stdin);
}

// The line a read that gave way had so far.
std::string continued_line(int cont, const KWO_RLINE_STATE *st) {
  return cont && st->line.s ? std::string(st->line.s, static_cast<size_t>(st->line.slen)) : std::string();
}

// Reads one line from a non-terminal; LF, CR LF and a lone CR end it.
int read_plain(KWO_RLINE_STATE *st, int cont) {
  std::string line = continued_line(cont, st);
  int c;
  bool any = !line.empty();
  while ((c = plain_byte()) != EOF) {
    if (c == kGiveWay) {
      store_line(st, line);
      return 2;
    }
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      int d = plain_byte();
      if (d != '\n' && d != EOF && d != kGiveWay) std::ungetc(d, stdin);
      break;
    }
    line += static_cast<char>(c);
  }
  if (!any) return 0;
  store_line(st, line);
  return 1;
}

int read_terminal(KWO_RLINE_STATE *st, int cont) {
  RawMode mode;
  if (!mode.ok) return read_plain(st, cont);
  KWO_ToutFlush();
  bool is_read = (st->options & KWO_RLINE_OPT_READ) != 0;
  Editor ed;
  ed.prompt = st->prompt ? st->prompt : "";
  ed.buf = continued_line(cont, st);
  ed.pos = ed.buf.size();
  std::string saved;
  bool recalling = false;
  bool bell = false;
  KWO_RbufReset();
  bool dirty = true;
  for (;;) {
    // Keys already queued (a paste, type-ahead) are taken before drawing.
    if (dirty && !queued()) {
      ed.draw();
      dirty = false;
    }
    KeyPress k = read_key(-1);
    std::string &b = ed.buf;
    size_t &pos = ed.pos;
    switch (k.key) {
      case Key::InputEnd:
        ed.finish("");
        return 0;
      case Key::GiveWay:
        ed.suspend();
        store_line(st, b);
        return 2;
      case Key::Enter:
        ed.finish("");
        store_line(st, b);
        return 1;
      case Key::EndOrDelete:
        if (b.empty()) {
          ed.finish("");
          return 0;
        }
        if (pos < b.size()) b.erase(pos, next_char(b, pos) - pos);
        break;
      case Key::Interrupt:
        ed.finish("^C");
        if (is_read) {
          // Interrupts the READ like any running statement.
          KWO_BailOut(1);
          return 0;
        }
        b.clear();
        pos = 0;
        recalling = false;
        KWO_RbufReset();
        break;
      case Key::Text:
        if (static_cast<int>(b.size() + k.raw.size()) > st->max_len) {
          if (!bell) out("\a");
          bell = true;
          continue;
        }
        b.insert(pos, k.raw);
        pos += k.raw.size();
        break;
      case Key::Backspace:
        if (pos > 0) {
          size_t p = prev_char(b, pos);
          b.erase(p, pos - p);
          pos = p;
        }
        break;
      case Key::Delete:
        if (pos < b.size()) b.erase(pos, next_char(b, pos) - pos);
        break;
      case Key::Home: pos = 0; break;
      case Key::End: pos = b.size(); break;
      case Key::Left: pos = prev_char(b, pos); break;
      case Key::Right: pos = next_char(b, pos); break;
      case Key::WordLeft: pos = word_left(b, pos); break;
      case Key::WordRight: pos = word_right(b, pos); break;
      case Key::KillToEnd: b.erase(pos); break;
      case Key::KillToStart:
        b.erase(0, pos);
        pos = 0;
        break;
      case Key::Up:
      case Key::Down: {
        if (!recalling) {
          saved = b;
          recalling = true;
        }
        KWO_STRING *e = KWO_RbufRecall(k.key == Key::Up ? -1 : 1);
        if (e && e->s)
          b = e->s;
        else if (k.key == Key::Down)
          b = saved;
        pos = b.size();
        break;
      }
      default:
        continue;  // keys with no meaning in the line
    }
    dirty = true;
  }
}

const char *key_name(Key k) {
  switch (k) {
    case Key::Up: return "UP";
    case Key::Down: return "DOWN";
    case Key::Right: return "RIGHT";
    case Key::Left: return "LEFT";
    case Key::Home: return "HOME";
    case Key::End: return "END";
    case Key::Insert: return "INS";
    case Key::Delete: return "DEL";
    case Key::PageUp: return "PGUP";
    case Key::PageDown: return "PGDN";
    case Key::F1: return "F1";
    case Key::F2: return "F2";
    case Key::F3: return "F3";
    case Key::F4: return "F4";
    case Key::Escape: return "ESC";
    default: return nullptr;
  }
}

}  // namespace

int line_from_keyboard(int cont, int, int) {
  KWO_RLINE_STATE *st = KWO_RlineGetState();
  if (isatty(STDIN_FILENO)) return read_terminal(st, cont);
  return read_plain(st, cont);
}

void get_kbrd(int wait, int mode, char *buf) {
  buf[0] = '\0';
  // Nothing is read when standard input is not a terminal (it may carry the
  // program itself).
  if (!isatty(STDIN_FILENO)) return;
  KWO_ToutFlush();
  RawMode raw;
  if (!raw.ok) return;
  KeyPress k;
  if (mode == 0) {
    int c = next_byte(wait ? -1 : 0);
    if (c < 0) return;
    k.raw = std::string(1, static_cast<char>(c));
    k.key = c == 3 ? Key::Interrupt : Key::Text;
  } else {
    k = read_key(wait ? -1 : 0);
  }
  if (k.key == Key::Interrupt) {
    // ^C while a key is awaited interrupts the statement that waits.
    KWO_BailOut(1);
    return;
  }
  const char *name = mode == 2 && !k.raw.empty() && k.raw[0] == '\x1b' ? key_name(k.key) : nullptr;
  std::snprintf(buf, 32, "%s", name ? name : k.raw.c_str());
}

}  // namespace kwo_console
