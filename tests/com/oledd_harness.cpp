// Plays the widget toolkit for libkwooledragdrop.so: loads it by name, binds
// its nine functions, registers a drop target on a window of its own and
// lets a small XDND source drop three file names and a text on it, then an
// image the target does not accept. Exit 0 when everything matched.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Drives a drag and drop library from outside, with two parties: this process owns the target
// window, and a spawned program acts as the source. The main thread starts the source and waits
// for it, while on_drop collects callback codes and dropped data under the mutex. After each run
// main compares what was collected and counts mismatches in failures, which decides the exit
// status. The target is registered before the first run and revoked before the window is
// destroyed.
extern char **environ;

namespace {

typedef int (*Callback)(void *, int, void *, int);
struct Api {
  int (*reg)(void *, Callback);
  int (*revoke)(void *);
  int (*count)(void *);
  char *(*name)(void *, int);
  char **(*files)(void *);
  char *(*text)(void *);
  int (*blob[3])(void *, unsigned char **);
} api;

// Guards the collected codes, names, files and text, which on_drop writes while the main thread is
// blocked.
std::mutex m;
std::condition_variable cv;
std::vector<int> codes;
std::vector<std::string> seen_names, seen_files;
std::string seen_text;
// Tells a null text from an empty one, since seen_text is empty in both cases.
bool text_null = true;
int failures = 0;

void check(bool ok, const std::string &what) {
  if (!ok) std::printf("FAIL: %s\n", what.c_str()), failures++;
}

int on_drop(void *window, int code, void *, int) {
  std::lock_guard<std::mutex> g(m);
  codes.push_back(code);
  // The data is read inside the drop callback and copied into strings, so the later checks do not
  // depend on how long the library keeps its buffers.
  if (code == 5) {
    for (int i = 0; i < api.count(window); i++) seen_names.push_back(api.name(window, i));
    // The file list ends with a null pointer; a null list means there were no files.
    if (char **f = api.files(window))
      for (; *f; f++) seen_files.push_back(*f);
    if (char *t = api.text(window)) seen_text = t, text_null = false;
  }
  cv.notify_all();
  return 1;
}

// Runs the source to its end and returns its exit status, or -1 if it could not be started or did
// not exit normally.
int run_source(const char *source, unsigned long window, const char *mode) {
  // Room enough for the 20 digits of the largest 64-bit window id and the terminator.
  char id[32];
  std::snprintf(id, sizeof id, "%lu", window);
  char *argv[] = {const_cast<char *>(source), id, const_cast<char *>(mode), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, source, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char **argv) {
  // Needs the library's directory and the source program's path; status 2 keeps wrong usage apart
  // from a failed check.
  if (argc < 3) return 2;
  std::string lib = std::string(argv[1]) + "/libkwooledragdrop.so";
  void *h = dlopen(lib.c_str(), RTLD_NOW);
  if (!h) return std::printf("FAIL: %s\n", dlerror()), 1;
  const char *names[] = {"KWO_OLEDDRegisterDropTarget", "KWO_OLEDDRevokeDropTarget", "KWO_OLEDDNumberOfDragTypes",
                         "KWO_OLEDDGetDragTypeName",    "KWO_OLEDDGetDataCF_HDROP",  "KWO_OLEDDGetDataCF_TEXT",
                         "KWO_OLEDDGetESRINameBytes",   "KWO_OLEDDGetESRILayerBytes", "KWO_OLEDDGetESRIMapFrameBytes"};
  void *fn[9];
  for (int i = 0; i < 9; i++)
    if (!(fn[i] = dlsym(h, names[i]))) return std::printf("FAIL: missing %s\n", names[i]), 1;
  // The indices follow the order of names above, and the casts hide a mix-up from the compiler, so
  // both lists must change together.
  api.reg = reinterpret_cast<int (*)(void *, Callback)>(fn[0]);
  api.revoke = reinterpret_cast<int (*)(void *)>(fn[1]);
  api.count = reinterpret_cast<int (*)(void *)>(fn[2]);
  api.name = reinterpret_cast<char *(*)(void *, int)>(fn[3]);
  api.files = reinterpret_cast<char **(*)(void *)>(fn[4]);
  api.text = reinterpret_cast<char *(*)(void *)>(fn[5]);
  for (int i = 0; i < 3; i++) api.blob[i] = reinterpret_cast<int (*)(void *, unsigned char **)>(fn[6 + i]);

  Display *d = XOpenDisplay(nullptr);
  if (!d) return std::printf("FAIL: no display\n"), 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 200, 150, 0, 0, 0);
  XMapWindow(d, w);
  // Xlib queues requests, so this waits until the server has handled the create and map before the
  // window id is used elsewhere.
  XSync(d, False);
  void *win = reinterpret_cast<void *>(static_cast<uintptr_t>(w));
  // An id derived from the real one that should name no window, for the refusal check below.
  void *other = reinterpret_cast<void *>(static_cast<uintptr_t>(w + 12345));

  check(api.count(win) == 0 && !api.name(win, 0) && !api.files(win) && !api.text(win), "getters before registering");
  check(api.reg(other, on_drop) == 0, "a window that does not exist is refused");
  check(api.reg(win, on_drop) == 1, "registering");

  // The main thread blocks here, so callbacks during the drag have to arrive on another thread.
  int status = run_source(argv[2], w, "files");
  check(status == 0, "the source saw the drop accepted as a copy (status " + std::to_string(status) + ")");
  {
    std::unique_lock<std::mutex> lk(m);
    // The source may exit before the drop callback has run. The predicate also covers a callback
    // that came before the wait, whose notification would otherwise be missed.
    cv.wait_for(lk, std::chrono::seconds(60), [] { return !codes.empty() && codes.back() == 5; });  // hang guard
    // The number of 3s is left open, as it depends on the motion: 2, 3, 3, 5 passes, while 2, 5 is
    // too short.
    check(codes.size() >= 3 && codes.front() == 2 && codes[1] == 3 && codes.back() == 5,
          "callback codes 2, 3 .. 5 (" + std::to_string(codes.size()) + " calls)");
    for (int c : codes) check(c != 4, "no leave during the drop");
    check(seen_names == std::vector<std::string>{"CF_HDROP", "CF_TEXT"}, "offered names");
    check(seen_files == std::vector<std::string>{"/tmp/drop one.txt", "/tmp/two.dat", "/tmp/\xc3\xa9t\xc3\xa9.csv"},
          "three decoded file names (" + std::to_string(seen_files.size()) + ")");
    check(!text_null && seen_text == "dropped text \xc3\xa9", "the text: [" + seen_text + "]");
  }
  // Two names were offered, so 0 and 1 are valid and -1 and 2 lie just outside.
  check(api.name(win, -1) == nullptr && api.name(win, 2) == nullptr, "names out of range");
  // Any recognisable non-null address will do; it lets the check after the loop notice a getter
  // that overwrites the pointer.
  unsigned char *blob = reinterpret_cast<unsigned char *>(&status);
  for (int i = 0; i < 3; i++) check(api.blob[i](win, &blob) == 0, "no GIS blobs");
  check(blob == reinterpret_cast<unsigned char *>(&status), "the blob pointer is left alone");

  // A type that is not accepted: no callback, and the source is refused.
  size_t before;
  {
    std::lock_guard<std::mutex> g(m);
    // Marks where the first drop's codes end, so that only later callbacks are judged.
    before = codes.size();
  }
  status = run_source(argv[2], w, "image");
  check(status == 0, "an image is refused (status " + std::to_string(status) + ")");
  // Gives a late callback time to arrive; without the pause the check could pass before a wrong
  // one was recorded.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> g(m);
    bool only_leave = true;
    // Code 4 is tolerated after a refusal, anything else fails. With no new codes the loop does
    // not run and the check passes.
    for (size_t i = before; i < codes.size(); i++) only_leave = only_leave && codes[i] == 4;
    check(only_leave, "no enter, over or drop for an image");
  }

  check(api.revoke(win) == 1, "revoking reports success");
  check(api.revoke(win) == 0, "a second revoke reports there was none");
  check(api.count(win) == 0 && !api.files(win) && !api.text(win), "getters after revoking");
  // The window goes only after the revoke checks, which still use its id.
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  if (!failures) std::printf("PASS\n");
  return failures ? 1 : 0;
}
