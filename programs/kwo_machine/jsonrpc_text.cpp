/*
 * Turns raw bytes into the inside of a JSON string, splits a history line into command, date and
 * time, and follows JSON text byte by byte to find where its first value ends. The first two jobs
 * keep no state between calls. The scanner holds its place in state_ and its unclosed brackets in
 * open_, and answers each byte with kMore, kDone or kBroken. It checks structure only and stores
 * no values. Call reset() before another text, since kDone leaves state_ as it was.
 */
#include "jsonrpc_text.h"

#include <cctype>
#include <cstring>

namespace jrpc {

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 if invalid.
size_t utf8_length(const unsigned char *p, size_t n) {
  // n must be at least 1 here; the loop in escape_append guarantees it.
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
  // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates have no valid UTF-8
  // form either.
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

// Appends without surrounding quotes, which the caller has to add.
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
    // Only one byte is skipped, so scanning resumes at the very next one: a cut-off E2 82 at the
    // end gives two U+FFFD characters.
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
  // The shortest match has 14 bytes, as in "x <!-- d t -->". Testing the size first keeps the
  // subtraction from wrapping.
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

void JsonPrefix::reset() {
  state_ = kValue;
  key_ = false;
  hex_left_ = 0;
  literal_ = nullptr;
  open_.clear();
}

JsonPrefix::Result JsonPrefix::value_done() {
  // With no bracket open, the value that just ended was the whole text.
  if (open_.empty()) return kDone;
  state_ = kAfter;
  return kMore;
}

JsonPrefix::Result JsonPrefix::close(unsigned char c) {
  if (open_.empty() || open_.back() != (c == '}' ? '{' : '[')) return kBroken;
  open_.pop_back();
  return value_done();
}

JsonPrefix::Result JsonPrefix::feed(unsigned char c) {
  const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  const bool digit = c >= '0' && c <= '9';
  switch (state_) {
    case kString:
      if (c == '"') {
        if (!key_) return value_done();
        state_ = kColon;
      } else if (c == '\\') {
        state_ = kEscape;
      } else if (c < 0x20) {
        return kBroken;
      }
      return kMore;
    case kEscape:
      if (c == 'u') {
        hex_left_ = 4;
        state_ = kHex;
      } else if (std::strchr("\"\\/bfnrt", c) && c) {
        state_ = kString;
      } else {
        return kBroken;
      }
      return kMore;
    case kHex:
      if (!std::isxdigit(c)) return kBroken;
      if (--hex_left_ == 0) state_ = kString;
      return kMore;
    case kLiteral:
      if (c != static_cast<unsigned char>(*literal_)) return kBroken;
      if (*++literal_ == '\0') return value_done();
      return kMore;
    case kMinus:
      if (c == '0') state_ = kZero;
      else if (digit) state_ = kInteger;
      else return kBroken;
      return kMore;
    case kFractionFirst:
    case kExponentFirst:
      if (!digit) return kBroken;
      state_ = state_ == kFractionFirst ? kFraction : kExponent;
      return kMore;
    case kExponentSign:
      if (c == '+' || c == '-') state_ = kExponentFirst;
      else if (digit) state_ = kExponent;
      else return kBroken;
      return kMore;
    case kZero:
    case kInteger:
    case kFraction:
    case kExponent:
      // A digit after a leading zero falls through: in [01] the 1 is fed again in kAfter and is
      // broken.
      if (digit && state_ != kZero) return kMore;
      if (c == '.' && (state_ == kZero || state_ == kInteger)) {
        state_ = kFractionFirst;
        return kMore;
      }
      if ((c == 'e' || c == 'E') && state_ != kExponent) {
        state_ = kExponentSign;
        return kMore;
      }
      // The byte after a number belongs to what follows it.
      if (value_done() == kDone) return kBroken;
      return feed(c);
    default:
      break;
  }
  // Strings, literals and numbers have returned above, so blanks are skipped only between tokens.
  if (space) return kMore;
  switch (state_) {
    case kObjectFirst:
      if (c == '}') return close(c);
      [[fallthrough]];
    case kKey:
      if (c != '"') return kBroken;
      key_ = true;
      state_ = kString;
      return kMore;
    case kColon:
      if (c != ':') return kBroken;
      state_ = kValue;
      return kMore;
    case kAfter:
      if (c == '}' || c == ']') return close(c);
      if (c != ',') return kBroken;
      // kAfter is set only while a bracket is open, so back() is valid. A comma leads to kKey or
      // kValue, not to the First states, which is why [1,] is broken.
      state_ = open_.back() == '{' ? kKey : kValue;
      return kMore;
    case kArrayFirst:
      if (c == ']') return close(c);
      [[fallthrough]];
    default:  // kValue
      break;
  }
  switch (c) {
    case '{':
    case '[':
      open_.push_back(static_cast<char>(c));
      state_ = c == '{' ? kObjectFirst : kArrayFirst;
      return kMore;
    case '"':
      key_ = false;
      state_ = kString;
      return kMore;
    case '-': state_ = kMinus; return kMore;
    // The first letter is already consumed, so literal_ points at the rest.
    case 't': literal_ = "rue"; state_ = kLiteral; return kMore;
    case 'f': literal_ = "alse"; state_ = kLiteral; return kMore;
    case 'n': literal_ = "ull"; state_ = kLiteral; return kMore;
    default:
      if (!digit) return kBroken;
      state_ = c == '0' ? kZero : kInteger;
      return kMore;
  }
}

}  // namespace jrpc
