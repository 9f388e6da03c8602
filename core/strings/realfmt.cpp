// printf-style text of finite doubles (%e, %E, %f, %g, %G with width,
// precision and the '#', '+', '-' and '0' flags) through std::to_chars,
// which gives the same digits as the C library's printf several times faster.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "strings/io_internal.h"

namespace kwo_io {

namespace {

// Text of v in one form; false when the buffer is too small.
bool chars(char *buf, size_t cap, size_t *len, double v, std::chars_format f, int prec) {
  auto r = std::to_chars(buf, buf + cap, v, f, prec);
  if (r.ec != std::errc()) return false;
  *len = static_cast<size_t>(r.ptr - buf);
  return true;
}

// Inserts a decimal point after the leading digits when the text has none
// (the '#' flag keeps it even with no digits after it).
void ensure_point(char *buf, size_t *len) {
  if (std::memchr(buf, '.', *len)) return;
  size_t i = 0;
  while (i < *len && (buf[i] == '-' || (buf[i] >= '0' && buf[i] <= '9'))) i++;
  std::memmove(buf + i + 1, buf + i, *len - i);
  buf[i] = '.';
  ++*len;
}

}  // namespace

bool format_real(std::string &out, double d, char conv, int width, int prec, bool plus, bool minus, bool zero,
                 bool alt) {
  char buf[400];
  size_t len = 0;
  const size_t cap = sizeof buf - 2;  // room for an inserted point
  if (prec < 0) prec = 6;
  switch (conv) {
    case 'e':
    case 'E':
      if (!chars(buf, cap, &len, d, std::chars_format::scientific, prec)) return false;
      if (alt && prec == 0) ensure_point(buf, &len);
      break;
    case 'f':
    case 'F':
      if (!chars(buf, cap, &len, d, std::chars_format::fixed, prec)) return false;
      if (alt && prec == 0) ensure_point(buf, &len);
      break;
    case 'g':
    case 'G': {
      const int p = prec == 0 ? 1 : prec;
      if (!alt) {
        if (!chars(buf, cap, &len, d, std::chars_format::general, p)) return false;
        break;
      }
      // '#': the %g choice between the two forms, trailing zeros kept.
      if (!chars(buf, cap, &len, d, std::chars_format::scientific, p - 1)) return false;
      buf[len] = 0;
      const char *e = static_cast<const char *>(std::memchr(buf, 'e', len));
      if (!e) return false;
      const int x = std::atoi(e + 1);
      if (x < p && x >= -4 && !chars(buf, cap, &len, d, std::chars_format::fixed, p - 1 - x)) return false;
      ensure_point(buf, &len);
      break;
    }
    default:
      return false;
  }
  if (conv == 'E' || conv == 'G')
    for (size_t i = 0; i < len; i++)
      if (buf[i] == 'e') buf[i] = 'E';
  const bool neg = buf[0] == '-';
  const size_t sign = (neg || plus) ? 1 : 0;
  const char *digits = neg ? buf + 1 : buf;
  const size_t ndig = neg ? len - 1 : len;
  const size_t total = sign + ndig;
  const size_t pad = width > 0 && static_cast<size_t>(width) > total ? static_cast<size_t>(width) - total : 0;
  out.clear();
  out.reserve(total + pad);
  if (pad && !minus && !zero) out.append(pad, ' ');
  if (sign) out.push_back(neg ? '-' : '+');
  if (pad && !minus && zero) out.append(pad, '0');
  out.append(digits, ndig);
  if (pad && minus) out.append(pad, ' ');
  return true;
}

}  // namespace kwo_io

// The default formats go through here rather than snprintf: this C
// library's %#g drops the trailing zeros of a value rounding up to
// 10^precision (999999.5 under %#13.6g gives "1.e+06").
extern "C" KWO_EXPORT int KWO_RealSnprintf(char *buf, size_t size, const char *fmt, double x) {
  const char *p = fmt;
  bool plus = false, minus = false, zero = false, alt = false, ok = *p++ == '%';
  for (; ok; p++) {
    if (*p == '+') plus = true;
    else if (*p == '-') minus = true;
    else if (*p == '0') zero = true;
    else if (*p == '#') alt = true;
    else break;
  }
  int width = 0, prec = -1;
  while (ok && *p >= '0' && *p <= '9' && width < 1000) width = width * 10 + (*p++ - '0');
  if (ok && *p == '.') {
    prec = 0;
    for (p++; *p >= '0' && *p <= '9' && prec < 1000; p++) prec = prec * 10 + (*p - '0');
  }
  ok = ok && std::strchr("eEfFgG", *p) && *p && p[1] == 0 && std::isfinite(x);
  thread_local std::string text;  // keeps its buffer from call to call
  if (!ok || !kwo_io::format_real(text, x, *p, width, prec, plus, minus, zero && !minus, alt))
    return std::snprintf(buf, size, fmt, x);
  if (size) {
    const size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
  }
  return static_cast<int>(text.size());
}
