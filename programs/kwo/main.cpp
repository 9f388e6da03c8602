// Console host: hands the command line to the core, starts it and runs the
// executive. It supplies the line editor the core asks for each terminal
// line: a small editor with command recall on a terminal, plain line reads
// from a pipe or file.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kwo.h"

namespace {

// Reads one line from a non-terminal; LF, CR LF and a lone CR end it.
int read_plain(KWO_RLINE_STATE *st) {
  std::string line;
  int c;
  bool any = false;
  while ((c = std::fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      int d = std::fgetc(stdin);
      if (d != '\n' && d != EOF) std::ungetc(d, stdin);
      break;
    }
    line += (char)c;
  }
  if (!any) return 0;
  if ((int)line.size() > st->max_len) line.resize((size_t)st->max_len);
  std::memcpy(st->line.s, line.c_str(), line.size() + 1);
  st->line.slen = (int32_t)line.size();
  return 1;
}

// The editor draws on standard output when it is the terminal, else on
// standard error, so that redirected output holds only the session's output.
void out(const std::string &s) {
  static const int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDERR_FILENO;
  if (!s.empty() && write(fd, s.data(), s.size()) < 0) {
  }
}

// Redraws the edited line after the prompt with the cursor at pos.
void redraw(const std::string &prompt, const std::string &buf, size_t pos) {
  std::string s = "\r" + prompt + buf + "\x1b[K";
  if (buf.size() > pos) s += "\x1b[" + std::to_string(buf.size() - pos) + "D";
  out(s);
}

int read_terminal(KWO_RLINE_STATE *st) {
  std::fflush(stdout);
  std::fflush(stderr);
  termios old{};
  if (tcgetattr(STDIN_FILENO, &old) != 0) return read_plain(st);
  termios raw = old;
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG);
  raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  std::string prompt = st->prompt ? st->prompt : "";
  std::string buf, saved;
  size_t pos = 0;
  KWO_RbufReset();
  bool recalling = false;
  out(prompt);
  int result = 1;
  for (;;) {
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n <= 0) {
      result = 0;
      break;
    }
    if (c == '\r' || c == '\n') break;
    if (c == 4) {  // ^D: end of input on an empty line, else delete
      if (buf.empty()) {
        result = 0;
        break;
      }
      if (pos < buf.size()) buf.erase(pos, 1);
    } else if (c == 3) {  // ^C: discard the line
      buf.clear();
      pos = 0;
      out("^C\r\n");
      out(prompt);
      continue;
    } else if (c == 127 || c == 8) {
      if (pos > 0) buf.erase(--pos, 1);
    } else if (c == 1) {
      pos = 0;
    } else if (c == 5) {
      pos = buf.size();
    } else if (c == 11) {
      buf.erase(pos);
    } else if (c == 21) {
      buf.erase(0, pos);
      pos = 0;
    } else if (c == 27) {
      unsigned char seq[2];
      if (read(STDIN_FILENO, &seq[0], 1) <= 0 || read(STDIN_FILENO, &seq[1], 1) <= 0) continue;
      if (seq[0] != '[' && seq[0] != 'O') continue;
      if (seq[1] == 'A' || seq[1] == 'B') {
        if (!recalling) {
          saved = buf;
          recalling = true;
        }
        KWO_STRING *e = KWO_RbufRecall(seq[1] == 'A' ? -1 : 1);
        if (e && e->s)
          buf = e->s;
        else if (seq[1] == 'B')
          buf = saved;
        pos = buf.size();
      } else if (seq[1] == 'C') {
        if (pos < buf.size()) pos++;
      } else if (seq[1] == 'D') {
        if (pos > 0) pos--;
      } else if (seq[1] == 'H') {
        pos = 0;
      } else if (seq[1] == 'F') {
        pos = buf.size();
      } else if (seq[1] >= '0' && seq[1] <= '9') {
        unsigned char t;
        if (read(STDIN_FILENO, &t, 1) > 0 && t == '~' && seq[1] == '3' && pos < buf.size()) buf.erase(pos, 1);
      }
    } else if (c >= 32) {
      buf.insert(pos++, 1, (char)c);
    }
    redraw(prompt, buf, pos);
  }
  out("\r\n");
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  if (!result) return 0;
  if ((int)buf.size() > st->max_len) buf.resize((size_t)st->max_len);
  std::memcpy(st->line.s, buf.c_str(), buf.size() + 1);
  st->line.slen = (int32_t)buf.size();
  return 1;
}

// ^C while statements run: asks the interpreter to stop at the next
// statement boundary (the line editor reads ^C itself).
void on_interrupt(int) {
  KWO_ExecRequest = KWO_REQ_INTERRUPT;
  KWO_InterpRunState = KWO_RUN_INTERRUPT;
}

int line_from_keyboard(int cont, int mainlevel, int cont2) {
  KWO_RLINE_STATE *st = KWO_RlineGetState();
  if (isatty(STDIN_FILENO)) return read_terminal(st);
  return read_plain(st);
}

}  // namespace

int main(int argc, char **argv) {
  uint32_t options = 0;
  char *save_file = nullptr;
  char *statement = nullptr;
  const char *err = KWO_CmdLineProcess(&argc, argv, &options, &save_file, &statement);
  if (!err) err = KWO_CmdLineCheckUnknown(argc, argv);
  if (err) {
    std::fprintf(stderr, "%s\n", err);
    return 1;
  }
  KWO_UicbRegRlineFromKbrd(line_from_keyboard);
  // Also when the input is a pipe or file: ^C (SIGINT) stops the running
  // statement, not the session. Interrupted reads start again.
  {
    struct sigaction sa{};
    sa.sa_handler = on_interrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
  }
  KWO_INIT_OPTIONS init{};
  init.options = options;
  if (!KWO_Initialize(&init)) return 1;
  // Without a user at a terminal (statements piped in, -e), a failure ends
  // the program with a failure status.
  KWO_ExecSetFailureStatus(statement || !isatty(STDIN_FILENO));
  if (statement) {
    KWO_ExecuteStr(statement);
  } else if (save_file) {
    KWO_RuntimeExec(save_file);
  } else {
    KWO_Main(argc, argv);
  }
  return KWO_Cleanup(0);
}
