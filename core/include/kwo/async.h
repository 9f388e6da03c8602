/* Asynchronous timers, signal handlers and shared-memory segments. */
#ifndef KWO_ASYNC_H
#define KWO_ASYNC_H

#include "kwo/types.h"
#include "kwo/interp.h"

KWO_BEGIN_DECLS

/* ======================================================================
 * Asynchronous timers
 * ====================================================================== */

/* TIMER::SET and TIMER::CANCEL as callable routine entries (argument 0 is
 * the class placeholder). */
KWO_EXPORT KWO_VARIABLE *KWO_AsyncTimerSet(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_AsyncTimerCancel(int argc, KWO_VARIABLE *argv[], char *argk);
/* 1 when a timer with that id exists and is active. */
KWO_EXPORT int KWO_AsyncTimerIsValid(KWO_LONG64 id);
/* A descriptor that is readable while fired timers wait for their callbacks
 * (hosts poll it); -1 before start-up. */
KWO_EXPORT int KWO_AsyncTimerEvent(void);
/* 1 when fired timers' callbacks wait for the interpreter's next statement
 * boundary and may run there (not running, not blocked, the interpreter
 * runs them). */
KWO_EXPORT int KWO_AsyncTimerCallbacksDue(void);
/* Runs the callbacks of fired timers now (main thread only). */
KWO_EXPORT void KWO_AsyncTimerInvokeCallbacks(void);
/* Fired timers whose callbacks have not run yet. */
extern KWO_EXPORT volatile int KWO_AsyncTimerPendingCount;
/* Non-zero while the interpreter has work at its next statement boundary
 * or loop round: bit KWO_ASYNC_TIMERS while ids are pending and the
 * interpreter runs callbacks (TIMER::CONFIG, INTERPRETER), which it does
 * with KWO_AsyncTimerInvokeCallbacks; bit KWO_ASYNC_REPAINT while windows on
 * the screen wait for KWO_AsyncRepaintRun. */
#define KWO_AsyncTimerInterpPending (KWO_InterpAttention.f.timers)
#define KWO_ASYNC_TIMERS 0x1
#define KWO_ASYNC_REPAINT 0x2

/* Repainting windows on the screen while statements run. The presenter
 * registers its repaint (which iterates the event loop, answering expose
 * events from the windows' rasters, and runs no language code) and arms the ticker: about every
 * KWO_ASYNC_REPAINT_MS the ticker sets KWO_ASYNC_REPAINT, and the interpreter
 * then calls KWO_AsyncRepaintRun, which clears the bit and calls the repaint.
 * Each arming gives one request; the repaint arms again while windows are
 * shown, so the ticker sleeps while no statement runs. */
#define KWO_ASYNC_REPAINT_MS 20
KWO_EXPORT void KWO_AsyncSetRepaint(void (*repaint)(void));
KWO_EXPORT void KWO_AsyncRepaintArm(void);
void KWO_AsyncRepaintRun(void);

/* Tool events: records other threads queue for the interpreter's thread,
 * delivered where fired timers' callbacks run (same descriptor and flag).
 * Kind 11, a bridge command done, calls the object's ONCALLBACK method with
 * the status (BYTE) and text, then drops one reference of the object (the
 * one its queueing side took). 1 when queued, 0 before the timer service
 * has started. */
#define KWO_TOOL_EVENT_CMD_DONE 11
KWO_EXPORT int KWO_itEventQueueEvent(int kind, KWO_HVID object, int status, const char *text);
/* Drops the object's queued events undelivered; answers how many. */
KWO_EXPORT int KWO_itEventFlushObject(KWO_HVID object);

void KWO_AsyncTimerInit(void);
void KWO_AsyncTimerReset(int restart_ids);
int KWO_AsyncTimerFind(KWO_LONG64 id);
void KWO_AsyncTimerRemove(int index);
void KWO_AsyncTimerRemoveAll(void);

/* ======================================================================
 * Signal handlers
 * ====================================================================== */

typedef void (*KWO_SIGNAL_HANDLER)(int signo);
#define KWO_SIGNAL_COUNT 23

/* 1 on success, 0 on failure (reported with action). */
KWO_EXPORT int KWO_SignalRegister(int signo, KWO_SIGNAL_HANDLER handler, int action, const char *name);
KWO_EXPORT int KWO_SignalUnregister(int signo, KWO_SIGNAL_HANDLER handler, int action);
/* The listing of HELP, /SIGNAL. */
KWO_EXPORT void KWO_SignalHelp(void);

/* ======================================================================
 * Shared-memory segments
 * ====================================================================== */

/* Unmaps every segment (exit and full session reset). */
KWO_EXPORT void KWO_ShmReleaseAll(void);
/* Name of the segment whose data starts at data; "<unknown>" when none. */
KWO_EXPORT const char *KWO_ShmSegmentNameOf(const void *data);
/* Runs fn(offset, length, user) over [0, n): a large n in page-aligned
 * pieces on up to eight threads at once (fresh pages fault in parallel), a
 * small one in one call on the caller's thread. */
KWO_EXPORT void KWO_ShmInPieces(size_t n, void (*fn)(size_t offset, size_t length, void *user), void *user);
/* Makes every page of bytes [offset, offset + length) of the shared-memory
 * object fd, mapped shared and writable at view, exist now: a tmpfs with no
 * room for a page kills the process that first writes to it (SIGBUS), so a
 * segment it cannot hold must be refused before it is used. One larger than
 * the room left in its file system (ENOSPC) or in the memory the process can
 * still be given (ENOMEM) is refused before any page is made. An object whose
 * pages all exist already is left as it is. 0, or the errno with the reason
 * ("N bytes of shared memory (/dev/shm) could not be reserved: ...") in why
 * when given. Touches no interpreter state: any thread may call it. */
KWO_EXPORT int KWO_ShmReserve(int fd, void *view, KWO_LONG64 offset, KWO_LONG64 length, char *why,
                              size_t why_len);

KWO_END_DECLS

#endif
