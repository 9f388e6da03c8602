// The browser widget's host side: the browser module (libkwo_browser.so)
// loaded by name at the first realize and bound through its entry points,
// the widget's value, geometry and BROWSER_* operations, the events the
// module queues through KWO_WidgetBrowser_Message, and the timer routine
// that gives the module time to run its message loop.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/async.h"
#include "kwo/files.h"
#include "kwo/widgets.h"
#include "widgets/gui_view.h"
#include "widgets/widget_int.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"
#include "wintoolkit/wtk_values.h"

namespace {

// Handed to the module by address. Realize puts left and top at 0, so right and bottom equal the
// width and height.
struct BrowserRect {
  int32_t left, top, right, bottom;
};

// The module's entry points; null until bound, and for names it lacks.
struct BrowserApi {
  int (*Create)(void *, const BrowserRect *, const char *, uint32_t, const char *, void *);
  void *(*GetHandle)(int);
  void (*LoadURL)(int, const char *);
  void (*StopLoad)(int);
  void (*Reload)(int);
  int (*CanGoBack)(int);
  int (*CanGoForward)(int);
  void (*GoBack)(int);
  void (*GoForward)(int);
  int (*GetURL)(int, char **);
  void (*Close)(int);
  void (*Shutdown)();
  void (*Notify)(int, const char *);
  void (*CancelDownload)(int, uint32_t);
  void (*CancelAllDownloads)(int);
  void (*HideDownloadDialog)(int, int);
  void (*SetDownloadDirectory)(int, const char *);
  int (*GetDownloadDirectory)(int, char **);
  int (*GetPageSource)(int, char **);
  void (*DeleteBuffer)(char **);
  void (*Resize)(int);
  int (*HasActiveBrowser)();
  int (*GetAllIdentifiers)(int *);
  void (*NotifyMoveOrResizeStarted)(int);
  void (*DoMessageLoopWork)();
  int (*CaptureFrame)(int, char **);  // the page as PNG bytes, for the screen
};

// Create doubles as the loaded mark: KWO_WidgetBrowser_LoadModule returns at once when it is set.
// The other slots are tested before each call, so a module without one of them just loses that
// operation.
BrowserApi g_api{};
// Id of the timer set last, or -1 for none.
KWO_LONG64 g_timer = -1;
const char *const kModule = "libkwo_browser.so";

// The slot's own type decides the cast, so the compiler cannot check it against the module: each
// signature in BrowserApi must match the function exported under that name. A missing name stores
// null.
template <typename F> void bind(void *lib, const char *name, F *&slot) {
  slot = reinterpret_cast<F *>(dlsym(lib, name));
}

void bind_all(void *lib) {
  bind(lib, "KWO_BrowserCreate", g_api.Create);
  bind(lib, "KWO_BrowserGetHandle", g_api.GetHandle);
  bind(lib, "KWO_BrowserLoadURL", g_api.LoadURL);
  bind(lib, "KWO_BrowserStopLoad", g_api.StopLoad);
  bind(lib, "KWO_BrowserReload", g_api.Reload);
  bind(lib, "KWO_BrowserCanGoBack", g_api.CanGoBack);
  bind(lib, "KWO_BrowserCanGoForward", g_api.CanGoForward);
  bind(lib, "KWO_BrowserGoBack", g_api.GoBack);
  bind(lib, "KWO_BrowserGoForward", g_api.GoForward);
  bind(lib, "KWO_BrowserGetURL", g_api.GetURL);
  bind(lib, "KWO_BrowserClose", g_api.Close);
  bind(lib, "KWO_BrowserShutdown", g_api.Shutdown);
  bind(lib, "KWO_BrowserNotify", g_api.Notify);
  bind(lib, "KWO_BrowserCancelDownload", g_api.CancelDownload);
  bind(lib, "KWO_BrowserCancelAllDownloads", g_api.CancelAllDownloads);
  bind(lib, "KWO_BrowserHideDownloadDialog", g_api.HideDownloadDialog);
  bind(lib, "KWO_BrowserSetDownloadDirectory", g_api.SetDownloadDirectory);
  bind(lib, "KWO_BrowserGetDownloadDirectory", g_api.GetDownloadDirectory);
  bind(lib, "KWO_BrowserGetPageSource", g_api.GetPageSource);
  bind(lib, "KWO_BrowserDeleteBuffer", g_api.DeleteBuffer);
  bind(lib, "KWO_BrowserResize", g_api.Resize);
  bind(lib, "KWO_BrowserHasActiveBrowser", g_api.HasActiveBrowser);
  bind(lib, "KWO_BrowserGetAllIdentifiers", g_api.GetAllIdentifiers);
  bind(lib, "KWO_BrowserNotifyMoveOrResizeStarted", g_api.NotifyMoveOrResizeStarted);
  bind(lib, "KWO_BrowserDoMessageLoopWork", g_api.DoMessageLoopWork);
  bind(lib, "KWO_BrowserCaptureFrame", g_api.CaptureFrame);
}

// Whether window is win or one of win's ancestors.
bool ancestor_or_self(KWO_WINDOW window, KWO_WINDOW win) {
  // win is compared before its record is looked up, so a handle matches itself even without a
  // virtual window. An unknown handle or parent 0 ends the climb.
  for (KWO_WINDOW v = win; v; ) {
    if (v == window) return true;
    const KWO_VWINDOW *rec = KWO_WinVWindowGet(v);
    v = rec ? rec->parent : 0;
  }
  return false;
}

// 0 means that no browser exists, either before Realize or after Close. The widget operations
// below test it before they call the module.
int id_of(WIDGET_REC *w) { return w && w->native ? static_cast<int>(w->native->browser_id) : 0; }

// The first text of a value ("" for none or an empty one).
std::string first_text(KWO_VARIABLE *v) {
  if (!v || v->type != TYP_STRING) return "";
  // For an array the first element's descriptor is used, so an array of "a" and "b" gives "a"; the
  // pointer is not read until the element count has been checked.
  const KWO_STRING *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(v->value.arr->data) : &v->value.str;
  if ((v->flags & VAR_ARRAY) && v->value.arr->n_elts < 1) return "";
  return s->slen > 0 ? std::string(s->s, static_cast<size_t>(s->slen)) : std::string();
}

// Registered before the module is loaded, so Shutdown can still be null when this runs.
void on_exit() {
  if (g_api.Shutdown) g_api.Shutdown();
}

// The browser's user directory: the application-user directory "CefBrowser".
std::string user_dir() {
  KWO_VARIABLE *author = KWO_StrToSTRING("");
  KWO_VARIABLE *app = KWO_StrToSTRING("CefBrowser");
  KWO_VARIABLE *args[2] = {author, app};
  KWO_VARIABLE *r = KWO_AppUserDirQuery(2, args, nullptr);
  // The text is copied out before the result is released. The result is released only when it is
  // flagged as a temporary; the two argument strings were made here and go in any case.
  std::string dir = first_text(r);
  if (r && (r->flags & VAR_TEMPORARY)) KWO_Deltmp(r);
  KWO_Deltmp(author);
  KWO_Deltmp(app);
  // Keeps the path handed to the module to at most 1024 bytes.
  if (dir.size() > 1024) dir.resize(1024);
  return dir;
}

// Starts the message-loop timer unless it runs.
void ensure_timer() {
  // Safe to call repeatedly: Realize and each active tick come through here, and a timer that is
  // still valid is left alone, so several browsers share one.
  if (g_timer >= 0 && KWO_AsyncTimerIsValid(g_timer)) return;
  KWO_VARIABLE *delay = KWO_GettmpDouble(0.01);
  // The callback is found by name, so this text must equal the entry in g_procedures, which
  // KWO_WidgetBrowser_RegisterRoutines adds to the system routines. The delay above is in seconds:
  // 0.01 is ten milliseconds.
  KWO_VARIABLE *callback = KWO_StrToSTRING("KWO_WIDGETBROWSER_PROCESSEVENTS");
  KWO_VARIABLE *data = KWO_GettmpLong(2);
  KWO_VARIABLE *args[4] = {nullptr, delay, callback, data};
  KWO_VARIABLE place{};
  args[0] = &place;
  KWO_VARIABLE *id = KWO_AsyncTimerSet(4, args, nullptr);
  // Without a result the id goes back to -1, so the next call tries again.
  g_timer = id ? KWO_Long64Scalar(id) : -1;
  if (id && (id->flags & VAR_TEMPORARY)) KWO_Deltmp(id);
  KWO_Deltmp(delay);
  KWO_Deltmp(callback);
  KWO_Deltmp(data);
}

void cancel_timer() {
  if (g_timer < 0) return;
  KWO_VARIABLE *id = KWO_GettmpLong64(g_timer);
  KWO_VARIABLE place{};
  KWO_VARIABLE *args[2] = {&place, id};
  KWO_VARIABLE *r = KWO_AsyncTimerCancel(2, args, nullptr);
  if (r && (r->flags & VAR_TEMPORARY)) KWO_Deltmp(r);
  KWO_Deltmp(id);
  // Forgetting the id makes a second cancel do nothing and lets ensure_timer start anew.
  g_timer = -1;
}

// The timer routine: the module's message loop while a browser lives; the
// first tick that finds none lets the timer go.
void process_events(int, KWO_VARIABLE *[], char *) {
  const bool active = g_api.HasActiveBrowser && g_api.HasActiveBrowser();
  if (active) {
    if (g_api.DoMessageLoopWork) g_api.DoMessageLoopWork();
    KWO_ExceptClearFPE(0);
    ensure_timer();  // the language's timers fire once: arm the next tick
    return;
  }
  cancel_timer();
}

// The name here is what the timer started by ensure_timer calls.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(process_events), "KWO_WIDGETBROWSER_PROCESSEVENTS", 0, 2,
     KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};

}  // namespace

extern "C" {

KWO_EXPORT void KWO_WidgetBrowser_LoadModule(void) {
  if (g_api.Create) return;
  // The module sits beside the core library; asked for by its bare name
  // when that place cannot be found. The full path also keeps the lookup
  // independent of who calls dlopen (a sanitizer's interceptor has no
  // search path of its own).
  void *lib = nullptr;
  // dladdr on a function of this library gives the path of the file that holds it. A path such as
  // /lib/x/core.so is cut after its last slash to /lib/x/, and the module name is appended.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void *>(&KWO_WidgetBrowser_LoadModule), &self) && self.dli_fname) {
    std::string path(self.dli_fname);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) lib = dlopen((path.substr(0, slash + 1) + kModule).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!lib) lib = dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // dlerror tells of the latest failure only, so the text describes the attempt by bare name.
    const char *why = dlerror();
    const std::string text = std::string("Unable to load ") + kModule + ": " + (why ? why : "");
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, text.c_str());
    return;
  }
  bind_all(lib);
  // With Create still null a later call would load and bind again instead of taking the module as
  // ready.
  if (!g_api.Create) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Unable to load KWO_BrowserCreate");
}

// After the toolkit made the host window: the module's browser in it.
KWO_EXPORT void KWO_WidgetBrowser_Realize(WIDGET_REC *w) {
  KWO_ExitRegister(on_exit);
  WIDGET_NATIVE *n = w->native;
  // A missing value reaches Create as a null address, while a value without text is passed as an
  // empty string.
  const bool has_url = n->value != nullptr;
  const std::string url = has_url ? first_text(n->value) : std::string();
  const std::string dir = user_dir();
  KWO_WidgetBrowser_LoadModule();
  // Negative sizes become 0, so the rectangle is never inverted.
  const BrowserRect rect{0, 0, w->xsize > 0 ? w->xsize : 0, w->ysize > 0 ? w->ysize : 0};
  // Keeps the low 24 bits of the colour and forces the top byte to 0xFF: 0x00F0F0F0 becomes
  // 0xFFF0F0F0.
  const uint32_t face = (KWO_DarkModeSysColor(15) & 0xFFFFFF) | 0xFF000000u;
  // The last argument is the widget itself, the same kind of pointer that
  // KWO_WidgetBrowser_Message takes back as its first argument.
  const int id = g_api.Create(reinterpret_cast<void *>(static_cast<uintptr_t>(w->main_window)), &rect,
                              has_url ? url.c_str() : nullptr, face, dir.c_str(), w);
  // The module answers 0 on failure, which is also the mark for no browser, so a failed id must
  // not go on as a real one.
  if (!id) KWO_Message(KWO_M_WIDGET_CREATEFAIL, MSG_LONGJMP);
  n->browser_id = static_cast<KWO_ULONG>(id);
  ensure_timer();
}

// The host window moved or changed size: the browser follows it.
KWO_EXPORT void KWO_WidgetBrowser_Move(WIDGET_REC *w) {
  if (id_of(w) && g_api.Resize) g_api.Resize(id_of(w));
}

// The host window goes: its browser closes.
KWO_EXPORT void KWO_WidgetBrowser_Close(WIDGET_REC *w) {
  if (!w || !w->native || !w->native->browser_id) return;
  if (g_api.Close) g_api.Close(id_of(w));
  // Clearing the id turns later operations on the widget into no-ops, a second Close included. The
  // timer is left to process_events, which drops it at the first tick without an active browser.
  w->native->browser_id = 0;
}

// Each axis is settled by itself: the scroll size first, then the requested size, then the
// default. With no scroll sizes, a requested width of 800 and no height, the result is 800 by 400.
// Offsets below 0 become 0.
KWO_EXPORT void KWO_WidgetBrowser_Geometry(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  w->xoffset = w->req_xoffset > 0 ? w->req_xoffset : 0;
  w->yoffset = w->req_yoffset > 0 ? w->req_yoffset : 0;
  long x = 640, y = 400;
  if (n && n->scr_xsize > 0)
    x = n->scr_xsize;
  else if (w->req_xsize > 0)
    x = w->req_xsize;
  if (n && n->scr_ysize > 0)
    y = n->scr_ysize;
  else if (w->req_ysize > 0)
    y = w->req_ysize;
  w->xsize = x;
  w->ysize = y;
}

KWO_EXPORT KWO_VARIABLE *KWO_WidgetBrowser_GetValue(WIDGET_REC *w) {
  // A live browser is asked for its current address, which may differ from the stored value once
  // the user has followed links. DeleteBuffer is required up front because the module allocates
  // the text and must release it.
  if (KWO_WinIsRealized(w) && id_of(w) && g_api.GetURL && g_api.DeleteBuffer) {
    char *buf = nullptr;
    g_api.GetURL(id_of(w), &buf);
    KWO_VARIABLE *v = KWO_StrToSTRING(buf ? buf : "");
    if (buf) g_api.DeleteBuffer(&buf);
    return v;
  }
  // Before realization, or without a usable module, the answer is the first text of the stored
  // value.
  WIDGET_NATIVE *n = w->native;
  return KWO_StrToSTRING(n && n->value ? first_text(n->value).c_str() : "");
}

KWO_EXPORT void KWO_WidgetBrowser_SetValue(WIDGET_REC *w) {
  KWO_VARIABLE *value = KWO_WidgetKw.value;
  // A live browser navigates at once; the copy stored below serves as the start address for a
  // later Realize and as the fallback of GetValue. A null value loads an empty address and leaves
  // nothing stored.
  if (KWO_WinIsRealized(w) && id_of(w) && g_api.LoadURL) g_api.LoadURL(id_of(w), first_text(value).c_str());
  WIDGET_NATIVE *n = w->native;
  KWO_WinOwnedFree(&n->value);
  if (value) n->value = KWO_WinOwnedCopy(value, "browser value");
}

// This and the operations that follow do nothing without a browser or when the module lacks the
// entry; those with a result then answer 0 or null.
KWO_EXPORT void KWO_WidgetBrowser_StopLoad(WIDGET_REC *w) {
  if (id_of(w) && g_api.StopLoad) g_api.StopLoad(id_of(w));
}
KWO_EXPORT void KWO_WidgetBrowser_Reload(WIDGET_REC *w) {
  if (id_of(w) && g_api.Reload) g_api.Reload(id_of(w));
}
KWO_EXPORT int KWO_WidgetBrowser_CanGoBack(WIDGET_REC *w) {
  return id_of(w) && g_api.CanGoBack ? g_api.CanGoBack(id_of(w)) : 0;
}
KWO_EXPORT int KWO_WidgetBrowser_CanGoForward(WIDGET_REC *w) {
  return id_of(w) && g_api.CanGoForward ? g_api.CanGoForward(id_of(w)) : 0;
}
KWO_EXPORT void KWO_WidgetBrowser_GoBack(WIDGET_REC *w) {
  if (id_of(w) && g_api.GoBack) g_api.GoBack(id_of(w));
}
KWO_EXPORT void KWO_WidgetBrowser_GoForward(WIDGET_REC *w) {
  if (id_of(w) && g_api.GoForward) g_api.GoForward(id_of(w));
}
KWO_EXPORT void KWO_WidgetBrowser_Notify(WIDGET_REC *w, KWO_VARIABLE *value) {
  if (id_of(w) && g_api.Notify) g_api.Notify(id_of(w), first_text(value).c_str());
}
KWO_EXPORT void KWO_WidgetBrowser_CancelDownload(WIDGET_REC *w, KWO_ULONG download) {
  if (id_of(w) && g_api.CancelDownload) g_api.CancelDownload(id_of(w), download);
}
KWO_EXPORT void KWO_WidgetBrowser_CancelAllDownloads(WIDGET_REC *w) {
  if (id_of(w) && g_api.CancelAllDownloads) g_api.CancelAllDownloads(id_of(w));
}
KWO_EXPORT void KWO_WidgetBrowser_HideDownloadDialog(WIDGET_REC *w, int hide) {
  if (id_of(w) && g_api.HideDownloadDialog) g_api.HideDownloadDialog(id_of(w), hide);
}
KWO_EXPORT void KWO_WidgetBrowser_SetDownloadDirectory(WIDGET_REC *w, KWO_VARIABLE *value) {
  if (id_of(w) && g_api.SetDownloadDirectory) g_api.SetDownloadDirectory(id_of(w), first_text(value).c_str());
}
// On success the caller owns the buffer and must give it back through
// KWO_WidgetBrowser_FreeBuffer, as it comes from the module's allocator. The three numbers are
// ignored.
KWO_EXPORT char *KWO_WidgetBrowser_GetPageSource(WIDGET_REC *w, int, int, int) {
  if (!id_of(w) || !g_api.GetPageSource || !g_api.DeleteBuffer) return nullptr;
  char *buf = nullptr;
  g_api.GetPageSource(id_of(w), &buf);
  return buf;
}
KWO_EXPORT void KWO_WidgetBrowser_FreeBuffer(char *buffer) {
  if (buffer && g_api.DeleteBuffer) g_api.DeleteBuffer(&buffer);
}

// Called by the module on the main thread: one browser event for the widget.
// Type 3 carries text, number, text; types 8, 10 and 11 text, text, number.
KWO_EXPORT void KWO_WidgetBrowser_Message(void *widget, int type, ...) {
  auto *w = static_cast<WIDGET_REC *>(widget);
  if (!w) return;
  va_list ap;
  va_start(ap, type);
  const char *a = va_arg(ap, const char *);
  a = a ? a : "";
  // As unsigned, a negative type becomes very large and falls into the unknown branch instead of
  // passing the test for 11 or less.
  const auto t = static_cast<unsigned>(type);
  if (t == 3) {
    const int code = va_arg(ap, int);
    const char *text = va_arg(ap, const char *);
    kwo_rules::queue(w, "WIDGET_BROWSER_ERROR")
        .put("TYPE", type)
        .put_str("VALUE", a, std::strlen(a))
        .put("CODE", code)
        .put_str("TEXT", text ? text : "", text ? std::strlen(text) : 0);
  } else if (t == 8 || t == 10 || t == 11) {
    const char *b = va_arg(ap, const char *);
    // A line number for type 8, a download identifier for 10 and 11. The identifier is widened
    // through uint32_t, so -1 is reported as 4294967295, a form that fits the unsigned argument of
    // CancelDownload.
    const int number = va_arg(ap, int);
    b = b ? b : "";
    if (t == 8)
      kwo_rules::queue(w, "WIDGET_BROWSER_CONSOLE")
          .put("TYPE", type)
          .put_str("VALUE", a, std::strlen(a))
          .put_str("SOURCE", b, std::strlen(b))
          .put("LINE", number);
    else
      kwo_rules::queue(w, "WIDGET_BROWSER_DOWNLOAD")
          .put("TYPE", type)
          .put_str("VALUE", a, std::strlen(a))
          .put_str("URL", b, std::strlen(b))
          .put("IDENTIFIER", static_cast<KWO_LONG64>(static_cast<uint32_t>(number)));
  } else if (t <= 11) {
    // Reached by 0 to 2, 4 to 7 and 9, the types that carry just the one text.
    kwo_rules::queue(w, "WIDGET_BROWSER").put("TYPE", type).put_str("VALUE", a, std::strlen(a));
  } else {
    // The event still goes out with the original number in TYPE, and this text replaces the
    // module's. The length leaves out the closing null.
    static const char kUnknown[] = "Internal error: unknown event type.";
    kwo_rules::queue(w, "WIDGET_BROWSER").put("TYPE", type).put_str("VALUE", kUnknown, sizeof kUnknown - 1);
  }
  va_end(ap);
  // The page may look different now: the screen asks for it again.
  if (w->main_window && w->xsize > 0 && w->ysize > 0)
    KWO_WinVWindowDamage(w->main_window, 0, 0, static_cast<int>(w->xsize), static_cast<int>(w->ysize));
}

KWO_EXPORT int KWO_GuiViewBrowserFrame(KWO_WINDOW window, char **png) {
  // Cleared before any check, so a caller that gets 0 from those checks holds a null pointer,
  // which KWO_GuiViewBrowserFrameFree accepts.
  if (png) *png = nullptr;
  WIDGET_REC *w = KWO_WinWidgetFromHwnd(window);
  if (!png || !w || w->type != KWO_WIDGET_BROWSER || !id_of(w) || !g_api.CaptureFrame || !g_api.DeleteBuffer) return 0;
  return g_api.CaptureFrame(id_of(w), png);
}

// Releases through the module that allocated the bytes. Only the local copy of the pointer is
// passed on, so the caller's own keeps its old value and must not be used again.
KWO_EXPORT void KWO_GuiViewBrowserFrameFree(char *png) {
  if (png && g_api.DeleteBuffer) g_api.DeleteBuffer(&png);
}

// A top-level base starts to move: every browser inside it is told.
KWO_EXPORT void KWO_WidgetBrowser_NotifyMove(KWO_WINDOW window) {
  if (!g_api.GetAllIdentifiers || !g_api.NotifyMoveOrResizeStarted) return;
  // Asked twice: with null for the number of browsers, then with room for that many ids.
  const int n = g_api.GetAllIdentifiers(nullptr);
  if (n <= 0) return;
  std::vector<int> ids(static_cast<size_t>(n));
  g_api.GetAllIdentifiers(ids.data());
  for (int id : ids) {
    void *native = g_api.GetHandle ? g_api.GetHandle(id) : nullptr;
    // The module's handle is taken as a virtual window, as Create was given w->main_window, and
    // its ancestors are climbed. Browsers in other top-level bases are therefore not told.
    if (native && ancestor_or_self(window, static_cast<KWO_WINDOW>(reinterpret_cast<uintptr_t>(native))))
      g_api.NotifyMoveOrResizeStarted(id);
  }
}

// Must have run before a browser's first timer tick, since the timer knows its callback only by
// name.
KWO_EXPORT void KWO_WidgetBrowser_RegisterRoutines(void) {
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}

}  // extern "C"
