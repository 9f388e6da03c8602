// The chromium child and its DevTools pipe: NUL-terminated JSON messages,
// commands on the child's fd 3, answers and events from its fd 4, read
// without blocking on the caller's thread.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace kwo_browser {

using Reply = std::function<void(const rapidjson::Value *result, const std::string &error)>;
using EventSink = std::function<void(const std::string &method, const rapidjson::Value &params,
                                     const std::string &session)>;

struct DevTools {
  int pid = -1;
  int wfd = -1, rfd = -1;
  bool dead = false;
  int next_id = 1;
  std::string inbuf;
  std::map<int, Reply> pending;
  EventSink on_event;
};

// Starts the program (found on PATH) with args; false with errno_text set.
bool DevToolsStart(DevTools &dt, const char *program, const std::vector<std::string> &args, std::string &why);
// Sends a command; params is a JSON object text ("" for none).
int DevToolsSend(DevTools &dt, const std::string &method, const std::string &params, const std::string &session,
                 Reply reply);
// Reads what is there, waiting at most timeout_ms for the first bytes, and
// dispatches every complete message. False once the child has gone.
bool DevToolsPump(DevTools &dt, int timeout_ms);
// Sends and pumps until the answer comes (or the child dies or the wait
// guard runs out); the answer is copied into out.
bool DevToolsCall(DevTools &dt, const std::string &method, const std::string &params, const std::string &session,
                  rapidjson::Document *out, std::string *error, int guard_ms);
// Waits up to passes * 10 ms for the child to end, then kills it.
void DevToolsStop(DevTools &dt, int passes);

// A JSON string literal of s.
std::string Json(const std::string &s);

}  // namespace kwo_browser
