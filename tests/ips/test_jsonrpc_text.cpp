// Escaping of texts for JSON strings, the split of recall-history entries
// and the check that a client's text can still begin a valid message.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Feeds text from its first byte: the index of the byte at which the check
// answered kBroken or kDone, and which; -1 and kMore when it needs more.
std::pair<long, jrpc::JsonPrefix::Result> follow(const std::string &text) {
  jrpc::JsonPrefix check;
  for (size_t i = 0; i < text.size(); i++) {
    jrpc::JsonPrefix::Result r = check.feed(static_cast<unsigned char>(text[i]));
    if (r != jrpc::JsonPrefix::kMore) return {static_cast<long>(i), r};
  }
  return {-1, jrpc::JsonPrefix::kMore};
}

TEST(JsonRpcPrefix, Table) {
  using R = jrpc::JsonPrefix::Result;
  const R more = jrpc::JsonPrefix::kMore, done = jrpc::JsonPrefix::kDone, broken = jrpc::JsonPrefix::kBroken;
  struct Case { std::string text; long at; R result; } cases[] = {
      {"{}", 1, done},
      {"{ \t\r\n}", 5, done},
      {R"({"a": [1, -2.5e+3, 0, 0.0, 1E9, true, false, null, "x\"\\\/\b\f\n\r\t\u00e9", {}, []]})", 85, done},
      {R"({"a": {"b": {"c": []}}} trailing)", 22, done},
      {"{", -1, more},
      {"{\n", -1, more},
      {R"({"jsonrpc": "2.0", "params": [1, 2)", -1, more},
      {R"({"a": "abc)", -1, more},
      {R"({"a": -)", -1, more},
      {R"({"a": 12)", -1, more},
      {"{{", 1, broken},
      {"{\n{", 2, broken},
      {R"({"a" 1})", 5, broken},
      {R"({"a": 1 "b": 2})", 8, broken},
      {R"({"a": 1,})", 8, broken},
      {R"({"a": [1,]})", 9, broken},
      {R"({"a": [1}})", 8, broken},
      {R"({"a": 01})", 7, broken},
      {R"({"a": 1.})", 8, broken},
      {R"({"a": 1.5.})", 9, broken},
      {R"({"a": 1e})", 8, broken},
      {R"({"a": -a})", 7, broken},
      {R"({"a": tru})", 9, broken},
      {R"({"a": nul1})", 9, broken},
      {R"({"a": NaN})", 6, broken},
      {R"({"a": 'x'})", 6, broken},
      {R"({"a": "\q"})", 8, broken},
      {R"({"a": "\u12g4"})", 11, broken},
      {"{\"a\": \"x\ny\"}", 8, broken},
      {std::string("{\"a\": \"x\0\"}", 11), 8, broken},
      {R"({a: 1})", 1, broken},
      {R"({"a": 1} })", 7, done},
      {"{/* */}", 1, broken},
      {"{\"a\":\v1}", 5, broken},
  };
  for (const Case &c : cases) {
    auto got = follow(c.text);
    EXPECT_EQ(got.first, c.at) << c.text;
    EXPECT_EQ(got.second, c.result) << c.text;
  }
}

// Against the parser: texts made by changing, dropping and doubling bytes of
// valid messages. A text the check follows to its end (kDone at its last
// byte) parses, or fails only for what the check leaves to the parser (a
// number out of range, a surrogate pair); where the check says kBroken, the
// text up to that byte does not parse, with the error at or before it.
TEST(JsonRpcPrefix, AgreesWithTheParser) {
  const std::string seeds[] = {
      R"({"jsonrpc": "2.0", "method": "exec", "params": {"string": "x = [1, 2]", "flags": 5}, "id": 7})",
      R"({"jsonrpc":"2.0","method":"setPrefs","params":[{"name":"A","value":"b\u00e9\n"}],"id":-12})",
      R"({"jsonrpc": "2.0", "result": [true, false, null, 0, -0.5, 1e-3, 2E+10, "\"\\"], "id": 3})",
  };
  const char alphabet[] = "{}[]\":,\\ \n-+.0123456789eEtrufalsn\x01\x80";
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  int parsed = 0, refused = 0;
  for (int round = 0; round < 20000; round++) {
    std::string t = seeds[round % 3];
    for (int edits = 1 + next() % 3; edits > 0; edits--) {
      size_t at = 1 + next() % (t.size() - 1);
      switch (next() % 3) {
        case 0: t[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
        case 1: t.erase(at, 1); break;
        default: t.insert(at, 1, t[at]); break;
      }
    }
    auto got = follow(t);
    if (got.second == jrpc::JsonPrefix::kBroken) {
      rapidjson::Document d;
      d.Parse(t.data(), static_cast<size_t>(got.first) + 1);
      ASSERT_TRUE(d.HasParseError()) << t;
      EXPECT_LE(d.GetErrorOffset(), static_cast<size_t>(got.first)) << t;
      refused++;
    } else if (got.second == jrpc::JsonPrefix::kDone && got.first + 1 == static_cast<long>(t.size())) {
      rapidjson::Document d;
      d.Parse(t.data(), t.size());
      rapidjson::ParseErrorCode e = d.GetParseError();
      EXPECT_TRUE(e == rapidjson::kParseErrorNone || e == rapidjson::kParseErrorNumberTooBig ||
                  e == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)
          << t;
      parsed++;
    }
  }
  // Both outcomes are met often enough to mean something.
  EXPECT_GT(parsed, 500);
  EXPECT_GT(refused, 5000);
}

}  // namespace
