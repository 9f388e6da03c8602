// Internal pieces of the browser back end shared by its source files and
// tested on their own: the log, text helpers, the command line and the
// cache directory choice.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kwo_browser {

// ---- log ----
enum LogLevel { LOG_INFO = 0, LOG_DEBUG = 1, LOG_WARNING = 2, LOG_ERROR = 4 };
// The threshold a KWO_BROWSER_LOG_LEVEL value chooses (null: Warning).
LogLevel LogThresholdFromText(const char *value);
bool LogPasses(LogLevel level, LogLevel threshold);
bool LogIsOn();
LogLevel LogThreshold();
void LogWrite(const std::string &msg, const char *unit, uint64_t line, LogLevel level);
#define KWOB_LOG(level, unit, msg) ::kwo_browser::LogWrite((msg), unit ".cpp", __LINE__, (level))

// ---- texts ----
std::string PercentEncode(const std::string &s, bool keep_slash);
std::string HtmlEscape(const std::string &s);
std::string DataURL(const std::string &mime, const std::string &text);
// The URL loaded for what the host typed (HTML, an existing path, or as is).
std::string MakeURL(const char *text);
// The script that hands a text to the page's KWO.notifyJS.
std::string NotifyScript(const std::string &text);
std::string ErrorPage(const std::string &url, const std::string &text, int code);
// Net error names ("net::ERR_CONNECTION_REFUSED" or without the prefix) to
// their negative numbers; an unknown name is -2 (failed).
int NetErrorCode(const std::string &name);
std::string Trim(const std::string &s);
// The last component of a suggested download name: no directories, no "..".
std::string SafeFileName(const std::string &suggested);
// A download directory as stored: trimmed, "/" kept, one trailing "/".
std::string NormaliseDownloadDir(const std::string &dir);
std::string QuotePath(const std::string &path);

// ---- configuration ----
// A KWO_BROWSER_RDP value accepted as a port, else 0.
int RemoteDebuggingPort(const char *value);
std::string ConfigPath();
// Switches that run programs or widen DevTools access.
bool RefusedSwitch(const std::string &name);
// Reads the configuration file at path and appends its switches to args;
// every refusal and failure is logged.
void ApplyConfigFile(const std::string &path, std::vector<std::string> &args);
// Same from a JSON text (path names the file in messages).
void ApplyConfigText(const std::string &path, const std::string &json, std::vector<std::string> &args);
// Chooses the profile directory under user_dir (CefCache, or CefCache<pid>
// when another live process holds it), removing stale per-process ones.
std::string SelectCacheDir(const std::string &user_dir);
// Removes path and what it holds without following symbolic links.
bool RemoveTree(const std::string &path);
// The chromium command line (after the program name) for a start.
std::vector<std::string> BrowserArgs(const std::string &user_dir, const std::string &cache_dir, int width,
                                     int height, bool no_sandbox);

}  // namespace kwo_browser
