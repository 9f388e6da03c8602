// printf onto streams with formats in the message dialect ("%N" routine
// name, "%F"/"%M" 64-bit integers, "%Fs" optional strings), and the escape
// translation of C-style format text.
#include <errno.h>

#include <cstdio>
#include <cstring>

#include "files/sfile_int.h"

namespace {

constexpr int kOptName = 0x1;      // "%N" becomes "%s: ", the name is the first argument
constexpr int kOptDropName = 0x2;  // "%N" disappears
constexpr int kOptCRLF = 0x4;      // LF becomes CR LF
constexpr int kOptLineEnd = 0x8;   // a line end is appended
constexpr int kOptFormat = 0x10;   // the result is a FORMAT string: (%"...")

// Option bits every printf below adds to its caller's. Text written by this
// system ends lines with LF on this platform, so none.
constexpr int kPrintfOptions = 0;

const char *routine_name_for(int options, int level) {
  if (options & kOptFormat) {
    KWO_FRAME *f = KWO_FrameAtLevel(level);
    if (!f || !f->routine || f->routine == &KWO_MainProgram || !KWO_FrameCaller(f)) return nullptr;
    return f->routine->name ? f->routine->name->name : nullptr;
  }
  KWO_SYSFUN_DEF2 *r = KWO_InterpCurrentSysrtn();
  return r ? r->name : nullptr;
}

void internal_error(const char *text, int kind, int syscode, int action, KWO_MSG_ERRSTATE *err) {
  KWO_MessageSyscode2(KWO_M_INTERR, kind, syscode, action, err, text);
}

}  // namespace

extern "C" {

int KWO_SFilePrintfTranslateFormat(KWO_SFILE *s, const char *format, char *out, int out_size, int options,
                                   int *name_inserted, UCHAR *optional_args, int n_optional, int level,
                                   int action, KWO_MSG_ERRSTATE *err) {
  if (name_inserted) *name_inserted = 0;
  if (optional_args)
    for (int i = 0; i < n_optional; i++) optional_args[i] = 0;
  if (!out || out_size < 1) return 0;
  out[0] = 0;
  if (!format) format = "";
  const bool fmt_mode = (options & kOptFormat) != 0;
  long slack = static_cast<long>(out_size) - static_cast<long>(std::strlen(format)) - 1 - (fmt_mode ? 3 : 0);
  int o = 0;
  bool short_buf = slack < 0;
  // Puts text that adds `extra` characters beyond the format's own.
  auto put = [&](const char *text, int extra) {
    if (short_buf) return;
    slack -= extra;
    int n = static_cast<int>(std::strlen(text));
    if (slack < 0 || o + n > out_size - 1) {
      short_buf = true;
      return;
    }
    std::memcpy(out + o, text, static_cast<size_t>(n));
    o += n;
  };
  auto put_c = [&](char c) {
    char t[2] = {c, 0};
    put(t, 0);
  };

  if (fmt_mode) put("(%\"", 0);
  const char *p = format;
  int conv = 0;  // index of the next conversion for the optional flags
  if (p[0] == '%' && p[1] == 'N') {
    p += 2;
    if (options & kOptName) {
      put("%s: ", 2);
      if (name_inserted) *name_inserted = 1;
      if (optional_args && n_optional > 0) optional_args[0] = 1;
      conv = 1;
    } else if (!(options & kOptDropName)) {
      const char *name = routine_name_for(options, level);
      if (name && *name) {
        put(name, static_cast<int>(std::strlen(name)));
        put(": ", 0);
      }
    }
  }
  static const char kLetters[] = "%CEGSXcdefginopsuwx";
  while (*p && !short_buf) {
    char c = *p++;
    if (c == '\n' && (options & kOptCRLF)) {
      put("\r\n", 1);
    } else if (fmt_mode && (c == '"' || c == '\'')) {
      char t[3] = {'\\', c, 0};
      put(t, 1);
    } else if (c != '%') {
      put_c(c);
    } else {
      put_c('%');
      bool counted = *p != '%';
      while (*p && !short_buf) {
        char d = *p++;
        if (d == 'F' && *p == 's') {
          if (counted && optional_args && conv < n_optional) optional_args[conv] = 1;
        } else if (d == 'F' || d == 'M' || (d == 'I' && p[0] == '6' && p[1] == '4')) {
          // 64-bit integer conversions take the standard "ll"
          if (d == 'I') p += 2;
          if (!fmt_mode) put("ll", d == 'I' ? -1 : 1);
        } else if (d == 'l' && *p == 'l') {
          put("ll", 0);
          p++;
        } else if (d == 'l' && *p && std::strchr("diouxX", *p)) {
          // a single "l" means 32 bits in the message dialect: plain int here
        } else if (std::strchr(kLetters, d)) {
          put_c(d);
          break;
        } else {
          put_c(d);
        }
      }
      if (counted) conv++;
    }
  }
  if (!short_buf && (options & kOptLineEnd)) put((options & kOptCRLF) ? "\r\n" : "\n", (options & kOptCRLF) ? 2 : 1);
  if (!short_buf && fmt_mode) put("\")", 2);
  if (short_buf) {
    out[0] = 0;
    internal_error("format buffer too short in KWO_SFilePrintfTranslateFormat()", 0, 0, action, s ? err : nullptr);
    return 0;
  }
  out[o] = 0;
  return 1;
}

int KWO_SFileVPrintf(KWO_SFILE *s, char *fmt_scratch, int fmt_size, char *out, int out_size, int options,
                     const char *format, int action, KWO_MSG_ERRSTATE *err, va_list ap) {
  if (err) {
    err->code = 0;
    err->global_code = 0;
  }
  if (!out || out_size < 1 || !format) return -1;
  const char *fmt = format;
  if (fmt_scratch) {
    if (!KWO_SFilePrintfTranslateFormat(s, format, fmt_scratch, fmt_size, kPrintfOptions | options, nullptr, nullptr,
                                        0, 0, action, err))
      return -1;
    fmt = fmt_scratch;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  errno = 0;
  int n = std::vsnprintf(out, static_cast<size_t>(out_size), fmt, ap);
#pragma GCC diagnostic pop
  if (n < 0) {
    internal_error("snprintf() reported error in KWO_SFilePrintf()", KWO_MSG_SYSCODE_ERRNO, errno, action, err);
    return -1;
  }
  if (n > out_size - 1) {
    out[out_size - 1] = 0;
    internal_error("buffer overrun in KWO_SFilePrintf() detected", KWO_MSG_SYSCODE_ERRNO, ERANGE, action, err);
    return -1;
  }
  if (s && n > 0 && KWO_SFileWrite(out, 1, n, s, action, err) != n) return -1;
  return n;
}

int KWO_SFilePrintfBuf(KWO_SFILE *s, char *fmt_scratch, int fmt_size, char *out, int out_size, const char *format,
                       int action, KWO_MSG_ERRSTATE *err, ...) {
  va_list ap;
  va_start(ap, err);
  int n = KWO_SFileVPrintf(s, fmt_scratch, fmt_size, out, out_size, 0, format, action, err, ap);
  va_end(ap);
  return n;
}

int KWO_SFilePrintf(KWO_SFILE *s, const char *format, int action, KWO_MSG_ERRSTATE *err, ...) {
  char fmt[512];
  char out[2048];
  va_list ap;
  va_start(ap, err);
  int n = KWO_SFileVPrintf(s, fmt, sizeof fmt, out, sizeof out, 0, format, action, err, ap);
  va_end(ap);
  return n;
}

void KWO_StrTranslateEscapes(const char *in, char *out, int double_percent, int out_size, const char **in_end,
                             char **out_end) {
  const char *p = in ? in : "";
  int o = 0;
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (*p && o < out_size) {
    if (double_percent && p[0] == '%' && p[1] == '%') {
      out[o++] = '%';
      p += 2;
      continue;
    }
    if (*p != '\\') {
      out[o++] = *p++;
      continue;
    }
    if (!p[1]) {
      out[o++] = *p++;  // a backslash at the very end stays and ends the text
      break;
    }
    p++;
    char c = *p;
    if (octal(c)) {
      int v = 0;
      for (int k = 0; k < 3 && octal(*p); k++) v = v * 8 + (*p++ - '0');
      out[o++] = static_cast<char>(v & 0xFF);
      continue;
    }
    p++;
    switch (c) {
      case 'a': case 'A': out[o++] = 7; break;
      case 'b': case 'B': out[o++] = 8; break;
      case 'f': case 'F': out[o++] = 12; break;
      case 'n': case 'N': out[o++] = 10; break;
      case 'r': case 'R': out[o++] = 13; break;
      case 't': case 'T': out[o++] = 9; break;
      case 'v': case 'V': out[o++] = 11; break;
      case 'x':
      case 'X': {
        int v = 0;
        for (int k = 0; k < 2 && hexval(*p) >= 0; k++) v = v * 16 + hexval(*p++);
        out[o++] = static_cast<char>(v);
        break;
      }
      default: out[o++] = c; break;
    }
  }
  if (o < out_size) out[o] = 0;
  if (in_end) *in_end = p;
  if (out_end) *out_end = out + o;
}

}  // extern "C"
