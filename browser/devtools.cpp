#include "devtools.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

extern char **environ;

namespace kwo_browser {

std::string Json(const std::string &s) {
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  return std::string(sb.GetString(), sb.GetSize());
}

bool DevToolsStart(DevTools &dt, const char *program, const std::vector<std::string> &args, std::string &why) {
  int cmd[2], evt[2];
  if (pipe2(cmd, O_CLOEXEC) != 0) { why = strerror(errno); return false; }
  if (pipe2(evt, O_CLOEXEC) != 0) { why = strerror(errno); close(cmd[0]); close(cmd[1]); return false; }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, cmd[0], 3);
  posix_spawn_file_actions_adddup2(&fa, evt[1], 4);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(cmd[0]);
  close(evt[1]);
  if (rc != 0) {
    why = std::string(program) + ": " + strerror(rc);
    close(cmd[1]);
    close(evt[0]);
    return false;
  }
  fcntl(evt[0], F_SETFL, fcntl(evt[0], F_GETFL) | O_NONBLOCK);
  // A child that dies must not kill the host with SIGPIPE on the next write.
  signal(SIGPIPE, SIG_IGN);
  dt.pid = pid;
  dt.wfd = cmd[1];
  dt.rfd = evt[0];
  dt.dead = false;
  dt.inbuf.clear();
  return true;
}

int DevToolsSend(DevTools &dt, const std::string &method, const std::string &params, const std::string &session,
                 Reply reply) {
  if (dt.dead || dt.wfd < 0) {
    if (reply) reply(nullptr, "browser process is not running");
    return 0;
  }
  int id = dt.next_id++;
  std::string msg = "{\"id\":" + std::to_string(id) + ",\"method\":" + Json(method);
  if (!params.empty()) msg += ",\"params\":" + params;
  if (!session.empty()) msg += ",\"sessionId\":" + Json(session);
  msg += '}';
  msg += '\0';
  size_t off = 0;
  while (off < msg.size()) {
    ssize_t n = write(dt.wfd, msg.data() + off, msg.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      dt.dead = true;
      if (reply) reply(nullptr, "browser process is not running");
      return 0;
    }
    off += static_cast<size_t>(n);
  }
  if (reply) dt.pending[id] = std::move(reply);
  return id;
}

namespace {
void Dispatch(DevTools &dt, const char *text, size_t len) {
  rapidjson::Document doc;
  doc.Parse(text, len);
  if (doc.HasParseError() || !doc.IsObject()) return;
  auto idm = doc.FindMember("id");
  if (idm != doc.MemberEnd() && idm->value.IsInt()) {
    auto it = dt.pending.find(idm->value.GetInt());
    if (it == dt.pending.end()) return;
    Reply r = std::move(it->second);
    dt.pending.erase(it);
    auto err = doc.FindMember("error");
    if (err != doc.MemberEnd()) {
      std::string e = "error";
      if (err->value.IsObject() && err->value.HasMember("message") && err->value["message"].IsString())
        e = err->value["message"].GetString();
      r(nullptr, e);
    } else {
      auto res = doc.FindMember("result");
      static const rapidjson::Value empty(rapidjson::kObjectType);
      r(res != doc.MemberEnd() ? &res->value : &empty, "");
    }
    return;
  }
  auto m = doc.FindMember("method");
  if (m == doc.MemberEnd() || !m->value.IsString() || !dt.on_event) return;
  static const rapidjson::Value noparams(rapidjson::kObjectType);
  auto p = doc.FindMember("params");
  auto s = doc.FindMember("sessionId");
  std::string session = s != doc.MemberEnd() && s->value.IsString() ? s->value.GetString() : "";
  dt.on_event(m->value.GetString(), p != doc.MemberEnd() ? p->value : noparams, session);
}

void MarkDead(DevTools &dt) {
  dt.dead = true;
  std::map<int, Reply> left;
  left.swap(dt.pending);
  for (auto &kv : left) kv.second(nullptr, "browser process is not running");
}
}  // namespace

bool DevToolsPump(DevTools &dt, int timeout_ms) {
  if (dt.dead || dt.rfd < 0) return false;
  struct pollfd pfd = {dt.rfd, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(dt.rfd, buf, sizeof buf);
    if (n > 0) { dt.inbuf.append(buf, static_cast<size_t>(n)); continue; }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) MarkDead(dt);
    break;
  }
  // Messages are taken off the buffer before dispatching, since a handler
  // may pump again.
  size_t start = 0;
  std::vector<std::string> msgs;
  for (size_t nul; (nul = dt.inbuf.find('\0', start)) != std::string::npos; start = nul + 1)
    msgs.emplace_back(dt.inbuf, start, nul - start);
  dt.inbuf.erase(0, start);
  for (const std::string &m : msgs) Dispatch(dt, m.data(), m.size());
  return !dt.dead;
}

bool DevToolsCall(DevTools &dt, const std::string &method, const std::string &params, const std::string &session,
                  rapidjson::Document *out, std::string *error, int guard_ms) {
  bool done = false, ok = false;
  std::string err;
  // The flag lives on this frame; a late answer after the guard must not
  // touch it, so the reply is dropped from the table when we give up.
  int id = DevToolsSend(dt, method, params, session, [&](const rapidjson::Value *res, const std::string &e) {
    done = true;
    ok = res != nullptr;
    err = e;
    if (res && out) out->CopyFrom(*res, out->GetAllocator());
  });
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  while (!done && !dt.dead) {
    DevToolsPump(dt, 10);
    struct timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    long ms = (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
    if (ms > guard_ms) break;
  }
  if (!done) {
    dt.pending.erase(id);
    err = dt.dead ? "browser process is not running" : "no answer from the browser process";
  }
  if (error) *error = err;
  return ok;
}

void DevToolsStop(DevTools &dt, int passes) {
  if (dt.wfd >= 0) { close(dt.wfd); dt.wfd = -1; }
  if (dt.pid > 0) {
    int status;
    bool gone = false;
    for (int i = 0; i < passes && !gone; ++i) {
      if (waitpid(dt.pid, &status, WNOHANG) == dt.pid) gone = true;
      else DevToolsPump(dt, 10);
    }
    if (!gone) {
      kill(dt.pid, SIGKILL);
      waitpid(dt.pid, &status, 0);
    }
    dt.pid = -1;
  }
  if (dt.rfd >= 0) { close(dt.rfd); dt.rfd = -1; }
  MarkDead(dt);
}

}  // namespace kwo_browser
