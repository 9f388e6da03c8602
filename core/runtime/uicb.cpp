// Host callbacks: one function pointer per event. Registration returns the
// previous function so hosts can chain or restore; dispatch calls the host's
// function when set and otherwise returns the fixed default.
#include <atomic>

#include "kwo/exec.h"

namespace {
KWO_UICB g_uicb;
}

extern "C" {

KWO_UICB_BMLNOTIFY KWO_UicbRegBMLNotify(KWO_UICB_BMLNOTIFY fn) {
  KWO_UICB_BMLNOTIFY prev = g_uicb.BMLNotify;
  g_uicb.BMLNotify = fn;
  return prev;
}
KWO_UICB_BREAKPOINTMOVED KWO_UicbRegBreakpointMoved(KWO_UICB_BREAKPOINTMOVED fn) {
  KWO_UICB_BREAKPOINTMOVED prev = g_uicb.BreakpointMoved;
  g_uicb.BreakpointMoved = fn;
  return prev;
}
KWO_UICB_COMPILEROPENFILE KWO_UicbRegCompilerOpenFile(KWO_UICB_COMPILEROPENFILE fn) {
  KWO_UICB_COMPILEROPENFILE prev = g_uicb.CompilerOpenFile;
  g_uicb.CompilerOpenFile = fn;
  return prev;
}
KWO_UICB_DEATHHINT KWO_UicbRegDeathHint(KWO_UICB_DEATHHINT fn) {
  KWO_UICB_DEATHHINT prev = g_uicb.DeathHint;
  g_uicb.DeathHint = fn;
  return prev;
}
KWO_UICB_DEBUGSEND KWO_UicbRegDebugSend(KWO_UICB_DEBUGSEND fn) {
  KWO_UICB_DEBUGSEND prev = g_uicb.DebugSend;
  g_uicb.DebugSend = fn;
  return prev;
}
KWO_UICB_DELVAR KWO_UicbRegDelvar(KWO_UICB_DELVAR fn) {
  KWO_UICB_DELVAR prev = g_uicb.Delvar;
  g_uicb.Delvar = fn;
  return prev;
}
KWO_UICB_EXITDONE KWO_UicbRegExitDone(KWO_UICB_EXITDONE fn) {
  KWO_UICB_EXITDONE prev = g_uicb.ExitDone;
  g_uicb.ExitDone = fn;
  return prev;
}
KWO_UICB_GETAPPWINDOW KWO_UicbRegGetAppWindow(KWO_UICB_GETAPPWINDOW fn) {
  KWO_UICB_GETAPPWINDOW prev = g_uicb.GetAppWindow;
  g_uicb.GetAppWindow = fn;
  return prev;
}
KWO_UICB_GETKBRD KWO_UicbRegGetKbrd(KWO_UICB_GETKBRD fn) {
  KWO_UICB_GETKBRD prev = g_uicb.GetKbrd;
  g_uicb.GetKbrd = fn;
  return prev;
}
KWO_UICB_HELPTOPIC KWO_UicbRegHelpTopic(KWO_UICB_HELPTOPIC fn) {
  KWO_UICB_HELPTOPIC prev = g_uicb.HelpTopic;
  g_uicb.HelpTopic = fn;
  return prev;
}
KWO_UICB_KWONOTIFY KWO_UicbRegKWONotify(KWO_UICB_KWONOTIFY fn) {
  KWO_UICB_KWONOTIFY prev = g_uicb.KWONotify;
  g_uicb.KWONotify = fn;
  return prev;
}
KWO_UICB_INITTEXTDONE KWO_UicbRegInitTextDone(KWO_UICB_INITTEXTDONE fn) {
  KWO_UICB_INITTEXTDONE prev = g_uicb.InitTextDone;
  g_uicb.InitTextDone = fn;
  return prev;
}
KWO_UICB_MODALMSG KWO_UicbRegModalMsg(KWO_UICB_MODALMSG fn) {
  KWO_UICB_MODALMSG prev = g_uicb.ModalMsg;
  g_uicb.ModalMsg = fn;
  return prev;
}
KWO_UICB_NEWKWOROUTINE KWO_UicbRegNewKWORoutine(KWO_UICB_NEWKWOROUTINE fn) {
  KWO_UICB_NEWKWOROUTINE prev = g_uicb.NewKWORoutine;
  g_uicb.NewKWORoutine = fn;
  return prev;
}
KWO_UICB_OPENFILE KWO_UicbRegOpenFile(KWO_UICB_OPENFILE fn) {
  KWO_UICB_OPENFILE prev = g_uicb.OpenFile;
  g_uicb.OpenFile = fn;
  return prev;
}
KWO_UICB_PATHCHANGE KWO_UicbRegPathChange(KWO_UICB_PATHCHANGE fn) {
  KWO_UICB_PATHCHANGE prev = g_uicb.PathChange;
  g_uicb.PathChange = fn;
  return prev;
}
KWO_UICB_PROMPTCHANGE KWO_UicbRegPromptChange(KWO_UICB_PROMPTCHANGE fn) {
  KWO_UICB_PROMPTCHANGE prev = g_uicb.PromptChange;
  g_uicb.PromptChange = fn;
  return prev;
}
KWO_UICB_RESETSESSIONDIALOG KWO_UicbRegResetSessionDialog(KWO_UICB_RESETSESSIONDIALOG fn) {
  KWO_UICB_RESETSESSIONDIALOG prev = g_uicb.ResetSessionDialog;
  g_uicb.ResetSessionDialog = fn;
  return prev;
}
KWO_UICB_RESETSESSIONDONE KWO_UicbRegResetSessionDone(KWO_UICB_RESETSESSIONDONE fn) {
  KWO_UICB_RESETSESSIONDONE prev = g_uicb.ResetSessionDone;
  g_uicb.ResetSessionDone = fn;
  return prev;
}
KWO_UICB_RINGBELL KWO_UicbRegRingBell(KWO_UICB_RINGBELL fn) {
  KWO_UICB_RINGBELL prev = g_uicb.RingBell;
  g_uicb.RingBell = fn;
  return prev;
}
KWO_UICB_RLINEDISPLAYFKEYS KWO_UicbRegRlineDisplayFkeys(KWO_UICB_RLINEDISPLAYFKEYS fn) {
  KWO_UICB_RLINEDISPLAYFKEYS prev = g_uicb.RlineDisplayFkeys;
  g_uicb.RlineDisplayFkeys = fn;
  return prev;
}
KWO_UICB_RLINEFROMKBRD KWO_UicbRegRlineFromKbrd(KWO_UICB_RLINEFROMKBRD fn) {
  KWO_UICB_RLINEFROMKBRD prev = g_uicb.RlineFromKbrd;
  g_uicb.RlineFromKbrd = fn;
  return prev;
}
KWO_UICB_RLINEINTERRUPTWARN KWO_UicbRegRlineInterruptWarn(KWO_UICB_RLINEINTERRUPTWARN fn) {
  KWO_UICB_RLINEINTERRUPTWARN prev = g_uicb.RlineInterruptWarn;
  g_uicb.RlineInterruptWarn = fn;
  return prev;
}
KWO_UICB_RLINEREDRAW KWO_UicbRegRlineRedraw(KWO_UICB_RLINEREDRAW fn) {
  KWO_UICB_RLINEREDRAW prev = g_uicb.RlineRedraw;
  g_uicb.RlineRedraw = fn;
  return prev;
}
KWO_UICB_RLINESETFKEY KWO_UicbRegRlineSetFkey(KWO_UICB_RLINESETFKEY fn) {
  KWO_UICB_RLINESETFKEY prev = g_uicb.RlineSetFkey;
  g_uicb.RlineSetFkey = fn;
  return prev;
}
KWO_UICB_RUNTIMEERROR KWO_UicbRegRuntimeError(KWO_UICB_RUNTIMEERROR fn) {
  KWO_UICB_RUNTIMEERROR prev = g_uicb.RuntimeError;
  g_uicb.RuntimeError = fn;
  return prev;
}
KWO_UICB_SENDINPUTMESSAGE KWO_UicbRegSendInputMessage(KWO_UICB_SENDINPUTMESSAGE fn) {
  KWO_UICB_SENDINPUTMESSAGE prev = g_uicb.SendInputMessage;
  g_uicb.SendInputMessage = fn;
  return prev;
}
KWO_UICB_SETFOREGROUNDWINDOW KWO_UicbRegSetForegroundWindow(KWO_UICB_SETFOREGROUNDWINDOW fn) {
  KWO_UICB_SETFOREGROUNDWINDOW prev = g_uicb.SetForegroundWindow;
  g_uicb.SetForegroundWindow = fn;
  return prev;
}
KWO_UICB_SHOWBREAKPOINT KWO_UicbRegShowBreakpoint(KWO_UICB_SHOWBREAKPOINT fn) {
  KWO_UICB_SHOWBREAKPOINT prev = g_uicb.ShowBreakpoint;
  g_uicb.ShowBreakpoint = fn;
  return prev;
}
KWO_UICB_SHOWCOMPILEERR KWO_UicbRegShowCompileErr(KWO_UICB_SHOWCOMPILEERR fn) {
  KWO_UICB_SHOWCOMPILEERR prev = g_uicb.ShowCompileErr;
  g_uicb.ShowCompileErr = fn;
  return prev;
}
KWO_UICB_TOUTMOREQUERY KWO_UicbRegToutMoreQuery(KWO_UICB_TOUTMOREQUERY fn) {
  KWO_UICB_TOUTMOREQUERY prev = g_uicb.ToutMoreQuery;
  g_uicb.ToutMoreQuery = fn;
  return prev;
}
KWO_UICB_UPDATEBREAKPOINTS KWO_UicbRegUpdateBreakpoints(KWO_UICB_UPDATEBREAKPOINTS fn) {
  KWO_UICB_UPDATEBREAKPOINTS prev = g_uicb.UpdateBreakpoints;
  g_uicb.UpdateBreakpoints = fn;
  return prev;
}
KWO_UICB_UPDATELOG KWO_UicbRegUpdateLog(KWO_UICB_UPDATELOG fn) {
  KWO_UICB_UPDATELOG prev = g_uicb.UpdateLog;
  g_uicb.UpdateLog = fn;
  return prev;
}
KWO_UICB_VARIABLESCHANGED KWO_UicbRegVariablesChanged(KWO_UICB_VARIABLESCHANGED fn) {
  KWO_UICB_VARIABLESCHANGED prev = g_uicb.VariablesChanged;
  g_uicb.VariablesChanged = fn;
  return prev;
}
KWO_UICB_WDEMACROCHANGE KWO_UicbRegWDEMacroChange(KWO_UICB_WDEMACROCHANGE fn) {
  KWO_UICB_WDEMACROCHANGE prev = g_uicb.WDEMacroChange;
  g_uicb.WDEMacroChange = fn;
  return prev;
}
KWO_UICB_WIDGETPROCEVCBISSUED KWO_UicbRegWidgetProcEvCBIssued(KWO_UICB_WIDGETPROCEVCBISSUED fn) {
  KWO_UICB_WIDGETPROCEVCBISSUED prev = g_uicb.WidgetProcEvCBIssued;
  g_uicb.WidgetProcEvCBIssued = fn;
  return prev;
}
KWO_UICB_WORKINGDIRCHANGE KWO_UicbRegWorkingDirChange(KWO_UICB_WORKINGDIRCHANGE fn) {
  KWO_UICB_WORKINGDIRCHANGE prev = g_uicb.WorkingDirChange;
  g_uicb.WorkingDirChange = fn;
  return prev;
}
KWO_UICB_XDISPLAYNAME KWO_UicbRegXDisplayName(KWO_UICB_XDISPLAYNAME fn) {
  KWO_UICB_XDISPLAYNAME prev = g_uicb.XDisplayName;
  g_uicb.XDisplayName = fn;
  return prev;
}
KWO_UICB_XGETCONNECTFD KWO_UicbRegXGetConnectFD(KWO_UICB_XGETCONNECTFD fn) {
  KWO_UICB_XGETCONNECTFD prev = g_uicb.XGetConnectFD;
  g_uicb.XGetConnectFD = fn;
  return prev;
}
KWO_UICB_XSELECT KWO_UicbRegXSelect(KWO_UICB_XSELECT fn) {
  KWO_UICB_XSELECT prev = g_uicb.XSelect;
  g_uicb.XSelect = fn;
  return prev;
}
KWO_UICB_XSETTIMER KWO_UicbRegXSetTimer(KWO_UICB_XSETTIMER fn) {
  KWO_UICB_XSETTIMER prev = g_uicb.XSetTimer;
  g_uicb.XSetTimer = fn;
  return prev;
}
KWO_UICB_YIELD KWO_UicbRegYield(KWO_UICB_YIELD fn) {
  KWO_UICB_YIELD prev = g_uicb.Yield;
  g_uicb.Yield = fn;
  return prev;
}

int64_t KWO_UicbBMLNotify(int64_t objid, const char *s1, const char *s2) {
  return g_uicb.BMLNotify ? g_uicb.BMLNotify(objid, s1, s2) : 0;
}
int64_t KWO_UicbKWONotify(const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  return g_uicb.KWONotify ? g_uicb.KWONotify(name, v1, v2) : 0;
}
int KWO_UicbXGetConnectFD(void) {
  return g_uicb.XGetConnectFD ? g_uicb.XGetConnectFD() : -1;
}
int KWO_UicbXSelect(void *arg) {
  return g_uicb.XSelect ? g_uicb.XSelect(arg) : 1;
}
void KWO_UicbXSetTimer(void *arg) {
  if (g_uicb.XSetTimer) g_uicb.XSetTimer(arg);
}
void KWO_UicbYield(int flag) {
  if (g_uicb.Yield) g_uicb.Yield(flag);
}
void KWO_UicbBreakpointMoved(const char *file, int line_req, int line_used) {
  if (g_uicb.BreakpointMoved) g_uicb.BreakpointMoved(file, line_req, line_used);
}
void KWO_UicbCompilerOpenFile(const char *path) {
  if (g_uicb.CompilerOpenFile) g_uicb.CompilerOpenFile(path);
}
void KWO_UicbDeathHint(int just_cleanup) {
  if (g_uicb.DeathHint) g_uicb.DeathHint(just_cleanup);
}
int KWO_UicbDebugSend(const char *file, int line, const char *routine) {
  return g_uicb.DebugSend ? g_uicb.DebugSend(file, line, routine) : 0;
}
void KWO_UicbDelvar(const char *name) {
  if (g_uicb.Delvar) g_uicb.Delvar(name);
}
void KWO_UicbExitDone(int status) {
  if (g_uicb.ExitDone) g_uicb.ExitDone(status);
}
void * KWO_UicbGetAppWindow(void *window) {
  return g_uicb.GetAppWindow ? g_uicb.GetAppWindow(window) : nullptr;
}
void KWO_UicbInitTextDone(void) {
  if (g_uicb.InitTextDone) g_uicb.InitTextDone();
}
int KWO_UicbModalMsg(const char *title, const char *text, int zero, int ending) {
  return g_uicb.ModalMsg ? g_uicb.ModalMsg(title, text, zero, ending) : 0;
}
void KWO_UicbNewKWORoutine(KWO_IDENT *name, int kind, int is_function) {
  if (g_uicb.NewKWORoutine) g_uicb.NewKWORoutine(name, kind, is_function);
}
void KWO_UicbOpenFile(const char *name, int flag) {
  if (g_uicb.OpenFile) g_uicb.OpenFile(name, flag);
}
int KWO_UicbPathChange(const char *path) {
  return g_uicb.PathChange ? g_uicb.PathChange(path) : 0;
}
int KWO_UicbPromptChange(const char *prompt) {
  return g_uicb.PromptChange ? g_uicb.PromptChange(prompt) : 0;
}
int KWO_UicbResetSessionDialog(void) {
  return g_uicb.ResetSessionDialog ? g_uicb.ResetSessionDialog() : 1;
}
void KWO_UicbResetSessionDone(void) {
  if (g_uicb.ResetSessionDone) g_uicb.ResetSessionDone();
}
void KWO_UicbRingBell(void) {
  if (g_uicb.RingBell) g_uicb.RingBell();
}
void KWO_UicbRlineDisplayFkeys(int argc, KWO_VARIABLE **argv, int flag) {
  if (g_uicb.RlineDisplayFkeys) g_uicb.RlineDisplayFkeys(argc, argv, flag);
}
int KWO_UicbRlineFromKbrd(int cont, int mainlevel, int cont2) {
  return g_uicb.RlineFromKbrd ? g_uicb.RlineFromKbrd(cont, mainlevel, cont2) : 0;
}
void KWO_UicbRlineInterruptWarn(void) {
  if (g_uicb.RlineInterruptWarn) g_uicb.RlineInterruptWarn();
}
int KWO_UicbRlineSetFkey(int argc, KWO_VARIABLE **argv, char *argk, int flags) {
  return g_uicb.RlineSetFkey ? g_uicb.RlineSetFkey(argc, argv, argk, flags) : 0;
}
void KWO_UicbRuntimeError(const char *text) {
  if (g_uicb.RuntimeError) g_uicb.RuntimeError(text);
}
void KWO_UicbSendInputMessage(unsigned int msg, uint64_t wparam, int64_t lparam) {
  if (g_uicb.SendInputMessage) g_uicb.SendInputMessage(msg, wparam, lparam);
}
void KWO_UicbSetForegroundWindow(void *window) {
  if (g_uicb.SetForegroundWindow) g_uicb.SetForegroundWindow(window);
}
void KWO_UicbShowBreakpoint(const char *file, int line, int kind) {
  if (g_uicb.ShowBreakpoint) g_uicb.ShowBreakpoint(file, line, kind);
}
int KWO_UicbShowCompileErr(const char *file, int line, int column, int before) {
  return g_uicb.ShowCompileErr ? g_uicb.ShowCompileErr(file, line, column, before) : 0;
}
void KWO_UicbUpdateBreakpoints(void) {
  if (g_uicb.UpdateBreakpoints) g_uicb.UpdateBreakpoints();
}
void KWO_UicbUpdateLog(int flag) {
  if (g_uicb.UpdateLog) g_uicb.UpdateLog(flag);
}
void KWO_UicbVariablesChanged(const char *scope) {
  if (g_uicb.VariablesChanged) g_uicb.VariablesChanged(scope);
}
void KWO_UicbWidgetProcEvCBIssued(void) {
  if (g_uicb.WidgetProcEvCBIssued) g_uicb.WidgetProcEvCBIssued();
}
void KWO_UicbWorkingDirChange(const char *dir) {
  if (g_uicb.WorkingDirChange) g_uicb.WorkingDirChange(dir);
}
void KWO_UicbGetKbrd(int wait, int mode, char *buf) {
  if (g_uicb.GetKbrd)
    g_uicb.GetKbrd(wait, mode, buf);
  else if (buf)
    buf[0] = '\0';
}
// Without a host the built-in pager prompt is used (signalled by -1).
int KWO_UicbToutMoreQuery(void) { return g_uicb.ToutMoreQuery ? g_uicb.ToutMoreQuery() : -1; }
int KWO_UicbHaveModalMsg(void) { return g_uicb.ModalMsg != nullptr; }
int KWO_UicbHaveRingBell(void) { return g_uicb.RingBell != nullptr; }
int KWO_UicbHaveToutMoreQuery(void) { return g_uicb.ToutMoreQuery != nullptr; }
int KWO_UicbHaveKWONotify(void) { return g_uicb.KWONotify != nullptr; }

}  // extern "C"
