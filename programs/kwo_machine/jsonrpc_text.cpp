#include "jsonrpc_text.h"

namespace jrpc {

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 if invalid.
size_t utf8_length(const unsigned char *p, size_t n) {
  unsigned char c = p[0];
  size_t len;
  unsigned min;
  unsigned cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (n < len) return 0;
  for (size_t i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string escape(const char *text, size_t len) {
  std::string out;
  out.reserve(len + 8);
  escape_append(out, text, len);
  return out;
}

void escape_append(std::string &out, const char *text, size_t len) {
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0;
  while (i < len) {
    unsigned char c = p[i];
    switch (c) {
      case '"': out += "\\\""; i++; continue;
      case '\\': out += "\\\\"; i++; continue;
      case '/': out += "\\/"; i++; continue;
      case '\b': out += "\\b"; i++; continue;
      case '\f': out += "\\f"; i++; continue;
      case '\n': out += "\\n"; i++; continue;
      case '\r': out += "\\r"; i++; continue;
      case '\t': out += "\\t"; i++; continue;
      default: break;
    }
    if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
      i++;
      continue;
    }
    size_t n = utf8_length(p + i, len - i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i++;
    } else {
      out.append(text + i, n);
      i += n;
    }
  }
}

HistoryEntry parse_history_entry(const std::string &e) {
  static const std::string open = " <!-- ", close = " -->";
  // "." matches no line ends.
  if (e.find_first_of("\r\n") != std::string::npos) return {};
  if (e.size() < open.size() + close.size() + 4 || e.compare(e.size() - close.size(), close.size(), close) != 0) return {};
  size_t end = e.size() - close.size();
  // The command group is greedy: the last " <!-- " after which the rest fits.
  for (size_t pos = e.rfind(open, end); pos != std::string::npos && pos >= 1; pos = e.rfind(open, pos - 1)) {
    size_t a = pos + open.size();
    if (a < end) {
      std::string middle = e.substr(a, end - a);
      // Date greedy, time at least one character.
      size_t sp = middle.size() >= 3 ? middle.rfind(' ', middle.size() - 2) : std::string::npos;
      if (sp != std::string::npos && sp >= 1) return {e.substr(0, pos), middle.substr(0, sp), middle.substr(sp + 1)};
    }
    if (pos == 0) break;
  }
  return {};
}

}  // namespace jrpc
