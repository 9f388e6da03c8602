// Texts of the JSON-RPC front end: string escaping and the split of a
// recall-history entry into command, date and time.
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

}  // namespace jrpc

#endif
