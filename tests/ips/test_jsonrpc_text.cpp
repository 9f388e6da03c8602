// Escaping of texts for JSON strings and the split of recall-history entries.
#include <gtest/gtest.h>

#include <string>

#include "jsonrpc_text.h"

namespace {

std::string esc(const std::string &s) { return jrpc::escape(s.data(), s.size()); }

TEST(JsonRpcEscape, Table) {
  struct Case { std::string in, out; } cases[] = {
      {"plain", "plain"},
      {"a\"b\\c/d", "a\\\"b\\\\c\\/d"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\x7f"},
      {std::string("a\0b", 3), "a\\u0000b"},
      // A backslash is always escaped, also before u and four hex digits.
      {"C:\\users\\u1234", "C:\\\\users\\\\u1234"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      // Invalid UTF-8: lone continuation, overlong form, surrogate, cut sequence.
      {"\x80", "\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xff", "\xef\xbf\xbd"},
  };
  for (const Case &c : cases) EXPECT_EQ(esc(c.in), c.out) << c.in;
}

TEST(JsonRpcHistory, Table) {
  struct Case { std::string in, cmd, date, time; } cases[] = {
      {"print, 1 <!-- 12/18/2026 06:45:00 -->", "print, 1", "12/18/2026", "06:45:00"},
      {"a <!-- b <!-- Fri Dec 18 06:45:00 -->", "a <!-- b", "Fri Dec 18", "06:45:00"},
      {"print, 1", "", "", ""},
      {" <!-- d t -->", "", "", ""},
      {"x <!-- d -->", "", "", ""},
      {"x\ny <!-- d t -->", "", "", ""},
  };
  for (const Case &c : cases) {
    jrpc::HistoryEntry e = jrpc::parse_history_entry(c.in);
    EXPECT_EQ(e.command, c.cmd) << c.in;
    EXPECT_EQ(e.date, c.date) << c.in;
    EXPECT_EQ(e.time, c.time) << c.in;
  }
}

}  // namespace
