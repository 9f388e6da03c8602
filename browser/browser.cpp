// The browser back end over a headless chromium child: the registry of
// browsers (one page target each, attached in flat mode), the entry points
// and the mapping of DevTools events to the widget's browser events.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "devtools.h"
#include "internal.h"
#include "kwo/browser.h"

using namespace kwo_browser;
using rapidjson::Value;

namespace {

struct Frame {
  std::string url;
  bool loading = false;  // started loading, not stopped yet
  bool started = false;  // LOAD_START sent for the current load
};

struct Browser {
  int id = 0;
  void *widget = nullptr;
  std::string target, session;
  int width = 800, height = 600;
  std::map<std::string, Frame> frames;  // by frame id; the main frame's id is the target id
  std::string title, favicon, status;
  std::map<int, std::string> contexts;  // execution context id -> frame id
  std::set<std::string> frame_sessions;  // sessions of out-of-process frames
  // Sub-frame document requests in flight (their failures come from the
  // network domain): request id -> frame id, URL.
  std::map<std::string, std::pair<std::string, std::string>> doc_requests;
};

struct Download {
  uint32_t id = 0;
  int browser = 0;
  std::string url, path, temp;
  bool tracked = false;
  bool cancelled = false;  // asked once; the end event still comes
};

struct State {
  DevTools dt;
  bool started = false;    // chromium answered once
  bool accepting = true;   // cleared by shutdown
  bool handler = false;    // the shared handler state exists (download settings)
  int next_browser = 1;
  uint32_t next_download = 1;
  std::map<int, std::shared_ptr<Browser>> browsers;
  std::string cache_dir;
  std::string download_dir;  // as set by the host; empty: <cache dir>/Downloads/
  bool show_dialog = true;   // stored only: headless chromium has no save dialog
  std::map<std::string, Download> downloads;  // by guid
};

State &S() {
  static State s;
  return s;
}

const char *kBinding = "__kwoBinding";
constexpr int kGuardMs = 30000;  // only against a hung child

// Defines cefQuery/cefQueryCancel over the page binding and reports the
// hovered link for the status text.
const char *kPageScript = R"JS((function(){
if (window.cefQuery) return;
var b = window.__kwoBinding; if (!b) return;
var n = 0, pend = {}, last = null;
window.cefQuery = function(o){ o = o || {}; var id = ++n; pend[id] = o;
  b(JSON.stringify({k:'q', id:id, r:(o.request == null ? '' : String(o.request))})); return id; };
window.cefQueryCancel = function(id){ if (pend[id]) { delete pend[id]; b(JSON.stringify({k:'c', id:id})); } };
Object.defineProperty(window, '__kwoAnswer', {value: function(id, t){ var o = pend[id]; if (!o) return;
  if (!o.persistent) delete pend[id]; if (o.onSuccess) o.onSuccess(t); }});
function st(t){ if (t !== last) { last = t; b(JSON.stringify({k:'s', t:t})); } }
document.addEventListener('mouseover', function(e){ var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
  st(a ? a.href : ''); }, true);
document.addEventListener('mouseout', function(e){ if (!e.relatedTarget) st(''); }, true);
})();)JS";

std::shared_ptr<Browser> Find(int id) {
  auto it = S().browsers.find(id);
  return it == S().browsers.end() ? nullptr : it->second;
}

std::shared_ptr<Browser> BySession(const std::string &session) {
  for (auto &kv : S().browsers)
    if (kv.second->session == session || kv.second->frame_sessions.count(session)) return kv.second;
  return nullptr;
}

// The session of the event being handled: answers go back to it.
std::string g_session;

std::shared_ptr<Browser> ByFrame(const std::string &frame) {
  for (auto &kv : S().browsers)
    if (kv.second->frames.count(frame) || kv.second->target == frame) return kv.second;
  return nullptr;
}

// The widget of a browser is looked up again at each report, so a browser
// removed from the registry reports to no widget.
void *WidgetOf(int id) {
  auto b = Find(id);
  return b ? b->widget : nullptr;
}

void Send1(int id, int type, const std::string &value) {
  KWO_WidgetBrowser_Message(WidgetOf(id), type, value.c_str());
}
void Send3(int id, int type, const std::string &a, const std::string &b, int n) {
  if (type == KWO_BROWSER_EVENT_LOAD_ERROR)
    KWO_WidgetBrowser_Message(WidgetOf(id), type, a.c_str(), n, b.c_str());
  else
    KWO_WidgetBrowser_Message(WidgetOf(id), type, a.c_str(), b.c_str(), n);
}

std::string Str(const Value &v, const char *name) {
  if (!v.IsObject()) return "";
  auto m = v.FindMember(name);
  return m != v.MemberEnd() && m->value.IsString() ? std::string(m->value.GetString(), m->value.GetStringLength())
                                                   : std::string();
}
const Value *Obj(const Value &v, const char *name) {
  if (!v.IsObject()) return nullptr;
  auto m = v.FindMember(name);
  return m != v.MemberEnd() ? &m->value : nullptr;
}

bool Internal(const std::string &url) { return url.compare(0, 13, "chrome-error:") == 0; }

void Navigate(const std::shared_ptr<Browser> &b, const std::string &url, const std::string &frame);

void LoadFailed(int id, const std::string &frame, const std::string &url, const std::string &error) {
  int code = NetErrorCode(error);
  KWOB_LOG(LOG_INFO, "KWOBrowserLoadHandler", "OnLoadError: " + std::to_string(id));
  if (code == -3) return;  // aborted, e.g. by a newer navigation
  Send3(id, KWO_BROWSER_EVENT_LOAD_ERROR, url, error, code);
  auto b = Find(id);
  if (b) Navigate(b, DataURL("text/html", ErrorPage(url, error, code)), frame);
}

void Navigate(const std::shared_ptr<Browser> &b, const std::string &url, const std::string &frame) {
  int id = b->id;
  std::string params = "{\"url\":" + Json(url);
  if (!frame.empty() && frame != b->target) params += ",\"frameId\":" + Json(frame);
  params += "}";
  DevToolsSend(S().dt, "Page.navigate", params, b->session, [id, url, frame](const Value *res, const std::string &) {
    if (!res) return;
    std::string err = Str(*res, "errorText");
    if (!err.empty()) LoadFailed(id, frame, url, err);
  });
}

void Eval(const std::string &session, const std::string &expr, int context, Reply reply) {
  std::string params = "{\"expression\":" + Json(expr) + ",\"returnByValue\":true";
  if (context) params += ",\"contextId\":" + std::to_string(context);
  params += "}";
  DevToolsSend(S().dt, "Runtime.evaluate", params, session, std::move(reply));
}

// After each load of the main frame: the title (the target's own report
// may lag behind) and the first icon link.
void CheckTitleAndFavicon(const std::shared_ptr<Browser> &b) {
  int id = b->id;
  Eval(b->session,
       "(function(){var l=document.querySelector('link[rel~=\\\"icon\\\" i]');"
       "return [document.title, l?l.href:''];})()",
       0, [id](const Value *res, const std::string &) {
         auto b = Find(id);
         const Value *r = res ? Obj(*res, "result") : nullptr;
         const Value *v = r ? Obj(*r, "value") : nullptr;
         if (!b || !v || !v->IsArray() || v->Size() != 2 || !(*v)[0].IsString() || !(*v)[1].IsString()) return;
         std::string title = (*v)[0].GetString(), href = (*v)[1].GetString();
         if (!title.empty() && title != b->title) {
           b->title = title;
           Send1(id, KWO_BROWSER_EVENT_TITLE, title);
         }
         if (!href.empty() && href != b->favicon) {
           b->favicon = href;
           Send1(id, KWO_BROWSER_EVENT_FAVICON, href);
         }
       });
}

// ---- page events ----
using PageEvent = void (*)(const std::shared_ptr<Browser> &, const Value &);

void OnFrameStartedLoading(const std::shared_ptr<Browser> &b, const Value &p) {
  // Only the loading state: a start event belongs to a committed document,
  // and the start of a newer load may be reported after its commit.
  b->frames[Str(p, "frameId")].loading = true;
}

void FrameStopped(const std::shared_ptr<Browser> &b, const std::string &fid);

void OnFrameNavigated(const std::shared_ptr<Browser> &b, const Value &p) {
  const Value *fr = Obj(p, "frame");
  if (!fr) return;
  std::string fid = Str(*fr, "id");
  Frame &f = b->frames[fid];
  f.url = Str(*fr, "url") + Str(*fr, "urlFragment");
  if (Internal(f.url)) return;
  Send1(b->id, KWO_BROWSER_EVENT_ADDRESS, f.url);
  // Every committed document starts a load; its end comes when the frame
  // stops loading.
  f.started = true;
  KWOB_LOG(LOG_INFO, "KWOBrowserLoadHandler", "OnLoadStart: " + std::to_string(b->id));
  Send1(b->id, KWO_BROWSER_EVENT_LOAD_START, f.url);
  // A page restored from the back-forward cache has stopped loading before
  // it is committed: it ends here.
  if (!f.loading) FrameStopped(b, fid);
}

void OnNavigatedWithinDocument(const std::shared_ptr<Browser> &b, const Value &p) {
  Frame &f = b->frames[Str(p, "frameId")];
  f.url = Str(p, "url");
  Send1(b->id, KWO_BROWSER_EVENT_ADDRESS, f.url);
}

void OnFrameStoppedLoading(const std::shared_ptr<Browser> &b, const Value &p) { FrameStopped(b, Str(p, "frameId")); }

void FrameStopped(const std::shared_ptr<Browser> &b, const std::string &fid) {
  Frame &f = b->frames[fid];
  f.loading = false;
  if (!f.started || Internal(f.url)) return;
  f.started = false;
  KWOB_LOG(LOG_INFO, "KWOBrowserLoadHandler", "OnLoadEnd: " + std::to_string(b->id));
  Send1(b->id, KWO_BROWSER_EVENT_LOAD_END, f.url);
  if (fid == b->target) CheckTitleAndFavicon(b);
}

void OnFrameDetached(const std::shared_ptr<Browser> &b, const Value &p) {
  if (Str(p, "reason") != "swap") b->frames.erase(Str(p, "frameId"));
}

void OnWindowOpen(const std::shared_ptr<Browser> &b, const Value &p) {
  KWOB_LOG(LOG_INFO, "KWOBrowserLifeSpanHandler", "OnBeforePopup: " + std::to_string(b->id));
  Send1(b->id, KWO_BROWSER_EVENT_POPUP, Str(p, "url"));
}

void OnConsole(const std::shared_ptr<Browser> &b, const Value &p) {
  std::string msg, source;
  int line = 0;
  if (const Value *args = Obj(p, "args"); args && args->IsArray()) {
    for (auto &a : args->GetArray()) {
      if (!msg.empty()) msg += ' ';
      const Value *v = Obj(a, "value");
      if (v && v->IsString()) msg += v->GetString();
      else if (v && v->IsBool()) msg += v->GetBool() ? "true" : "false";
      else if (v && v->IsNumber()) {
        double d = v->GetDouble();
        char buf[32];
        snprintf(buf, sizeof buf, "%.17g", d);
        msg += buf;
      } else if (!Str(a, "description").empty()) msg += Str(a, "description");
      else if (!Str(a, "unserializableValue").empty()) msg += Str(a, "unserializableValue");
      else msg += Str(a, "type");
    }
  }
  if (const Value *st = Obj(p, "stackTrace")) {
    const Value *cf = Obj(*st, "callFrames");
    if (cf && cf->IsArray() && cf->Size() > 0) {
      source = Str((*cf)[0], "url");
      const Value *ln = Obj((*cf)[0], "lineNumber");
      if (ln && ln->IsInt()) line = ln->GetInt() + 1;
    }
  }
  if (source.empty()) {
    // Inline scripts carry no URL of their own: the document's is theirs.
    const Value *ctx = Obj(p, "executionContextId");
    auto c = ctx && ctx->IsInt() ? b->contexts.find(ctx->GetInt()) : b->contexts.end();
    auto f = b->frames.find(c != b->contexts.end() ? c->second : b->target);
    if (f != b->frames.end()) source = f->second.url;
  }
  Send3(b->id, KWO_BROWSER_EVENT_CONSOLE, msg, source, line);
}

// Uncaught errors reach the console as well, with their script's line.
void OnException(const std::shared_ptr<Browser> &b, const Value &p) {
  const Value *d = Obj(p, "exceptionDetails");
  if (!d) return;
  const Value *ex = Obj(*d, "exception");
  std::string msg = ex ? Str(*ex, "description") : "";
  if (msg.empty()) msg = Str(*d, "text");
  msg = msg.substr(0, msg.find('\n'));
  if (msg.compare(0, 8, "Uncaught") != 0) msg = "Uncaught " + msg;
  std::string source = Str(*d, "url");
  const Value *ln = Obj(*d, "lineNumber");
  if (source.empty()) {
    auto f = b->frames.find(b->target);
    if (f != b->frames.end()) source = f->second.url;
  }
  Send3(b->id, KWO_BROWSER_EVENT_CONSOLE, msg, source, ln && ln->IsInt() ? ln->GetInt() + 1 : 0);
}

void OnBinding(const std::shared_ptr<Browser> &b, const Value &p) {
  if (Str(p, "name") != kBinding) return;
  std::string payload = Str(p, "payload");
  rapidjson::Document d;
  d.Parse(payload.c_str(), payload.size());
  if (d.HasParseError() || !d.IsObject()) return;
  std::string k = Str(d, "k");
  if (k == "s") {
    Send1(b->id, KWO_BROWSER_EVENT_STATUS, Str(d, "t"));
  } else if (k == "q") {
    const Value *qid = Obj(d, "id");
    const Value *ctx = Obj(p, "executionContextId");
    Send1(b->id, KWO_BROWSER_EVENT_MESSAGE, Str(d, "r"));
    if (qid && qid->IsInt() && ctx && ctx->IsInt())
      Eval(g_session, "window.__kwoAnswer(" + std::to_string(qid->GetInt()) + ",'KWOBrowserHandler::OnQuery')", ctx->GetInt(),
           nullptr);
  }
  // "c": a cancelled query has no state here.
}

void OnContextCreated(const std::shared_ptr<Browser> &b, const Value &p) {
  const Value *c = Obj(p, "context");
  const Value *id = c ? Obj(*c, "id") : nullptr;
  const Value *aux = c ? Obj(*c, "auxData") : nullptr;
  if (id && id->IsInt() && aux) b->contexts[id->GetInt()] = Str(*aux, "frameId");
}

void OnContextDestroyed(const std::shared_ptr<Browser> &b, const Value &p) {
  const Value *id = Obj(p, "executionContextId");
  if (id && id->IsInt()) b->contexts.erase(id->GetInt());
}

void OnLoadingFailed(const std::shared_ptr<Browser> &b, const Value &p);
void OnRequestWillBeSent(const std::shared_ptr<Browser> &b, const Value &p);
void OnAttached(const std::shared_ptr<Browser> &b, const Value &p);
void OnDetached(const std::shared_ptr<Browser> &b, const Value &p);
void OnLoadingFinished(const std::shared_ptr<Browser> &b, const Value &p);
void OnContextsCleared(const std::shared_ptr<Browser> &b, const Value &p);

struct PageHandler { const char *method; PageEvent fn; };
const PageHandler kPageHandlers[] = {
    {"Page.frameStartedLoading", OnFrameStartedLoading},
    {"Page.frameNavigated", OnFrameNavigated},
    {"Page.navigatedWithinDocument", OnNavigatedWithinDocument},
    {"Page.frameStoppedLoading", OnFrameStoppedLoading},
    {"Page.frameDetached", OnFrameDetached},
    {"Page.windowOpen", OnWindowOpen},
    {"Runtime.consoleAPICalled", OnConsole},
    {"Runtime.bindingCalled", OnBinding},
    {"Runtime.exceptionThrown", OnException},
    {"Runtime.executionContextCreated", OnContextCreated},
    {"Runtime.executionContextDestroyed", OnContextDestroyed},
    {"Network.requestWillBeSent", OnRequestWillBeSent},
    {"Network.loadingFailed", OnLoadingFailed},
    {"Network.loadingFinished", OnLoadingFinished},
    {"Runtime.executionContextsCleared", OnContextsCleared},
    {"Target.attachedToTarget", OnAttached},
    {"Target.detachedFromTarget", OnDetached},
};

void OnRequestWillBeSent(const std::shared_ptr<Browser> &b, const Value &p) {
  if (Str(p, "type") != "Document") return;
  std::string frame = Str(p, "frameId");
  if (frame == b->target) return;
  const Value *req = Obj(p, "request");
  b->doc_requests[Str(p, "requestId")] = {frame, req ? Str(*req, "url") : ""};
}

void OnLoadingFinished(const std::shared_ptr<Browser> &b, const Value &p) { b->doc_requests.erase(Str(p, "requestId")); }

void OnContextsCleared(const std::shared_ptr<Browser> &b, const Value &) { b->contexts.clear(); }

void OnLoadingFailed(const std::shared_ptr<Browser> &b, const Value &p) {
  auto it = b->doc_requests.find(Str(p, "requestId"));
  if (it == b->doc_requests.end()) return;
  auto [frame, url] = it->second;
  b->doc_requests.erase(it);
  LoadFailed(b->id, frame, url, Str(p, "errorText"));
}

// ---- browser-wide events ----
void RemoveBrowser(int id) {
  KWOB_LOG(LOG_INFO, "KWOBrowserLifeSpanHandler", "OnBeforeClose: " + std::to_string(id));
  S().browsers.erase(id);
}

// The host's directory, else Downloads in the profile directory (headless
// chromium has no save dialog to ask).
std::string EffectiveDownloadDir() {
  State &s = S();
  if (!s.download_dir.empty()) return s.download_dir;
  if (!s.cache_dir.empty()) return s.cache_dir + "/Downloads/";
  const char *home = getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/Downloads/";
}

void DownloadEvent(const std::string &method, const Value &p) {
  State &s = S();
  std::string guid = Str(p, "guid");
  if (method == "Browser.downloadWillBegin") {
    auto b = ByFrame(Str(p, "frameId"));
    Download d;
    d.id = s.next_download++;
    d.browser = b ? b->id : 0;
    d.url = Str(p, "url");
    std::string dir = EffectiveDownloadDir();
    d.path = dir + SafeFileName(Str(p, "suggestedFilename"));
    d.temp = dir + guid;
    s.downloads[guid] = d;
    return;
  }
  auto it = s.downloads.find(guid);
  if (it == s.downloads.end()) return;
  Download &d = it->second;
  std::string state = Str(p, "state");
  if (state == "inProgress" && !d.tracked) {
    d.tracked = true;
    Send3(d.browser, KWO_BROWSER_EVENT_DOWNLOAD_START, d.path, d.url, static_cast<int>(d.id));
  } else if (state == "completed" || state == "canceled") {
    if (state == "completed") {
      if (rename(d.temp.c_str(), d.path.c_str()) != 0)
        KWOB_LOG(LOG_WARNING, "KWOBrowserDownloadHandler", "cannot move the download to " + d.path);
    }
    Download done = d;
    s.downloads.erase(it);
    if (done.tracked) Send3(done.browser, KWO_BROWSER_EVENT_DOWNLOAD_END, done.path, done.url, static_cast<int>(done.id));
  }
}

void OnEvent(const std::string &method, const Value &p, const std::string &session) {
  State &s = S();
  if (!session.empty()) {
    auto b = BySession(session);
    if (!b) return;
    g_session = session;
    for (const PageHandler &h : kPageHandlers)
      if (method == h.method) return h.fn(b, p);
    return;
  }
  if (method.rfind("Browser.download", 0) == 0) return DownloadEvent(method, p);
  const Value *info = Obj(p, "targetInfo");
  if (method == "Target.targetInfoChanged" && info) {
    for (auto &kv : s.browsers) {
      auto b = kv.second;
      if (b->target != Str(*info, "targetId")) continue;
      std::string t = Str(*info, "title");
      if (t != b->title && !Internal(Str(*info, "url"))) {
        b->title = t;
        Send1(b->id, KWO_BROWSER_EVENT_TITLE, t);
      }
    }
  } else if (method == "Target.targetCreated" && info) {
    // A pop-up opened by one of ours: reported by windowOpen, closed here.
    std::string opener = Str(*info, "openerId");
    if (!opener.empty() && ByFrame(opener) && Str(*info, "type") == "page")
      DevToolsSend(s.dt, "Target.closeTarget", "{\"targetId\":" + Json(Str(*info, "targetId")) + "}", "", nullptr);
  } else if (method == "Target.targetDestroyed") {
    std::string tid = Str(p, "targetId");
    for (auto &kv : s.browsers)
      if (kv.second->target == tid) { RemoveBrowser(kv.first); break; }
  }
}


bool StartChromium(int width, int height, const std::string &user_dir) {
  State &s = S();
  s.cache_dir = SelectCacheDir(user_dir);
  bool no_sandbox = geteuid() == 0;
  if (no_sandbox) KWOB_LOG(LOG_WARNING, "kwo_browser", "Running as root: the browser runs without its sandbox.");
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string why;
    s.dt = DevTools();
    s.dt.on_event = OnEvent;
    std::vector<std::string> args = BrowserArgs(user_dir, s.cache_dir, width, height, no_sandbox);
    std::string line = "Browser process command line: chromium";
    for (auto &a : args) line += " " + a;
    KWOB_LOG(LOG_INFO, "KWOBrowserProcessHandler", line);
    if (!DevToolsStart(s.dt, "chromium", args, why)) {
      KWOB_LOG(LOG_ERROR, "kwo_browser", "Cannot start the browser process: " + why);
      return false;
    }
    std::string err;
    if (DevToolsCall(s.dt, "Target.setDiscoverTargets", "{\"discover\":true}", "", nullptr, &err, kGuardMs)) {
      return true;
    }
    DevToolsStop(s.dt, 0);
    KWOB_LOG(LOG_ERROR, "kwo_browser", "The browser process did not start: " + err);
    if (no_sandbox) return false;
    // A start that fails for want of a usable sandbox is tried once more without it.
    no_sandbox = true;
    KWOB_LOG(LOG_WARNING, "kwo_browser", "Retrying without the browser's sandbox.");
  }
  return false;
}

void ApplyDownloadBehaviour() {
  std::string dir = EffectiveDownloadDir();
  std::string d = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  mkdir(d.c_str(), 0700);
  // Saved under the download's guid and renamed at the end, so the name
  // written is always ours (last component of the suggested name).
  DevToolsSend(S().dt, "Browser.setDownloadBehavior",
               "{\"behavior\":\"allowAndName\",\"downloadPath\":" + Json(d) + ",\"eventsEnabled\":true}", "", nullptr);
}

// The page is laid out and captured at the widget's size.
void SetViewport(const std::shared_ptr<Browser> &b) {
  DevToolsSend(S().dt, "Emulation.setDeviceMetricsOverride",
               "{\"width\":" + std::to_string(b->width) + ",\"height\":" + std::to_string(b->height) +
                   ",\"deviceScaleFactor\":1,\"mobile\":false}",
               b->session, nullptr);
}

// What every session of a browser's page needs: the domains whose events
// we map, the binding and its script, and the frames of other processes.
void SetUpSession(const std::string &ss, bool wait) {
  State &s = S();
  // Answered in any order; a new page waits for all of them, so that no
  // event of its first navigation is missed.
  auto left = std::make_shared<int>(0);
  auto send = [&](const char *method, const std::string &params) {
    ++*left;
    DevToolsSend(s.dt, method, params, ss, [left](const Value *, const std::string &) { --*left; });
  };
  send("Page.enable", "");
  send("Runtime.enable", "");
  send("Network.enable", "");
  send("Runtime.addBinding", "{\"name\":" + Json(kBinding) + "}");
  send("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + Json(kPageScript) + "}");
  send("Target.setAutoAttach", "{\"autoAttach\":true,\"waitForDebuggerOnStart\":true,\"flatten\":true}");
  for (int waited = 0; wait && *left > 0 && !s.dt.dead && waited < kGuardMs; waited += 10) DevToolsPump(s.dt, 10);
}

void OnAttached(const std::shared_ptr<Browser> &b, const Value &p) {
  const Value *info = Obj(p, "targetInfo");
  std::string child = Str(p, "sessionId");
  if (!info || child.empty()) return;
  if (Str(*info, "type") != "iframe") {
    DevToolsSend(S().dt, "Runtime.runIfWaitingForDebugger", "", child, nullptr);
    return;
  }
  b->frame_sessions.insert(child);
  SetUpSession(child, false);
  DevToolsSend(S().dt, "Runtime.runIfWaitingForDebugger", "", child, nullptr);
}

void OnDetached(const std::shared_ptr<Browser> &b, const Value &p) { b->frame_sessions.erase(Str(p, "sessionId")); }

int CreateBrowser(const KWO_BrowserRect *rect, const std::string &url, uint32_t colour, void *widget) {
  State &s = S();
  auto b = std::make_shared<Browser>();
  if (rect) {
    b->width = rect->right > 0 ? rect->right : 800;
    b->height = rect->bottom > 0 ? rect->bottom : 600;
  }
  rapidjson::Document res;
  std::string err;
  if (!DevToolsCall(s.dt, "Target.createTarget", "{\"url\":\"about:blank\"}", "", &res, &err, kGuardMs)) {
    KWOB_LOG(LOG_ERROR, "KWOBrowserCache", "Failed to create browser sync.");
    KWOB_LOG(LOG_ERROR, "KWOBrowserCache", err);
    return 0;
  }
  b->target = Str(res, "targetId");
  rapidjson::Document att;
  if (!DevToolsCall(s.dt, "Target.attachToTarget", "{\"targetId\":" + Json(b->target) + ",\"flatten\":true}", "",
                    &att, &err, kGuardMs)) {
    KWOB_LOG(LOG_ERROR, "KWOBrowserCache", "Failed to create browser sync.");
    KWOB_LOG(LOG_ERROR, "KWOBrowserCache", err);
    DevToolsSend(s.dt, "Target.closeTarget", "{\"targetId\":" + Json(b->target) + "}", "", nullptr);
    return 0;
  }
  b->session = Str(att, "sessionId");
  b->id = s.next_browser++;
  b->widget = widget;
  s.browsers[b->id] = b;
  const std::string &ss = b->session;
  SetUpSession(ss, true);
  SetViewport(b);
  // The widget's colour (ARGB) shows where the page paints no background.
  char rgba[96];
  snprintf(rgba, sizeof rgba, "{\"color\":{\"r\":%u,\"g\":%u,\"b\":%u,\"a\":%.4f}}", (colour >> 16) & 255u,
           (colour >> 8) & 255u, colour & 255u, ((colour >> 24) & 255u) / 255.0);
  DevToolsSend(s.dt, "Emulation.setDefaultBackgroundColorOverride", rgba, ss, nullptr);
  KWOB_LOG(LOG_INFO, "KWOBrowserLifeSpanHandler", "OnAfterCreated: " + std::to_string(b->id));
  Navigate(b, url, "");
  return b->id;
}

int GiveText(const std::string &text, char **out) {
  if (!out || text.empty()) return 0;
  char *buf = static_cast<char *>(malloc(text.size() + 1));
  if (!buf) return 0;
  memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  *out = buf;
  return static_cast<int>(text.size());
}

struct History { int current = -1; std::vector<int> ids; };
History GetHistory(const std::shared_ptr<Browser> &b) {
  History h;
  rapidjson::Document res;
  if (!DevToolsCall(S().dt, "Page.getNavigationHistory", "", b->session, &res, nullptr, kGuardMs)) return h;
  const Value *cur = Obj(res, "currentIndex");
  const Value *ent = Obj(res, "entries");
  if (cur && cur->IsInt()) h.current = cur->GetInt();
  if (ent && ent->IsArray())
    for (auto &e : ent->GetArray()) {
      const Value *id = Obj(e, "id");
      h.ids.push_back(id && id->IsInt() ? id->GetInt() : 0);
    }
  return h;
}

void GoTo(int id, int step) {
  auto b = Find(id);
  if (!b) return;
  History h = GetHistory(b);
  int to = h.current + step;
  if (h.current < 0 || to < 0 || to >= static_cast<int>(h.ids.size())) return;
  DevToolsSend(S().dt, "Page.navigateToHistoryEntry", "{\"entryId\":" + std::to_string(h.ids[to]) + "}", b->session,
               nullptr);
}

int CanGo(int id, int step) {
  auto b = Find(id);
  if (!b) return 0;
  History h = GetHistory(b);
  int to = h.current + step;
  return h.current >= 0 && to >= 0 && to < static_cast<int>(h.ids.size()) ? 1 : 0;
}

bool Loading(int id) {
  auto b = Find(id);
  if (!b) return false;
  auto it = b->frames.find(b->target);
  return it != b->frames.end() && it->second.loading;
}

template <typename F>
auto Guarded(F f, decltype(f()) fallback) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    KWOB_LOG(LOG_ERROR, "kwo_browser", "internal error in an entry point");
    return fallback;
  }
}
template <typename F>
void GuardedVoid(F f) {
  try {
    f();
  } catch (...) {
    KWOB_LOG(LOG_ERROR, "kwo_browser", "internal error in an entry point");
  }
}

std::string Base64Decode(const std::string &in) {
  static int8_t map[256];
  static bool init = false;
  if (!init) {
    memset(map, -1, sizeof map);
    const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) map[static_cast<unsigned char>(a[i])] = static_cast<int8_t>(i);
    init = true;
  }
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    if (map[c] < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(map[c]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int KWO_BrowserCreate(void *, const KWO_BrowserRect *rect, const char *url,
                                                             uint32_t colour, const char *user_dir, void *widget) {
  return Guarded([&]() -> int {
    State &s = S();
    if (!s.accepting) {
      KWOB_LOG(LOG_ERROR, "KWOBrowserCache", "KWOBrowserHandler has been destroyed. Shutdown in progress.");
      return 0;
    }
    if (!s.started || s.dt.dead) {
      if (s.started) DevToolsStop(s.dt, 0);  // a child that died is reaped before the next one
      KWOB_LOG(LOG_INFO, "kwo_browser", "Initializing...");
      int w = rect && rect->right > 0 ? rect->right : 800, h = rect && rect->bottom > 0 ? rect->bottom : 600;
      if (!StartChromium(w, h, user_dir ? user_dir : "")) return 0;
      s.started = true;
      s.handler = true;
      ApplyDownloadBehaviour();
      KWOB_LOG(LOG_DEBUG, "KWOBrowserHandler", "Added browser side handler for cefQuery functions.");
      KWOB_LOG(LOG_INFO, "kwo_browser", "Initializing Complete.");
    }
    return CreateBrowser(rect, MakeURL(url), colour, widget);
  }, 0);
}

__attribute__((visibility("default"))) void KWO_BrowserClose(int id) {
  GuardedVoid([&] {
    auto b = Find(id);
    if (!b) return;
    KWOB_LOG(LOG_INFO, "KWOBrowserLifeSpanHandler", "DoClose: " + std::to_string(id));
    DevToolsSend(S().dt, "Target.closeTarget", "{\"targetId\":" + Json(b->target) + "}", "", nullptr);
  });
}

__attribute__((visibility("default"))) void KWO_BrowserShutdown(void) {
  GuardedVoid([&] {
    State &s = S();
    s.accepting = false;
    std::vector<int> ids;
    for (auto &kv : s.browsers) ids.push_back(kv.first);
    for (int id : ids) KWO_BrowserClose(id);
    for (int i = 0; i < 100 && !s.browsers.empty() && !s.dt.dead; ++i) DevToolsPump(s.dt, 1);
    if (s.dt.pid > 0) {
      DevToolsSend(s.dt, "Browser.close", "", "", nullptr);
      DevToolsStop(s.dt, 100);
    }
    s.browsers.clear();
    s.downloads.clear();
    s.handler = false;
  });
}

__attribute__((visibility("default"))) void KWO_BrowserDoMessageLoopWork(void) {
  GuardedVoid([&] {
    State &s = S();
    if (!s.started) return;
    DevToolsPump(s.dt, 0);
    // A child that died takes its browsers with it.
    if (s.dt.dead) {
      std::vector<int> ids;
      for (auto &kv : s.browsers) ids.push_back(kv.first);
      for (int id : ids) RemoveBrowser(id);
      if (s.dt.pid > 0) DevToolsStop(s.dt, 0);
    }
  });
}

__attribute__((visibility("default"))) int KWO_BrowserHasActiveBrowser(void) { return S().browsers.empty() ? 0 : 1; }

__attribute__((visibility("default"))) int KWO_BrowserGetAllIdentifiers(int *ids) {
  int n = 0;
  for (auto &kv : S().browsers) {
    if (ids) ids[n] = kv.first;
    ++n;
  }
  return n;
}

// No native window: the page is drawn off screen (see KWO_BrowserCaptureFrame).
__attribute__((visibility("default"))) void *KWO_BrowserGetHandle(int) { return nullptr; }

__attribute__((visibility("default"))) void KWO_BrowserLoadURL(int id, const char *url) {
  GuardedVoid([&] {
    if (auto b = Find(id)) Navigate(b, MakeURL(url), "");
  });
}

__attribute__((visibility("default"))) void KWO_BrowserReload(int id) {
  GuardedVoid([&] {
    if (auto b = Find(id)) DevToolsSend(S().dt, "Page.reload", "", b->session, nullptr);
  });
}

__attribute__((visibility("default"))) void KWO_BrowserStopLoad(int id) {
  GuardedVoid([&] {
    auto b = Find(id);
    if (b && Loading(id)) DevToolsSend(S().dt, "Page.stopLoading", "", b->session, nullptr);
  });
}

__attribute__((visibility("default"))) int KWO_BrowserCanGoBack(int id) { return Guarded([&] { return CanGo(id, -1); }, 0); }
__attribute__((visibility("default"))) int KWO_BrowserCanGoForward(int id) { return Guarded([&] { return CanGo(id, 1); }, 0); }
__attribute__((visibility("default"))) void KWO_BrowserGoBack(int id) { GuardedVoid([&] { GoTo(id, -1); }); }
__attribute__((visibility("default"))) void KWO_BrowserGoForward(int id) { GuardedVoid([&] { GoTo(id, 1); }); }

__attribute__((visibility("default"))) int KWO_BrowserGetURL(int id, char **out) {
  return Guarded([&] {
    auto b = Find(id);
    if (!b || !out) return 0;
    auto it = b->frames.find(b->target);
    return it == b->frames.end() ? 0 : GiveText(it->second.url, out);
  }, 0);
}

__attribute__((visibility("default"))) int KWO_BrowserGetPageSource(int id, char **out) {
  return Guarded([&] {
    State &s = S();
    if (!Find(id) || !out) return 0;
    // While the page loads: up to about 10 s in 50 ms waits, pumping.
    for (int waited = 0; Loading(id) && waited <= 10000 && !s.dt.dead; waited += 50) DevToolsPump(s.dt, 50);
    auto b = Find(id);
    if (!b) return 0;
    rapidjson::Document doc;
    if (!DevToolsCall(s.dt, "DOM.getDocument", "{\"depth\":0}", b->session, &doc, nullptr, 10000)) return 0;
    const Value *root = Obj(doc, "root");
    const Value *nid = root ? Obj(*root, "nodeId") : nullptr;
    if (!nid || !nid->IsInt()) return 0;
    rapidjson::Document html;
    if (!DevToolsCall(s.dt, "DOM.getOuterHTML", "{\"nodeId\":" + std::to_string(nid->GetInt()) + "}", b->session, &html,
                      nullptr, 10000))
      return 0;
    return GiveText(Str(html, "outerHTML"), out);
  }, 0);
}

__attribute__((visibility("default"))) void KWO_BrowserDeleteBuffer(char **buffer) {
  if (buffer && *buffer) {
    free(*buffer);
    *buffer = nullptr;
  }
}

__attribute__((visibility("default"))) void KWO_BrowserNotify(int id, const char *text) {
  GuardedVoid([&] {
    auto b = Find(id);
    if (!b || !text) return;
    std::string script = NotifyScript(text);
    KWOB_LOG(LOG_INFO, "kwo_browser", script);
    Eval(b->session, script, 0, nullptr);
  });
}

__attribute__((visibility("default"))) void KWO_BrowserNotifyMoveOrResizeStarted(int id) {
  if (Find(id)) KWO_BrowserDoMessageLoopWork();
}

// The viewport follows the widget's size; the identifier alone carries no
// new size, so the size the browser was made with is applied again.
__attribute__((visibility("default"))) void KWO_BrowserResize(int id) {
  GuardedVoid([&] {
    auto b = Find(id);
    if (!b) return;
    SetViewport(b);
  });
}

__attribute__((visibility("default"))) int KWO_BrowserGetDownloadDirectory(int, char **out) {
  State &s = S();
  return s.handler ? Guarded([&] { return GiveText(s.download_dir, out); }, 0) : 0;
}

__attribute__((visibility("default"))) void KWO_BrowserSetDownloadDirectory(int, const char *dir) {
  GuardedVoid([&] {
    State &s = S();
    if (!s.handler) return;
    s.download_dir = NormaliseDownloadDir(dir ? dir : "");
    ApplyDownloadBehaviour();
  });
}

__attribute__((visibility("default"))) void KWO_BrowserHideDownloadDialog(int, int hide) {
  if (S().handler) S().show_dialog = hide == 0;
}

__attribute__((visibility("default"))) void KWO_BrowserCancelDownload(int, uint32_t download_id) {
  GuardedVoid([&] {
    State &s = S();
    for (auto &kv : s.downloads)
      if (kv.second.id == download_id && kv.second.tracked && !kv.second.cancelled) {
        kv.second.cancelled = true;
        DevToolsSend(s.dt, "Browser.cancelDownload", "{\"guid\":" + Json(kv.first) + "}", "", nullptr);
      }
  });
}

__attribute__((visibility("default"))) void KWO_BrowserCancelAllDownloads(int) {
  GuardedVoid([&] {
    State &s = S();
    std::vector<uint32_t> ids;
    for (auto &kv : s.downloads) ids.push_back(kv.second.id);
    for (uint32_t id : ids) KWO_BrowserCancelDownload(0, id);
  });
}

__attribute__((visibility("default"))) int KWO_Load(void) { return 1; }

__attribute__((visibility("default"))) int KWO_BrowserCaptureFrame(int id, char **png) {
  return Guarded([&] {
    auto b = Find(id);
    if (!b || !png) return 0;
    rapidjson::Document res;
    if (!DevToolsCall(S().dt, "Page.captureScreenshot", "{\"format\":\"png\"}", b->session, &res, nullptr, kGuardMs))
      return 0;
    return GiveText(Base64Decode(Str(res, "data")), png);
  }, 0);
}

}  // extern "C"
