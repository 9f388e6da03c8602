// The browser back end's entry points, bound by name by the widget layer,
// and the event types it reports through KWO_WidgetBrowser_Message.
#pragma once
#include <cstdint>

extern "C" {

enum KWO_BrowserEventType {
  KWO_BROWSER_EVENT_POPUP = 0,
  KWO_BROWSER_EVENT_LOAD_START = 1,
  KWO_BROWSER_EVENT_LOAD_END = 2,
  KWO_BROWSER_EVENT_LOAD_ERROR = 3,
  KWO_BROWSER_EVENT_ADDRESS = 4,
  KWO_BROWSER_EVENT_TITLE = 5,
  KWO_BROWSER_EVENT_STATUS = 6,
  KWO_BROWSER_EVENT_FAVICON = 7,
  KWO_BROWSER_EVENT_CONSOLE = 8,
  KWO_BROWSER_EVENT_MESSAGE = 9,
  KWO_BROWSER_EVENT_DOWNLOAD_START = 10,
  KWO_BROWSER_EVENT_DOWNLOAD_END = 11,
};

struct KWO_BrowserRect { int32_t left, top, right, bottom; };

// Provided by the host (the core's widget layer, or a test harness).
// Type 3: text, int, text; types 8, 10, 11: text, text, int; others: text.
void KWO_WidgetBrowser_Message(void *widget, int type, ...);

int KWO_BrowserCreate(void *parent, const KWO_BrowserRect *rect, const char *url, uint32_t colour,
                      const char *user_dir, void *widget);
void KWO_BrowserClose(int id);
void KWO_BrowserShutdown(void);
void KWO_BrowserDoMessageLoopWork(void);
int KWO_BrowserHasActiveBrowser(void);
int KWO_BrowserGetAllIdentifiers(int *ids);
void *KWO_BrowserGetHandle(int id);
void KWO_BrowserLoadURL(int id, const char *url);
void KWO_BrowserReload(int id);
void KWO_BrowserStopLoad(int id);
int KWO_BrowserCanGoBack(int id);
int KWO_BrowserCanGoForward(int id);
void KWO_BrowserGoBack(int id);
void KWO_BrowserGoForward(int id);
int KWO_BrowserGetURL(int id, char **out);
int KWO_BrowserGetPageSource(int id, char **out);
void KWO_BrowserDeleteBuffer(char **buffer);
void KWO_BrowserNotify(int id, const char *text);
void KWO_BrowserNotifyMoveOrResizeStarted(int id);
void KWO_BrowserResize(int id);
int KWO_BrowserGetDownloadDirectory(int id, char **out);
void KWO_BrowserSetDownloadDirectory(int id, const char *dir);
void KWO_BrowserHideDownloadDialog(int id, int hide);
void KWO_BrowserCancelDownload(int id, uint32_t download_id);
void KWO_BrowserCancelAllDownloads(int id);
int KWO_Load(void);
// The page rendered at the widget's size as a PNG buffer (freed with
// KWO_BrowserDeleteBuffer); answers its length, 0 on failure.
int KWO_BrowserCaptureFrame(int id, char **png);
}
