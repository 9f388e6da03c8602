// Drop targets for X windows that no GTK presenter owns, over XDND. The
// library keeps its own connection and an invisible proxy window: each
// registered window carries XdndAware and an XdndProxy naming that window,
// so sources talk to us without the host's event loop. A reader thread
// answers the protocol and calls the host's callback (codes 2 entered,
// 3 over, 4 left, 5 dropped); the data is fetched at the drop, before code 5.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Turns XDND client messages for registered X windows into callback calls. The first registration
// opens a private display connection; each one points its window at the proxy and adds a Target to
// the shared State. reader_loop then takes events from that connection, and handle finds the
// Target they name, records the offer or the dropped data in it and answers the source. The
// exported getters read what handle left there, so they can be called from inside the callback.
// One recursive mutex guards the targets, and unload joins the reader before freeing them.
#define KWO_OLEDD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs on the reader thread with the State mutex held. Its result counts only for code 3, where
// non-zero accepts the position. data is a Point for codes 3 and 5 and null for 2 and 4.
typedef int (*DropCallback)(void *window, int code, void *data, int reserved);
struct Point {
  int32_t x, y;
};

// One registration, with the current drag's offer and, after a drop, its data. The char pointers
// point into the strings held beside them, so both must change together. The data stays readable
// until the window's next enter or leave, or until the Target is deleted.
struct Target {
  Window window = 0;
  DropCallback callback = nullptr;
  bool accept = false;
  Window source = 0;
  // XdndDrop carries no coordinates, so code 5 passes the last position kept here.
  Point point{0, 0};
  bool want_files = false, want_text = false;
  Atom files_type = None, text_type = None;
  std::vector<std::string> names;  // offered accepted formats
  std::vector<char *> name_ptrs;
  std::vector<std::string> files;
  std::vector<char *> file_ptrs;  // null-terminated
  std::string text;
  bool has_text = false;
  void clear() {
    accept = false;
    names.clear();
    name_ptrs.clear();
    files.clear();
    file_ptrs.clear();
    text.clear();
    has_text = false;
    want_files = want_text = false;
  }
};

struct State {
  // Recursive because handle calls the host with it held, and the host may call the getters on
  // that thread. Other threads wait while a drop is fetched, up to about ten seconds per format.
  std::recursive_mutex m;
  Display *dpy = nullptr;
  Window proxy = 0;
  std::vector<Target *> targets;
  std::thread reader;
  int wake[2] = {-1, -1};
  std::atomic<bool> stop{false};
  Atom aware, proxy_atom, enter, position, status, leave, drop, finished, selection, type_list, action_copy,
      uri_list, utf8, text_utf8, property;
};

State &st() {
  // Never deleted, so it outlives static destructors and unload can still use it at process exit.
  static State *s = new State;
  return *s;
}

// A window registered twice has two Targets; the earlier one is returned and gets the events until
// it is revoked.
Target *find(Window w) {
  for (Target *t : st().targets)
    if (t->window == w) return t;
  return nullptr;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file names of a text/uri-list: file: URIs percent-decoded, the host
// part dropped; comments and other schemes skipped.
std::vector<std::string> parse_uri_list(const std::string &list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    std::string line = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? list.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line.compare(0, 5, "file:") != 0) continue;
    std::string path = line.substr(5);
    if (path.compare(0, 2, "//") == 0) {
      size_t slash = path.find('/', 2);
      if (slash == std::string::npos) continue;
      path = path.substr(slash);
    }
    std::string decoded;
    for (size_t i = 0; i < path.size(); i++) {
      // A % without two hex digits after it, as in 100%, is kept as it stands.
      if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
        decoded += (char)(hex(path[i + 1]) * 16 + hex(path[i + 2]));
        i += 2;
      } else {
        decoded += path[i];
      }
    }
    if (!decoded.empty()) out.push_back(decoded);
  }
  return out;
}

void send_client(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = st().dpy;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(st().dpy, to, False, NoEventMask, &e);
  XFlush(st().dpy);
}

// Keeps the first offer of each kind. A source listing UTF8_STRING and then
// text/plain;charset=utf-8 gives one CF_TEXT name, and fetch asks for UTF8_STRING.
void note_type(Target &t, Atom a) {
  State &s = st();
  if (a == s.uri_list && !t.want_files) {
    t.want_files = true;
    t.files_type = a;
    t.names.push_back("CF_HDROP");
  } else if ((a == s.utf8 || a == s.text_utf8) && !t.want_text) {
    t.want_text = true;
    t.text_type = a;
    t.names.push_back("CF_TEXT");
  }
}

// Waits (on our connection) for the selection's answer and reads it.
bool fetch(Atom type, Time time, std::string *out) {
  State &s = st();
  // The answer is a SelectionNotify to the proxy, with the data in the property named here. This
  // runs inside handle on the reader thread, so nobody else would take that event from the queue.
  XConvertSelection(s.dpy, s.selection, type, s.property, s.proxy, time);
  XFlush(s.dpy);
  for (int waited = 0; waited < 10000; waited += 10) {  // a source that never answers
    XEvent e;
    // Takes only this event type; other messages stay queued for reader_loop.
    while (XCheckTypedWindowEvent(s.dpy, s.proxy, SelectionNotify, &e)) {
      if (e.xselection.property == None) return false;
      Atom actual;
      int format;
      unsigned long n, left;
      unsigned char *data = nullptr;
      // The length counts 32-bit units, so at most 64 MiB is read. True deletes the property once
      // it is read completely.
      if (XGetWindowProperty(s.dpy, s.proxy, s.property, 0, 0x1000000, True, AnyPropertyType, &actual, &format, &n,
                             &left, &data) != Success || !data)
        return false;
      out->assign(reinterpret_cast<char *>(data), n * (size_t)(format / 8));
      XFree(data);
      return true;
    }
    usleep(10000);
  }
  return false;
}

void handle(XEvent &e) {
  State &s = st();
  if (e.type != ClientMessage) return;
  const XClientMessageEvent &c = e.xclient;
  // The message was delivered to the proxy, but its window field still names the registered
  // window.
  Target *t = find(c.window);
  if (!t) return;
  Window source = (Window)c.data.l[0];
  if (c.message_type == s.enter) {
    t->clear();
    t->source = source;
    // Bit 0 means the source has more types than the three that fit in the message; the full list
    // is then a property on its window.
    if (c.data.l[1] & 1) {
      Atom actual;
      int format;
      unsigned long n, left;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(s.dpy, source, s.type_list, 0, 4096, False, XA_ATOM, &actual, &format, &n, &left,
                             &data) == Success && data) {
        for (unsigned long i = 0; i < n; i++) note_type(*t, reinterpret_cast<Atom *>(data)[i]);
        XFree(data);
      }
    } else {
      for (int i = 2; i < 5; i++)
        if (c.data.l[i]) note_type(*t, (Atom)c.data.l[i]);
    }
    t->accept = t->want_files || t->want_text;
    // Done only once names is complete, since another push_back could move the strings and leave
    // these pointers dangling.
    for (auto &n : t->names) t->name_ptrs.push_back(n.data());
    if (t->accept) t->callback(reinterpret_cast<void *>(t->window), 2, nullptr, 0);
  } else if (c.message_type == s.position) {
    // x is in the upper 16 bits and y in the lower: 0x00640032 is x = 100, y = 50.
    t->point = {(int32_t)((c.data.l[2] >> 16) & 0xffff), (int32_t)(c.data.l[2] & 0xffff)};
    bool ok = t->accept && t->callback(reinterpret_cast<void *>(t->window), 3, &t->point, 0) != 0;
    // Refused positions are answered too, because the source waits for a status before sending the
    // next one. The two zeros are an empty rectangle, which asks it to keep sending positions.
    send_client(source, s.status, (long)t->window, ok ? 1 : 0, 0, 0, ok ? (long)s.action_copy : 0);
  } else if (c.message_type == s.leave) {
    t->callback(reinterpret_cast<void *>(t->window), 4, nullptr, 0);
    t->clear();
  } else if (c.message_type == s.drop) {
    Time time = (Time)c.data.l[2];
    bool done = false;
    if (t->accept) {
      std::string data;
      // Must come before XdndFinished, after which the source may discard the data.
      if (t->want_files && fetch(t->files_type, time, &data)) t->files = parse_uri_list(data);
      for (auto &f : t->files) t->file_ptrs.push_back(f.data());
      // The closing null is added only when there are files, so the getter returns null instead of
      // an empty list.
      if (!t->files.empty()) t->file_ptrs.push_back(nullptr);
      if (t->want_text && fetch(t->text_type, time, &data)) t->text = data, t->has_text = true;
      t->callback(reinterpret_cast<void *>(t->window), 5, &t->point, 0);
      done = true;
    }
    // The source learns whether the drop was taken, and as what.
    send_client(source, s.finished, (long)t->window, done ? 1 : 0, done ? (long)s.action_copy : 0, 0, 0);
  }
}

void reader_loop() {
  State &s = st();
  int xfd = ConnectionNumber(s.dpy);
  while (!s.stop) {
    {
      std::lock_guard<std::recursive_mutex> g(s.m);
      while (XPending(s.dpy)) {
        XEvent e;
        XNextEvent(s.dpy, &e);
        handle(e);
      }
    }
    // The queue is drained first because poll sees only bytes still in the socket, not events Xlib
    // has already read. The lock is released by now; otherwise registering would block until the
    // next event.
    pollfd fds[2] = {{xfd, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[1].revents) break;
  }
}

bool ensure_connection() {
  State &s = st();
  if (s.dpy) return true;
  XInitThreads();
  s.dpy = XOpenDisplay(nullptr);
  if (!s.dpy) return false;
  s.proxy = XCreateWindow(s.dpy, DefaultRootWindow(s.dpy), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                          nullptr);
  struct {
    Atom *a;
    const char *n;
  } atoms[] = {{&s.aware, "XdndAware"},       {&s.proxy_atom, "XdndProxy"},        {&s.enter, "XdndEnter"},
               {&s.position, "XdndPosition"}, {&s.status, "XdndStatus"},           {&s.leave, "XdndLeave"},
               {&s.drop, "XdndDrop"},         {&s.finished, "XdndFinished"},       {&s.selection, "XdndSelection"},
               {&s.type_list, "XdndTypeList"}, {&s.action_copy, "XdndActionCopy"}, {&s.uri_list, "text/uri-list"},
               {&s.utf8, "UTF8_STRING"},      {&s.text_utf8, "text/plain;charset=utf-8"},
               {&s.property, "KWO_OLEDD_DATA"}};
  for (auto &a : atoms) *a.a = XInternAtom(s.dpy, a.n, False);
  long version = 5;
  XChangeProperty(s.dpy, s.proxy, s.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&version), 1);
  // The proxy names itself too, which lets sources tell a live proxy from a stale property.
  XChangeProperty(s.dpy, s.proxy, s.proxy_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&s.proxy), 1);
  XSync(s.dpy, False);
  if (pipe(s.wake) != 0) return false;
  s.reader = std::thread(reader_loop);
  return true;
}

// X errors of our requests (a window that is gone) are not fatal here.
int quiet_errors(Display *, XErrorEvent *) { return 0; }

// Runs at library unload or process exit. The reader sleeps in poll without a timeout, so the byte
// in the pipe wakes it; it must be joined before the targets go, since handle uses them.
__attribute__((destructor)) void unload() {
  State &s = st();
  if (!s.dpy) return;
  s.stop = true;
  if (s.wake[1] >= 0 && write(s.wake[1], "x", 1) < 0) {
  }
  if (s.reader.joinable()) s.reader.join();
  for (Target *t : s.targets) delete t;
  s.targets.clear();
}

}  // namespace

KWO_OLEDD_EXPORT int KWO_OLEDDRegisterDropTarget(void *window, DropCallback callback) {
  try {
    State &s = st();
    std::lock_guard<std::recursive_mutex> g(s.m);
    if (!window || !callback || !ensure_connection()) return 0;
    Window w = (Window)reinterpret_cast<uintptr_t>(window);
    // The handler is process-wide, so the host's own is put back below. Errors arrive
    // asynchronously, and XSync brings them in while the quiet one is still installed.
    XErrorHandler old = XSetErrorHandler(quiet_errors);
    XWindowAttributes attr;
    bool exists = XGetWindowAttributes(s.dpy, w, &attr) != 0;
    if (exists) {
      long version = 5;
      XChangeProperty(s.dpy, w, s.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&version), 1);
      XChangeProperty(s.dpy, w, s.proxy_atom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&s.proxy), 1);
      XSync(s.dpy, False);
    }
    XSetErrorHandler(old);
    if (!exists) return 0;
    auto *t = new Target;
    t->window = w;
    t->callback = callback;
    s.targets.push_back(t);
    return 1;
  } catch (...) {
    return 0;
  }
}

// 1 when a target of the window was revoked, 0 when there was none.
KWO_OLEDD_EXPORT int KWO_OLEDDRevokeDropTarget(void *window) {
  State &s = st();
  std::lock_guard<std::recursive_mutex> g(s.m);
  Window w = (Window)reinterpret_cast<uintptr_t>(window);
  for (size_t i = 0; i < s.targets.size(); i++) {
    if (s.targets[i]->window != w) continue;
    delete s.targets[i];
    s.targets.erase(s.targets.begin() + (long)i);
    // A second registration of the same window still needs the properties.
    if (!find(w) && s.dpy) {
      XErrorHandler old = XSetErrorHandler(quiet_errors);
      XDeleteProperty(s.dpy, w, s.aware);
      XDeleteProperty(s.dpy, w, s.proxy_atom);
      XSync(s.dpy, False);
      XSetErrorHandler(old);
    }
    return 1;
  }
  return 0;
}

KWO_OLEDD_EXPORT int KWO_OLEDDNumberOfDragTypes(void *window) {
  std::lock_guard<std::recursive_mutex> g(st().m);
  Target *t = find((Window)reinterpret_cast<uintptr_t>(window));
  return t ? (int)t->name_ptrs.size() : 0;
}

KWO_OLEDD_EXPORT char *KWO_OLEDDGetDragTypeName(void *window, int index) {
  std::lock_guard<std::recursive_mutex> g(st().m);
  Target *t = find((Window)reinterpret_cast<uintptr_t>(window));
  if (!t || index < 0 || index >= (int)t->name_ptrs.size()) return nullptr;
  return t->name_ptrs[(size_t)index];
}

KWO_OLEDD_EXPORT char **KWO_OLEDDGetDataCF_HDROP(void *window) {
  std::lock_guard<std::recursive_mutex> g(st().m);
  Target *t = find((Window)reinterpret_cast<uintptr_t>(window));
  return t && !t->file_ptrs.empty() ? t->file_ptrs.data() : nullptr;
}

// has_text separates a dropped empty text, returned as an empty string, from no text, returned as
// null.
KWO_OLEDD_EXPORT char *KWO_OLEDDGetDataCF_TEXT(void *window) {
  std::lock_guard<std::recursive_mutex> g(st().m);
  Target *t = find((Window)reinterpret_cast<uintptr_t>(window));
  return t && t->has_text ? t->text.data() : nullptr;
}

// No source on this platform offers the three GIS blob formats.
KWO_OLEDD_EXPORT int KWO_OLEDDGetESRINameBytes(void *, unsigned char **) { return 0; }
KWO_OLEDD_EXPORT int KWO_OLEDDGetESRILayerBytes(void *, unsigned char **) { return 0; }
KWO_OLEDD_EXPORT int KWO_OLEDDGetESRIMapFrameBytes(void *, unsigned char **) { return 0; }
