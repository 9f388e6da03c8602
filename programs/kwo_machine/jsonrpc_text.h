// Texts of the JSON-RPC front end: string escaping, the split of a
// recall-history entry into command, date and time, and the check that a
// client's text can still become a valid message.
#ifndef KWO_JSONRPC_TEXT_H
#define KWO_JSONRPC_TEXT_H

#include <cstddef>
#include <string>

namespace jrpc {

// Escapes a byte text for a JSON string value: quote, backslash and slash
// get their short escapes, the other control bytes \u00XX, and bytes that
// are no valid UTF-8 become U+FFFD, so every message is valid JSON.
std::string escape(const char *text, size_t len);
// The same, appended to out.
void escape_append(std::string &out, const char *text, size_t len);

struct HistoryEntry {
  std::string command, date, time;
};
// "<command> <!-- <date> <time> -->", the groups as greedy as the pattern
// "(.+) <!-- (.+) (.+) -->" takes them; three empty texts when the entry has
// another form.
HistoryEntry parse_history_entry(const std::string &entry);

// Follows the bytes of one client message from its opening `{` and tells at
// which byte the text can no longer begin a valid JSON object as the parser
// reads it (strict JSON: no comments, trailing commas or special numbers).
// It misses a few errors the parser finds (bad surrogate pairs, numbers out
// of range); it never calls a valid text broken.
class JsonPrefix {
 public:
  enum Result { kMore, kDone, kBroken };
  // The first byte fed is the message's `{`. After kDone or kBroken the
  // check must be reset before it is fed again.
  Result feed(unsigned char c);
  void reset();

 private:
  enum State : unsigned char {
    kValue, kArrayFirst, kObjectFirst, kKey, kColon, kAfter, kString, kEscape, kHex,
    kMinus, kZero, kInteger, kFractionFirst, kFraction, kExponentSign, kExponentFirst, kExponent, kLiteral
  };
  Result close(unsigned char c);
  Result value_done();
  State state_ = kValue;
  bool key_ = false;          // the string being read is an object's key
  int hex_left_ = 0;          // hexadecimal digits still due in an escape
  const char *literal_ = nullptr;  // the rest of true, false or null
  std::string open_;          // the containers open, innermost last
};

}  // namespace jrpc

#endif
