/* The one event loop of the process: the default GLib main context, which the
 * presenter's toolkit shares. Line input, WAIT, the widget toolkit's wait and
 * poll slots and the repaint of windows during statements all iterate it;
 * standard input, the timer pipe and the interrupt wake pipe are its
 * sources. Everything here runs on the interpreter's thread except
 * KWO_LoopWake. */
#ifndef KWO_WINLOOP_H
#define KWO_WINLOOP_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* GUI state bits shared by the pump, the event layer and the toolkit. */
extern KWO_EXPORT volatile uint32_t KWO_WinGuiState;
#define KWO_WIN_GUI_WAITING 0x01  /* a wait for an event runs; queueing an event clears it */
#define KWO_WIN_GUI_STOP 0x02     /* ends KWO_Win32MessageLoop after the message it dispatches */
#define KWO_WIN_GUI_BIT4 0x04     /* KWO_SetWait type 3 */
#define KWO_WIN_GUI_HOLD2 0x08    /* keep pumping, blocking, while set */
#define KWO_WIN_GUI_HOLD 0x10     /* keep pumping, blocking, while set (KWO_SetWait type 1) */
#define KWO_WIN_GUI_OWNLOOP 0x20  /* another loop runs: the pump does nothing */
#define KWO_WIN_GUI_EVENT 0x40    /* the event layer is queueing or dispatching */
#define KWO_WIN_GUI_ACTIVITY 0x80 /* the last pump dispatched something */

/* Native notifications become widget events only while this is 1. */
extern KWO_EXPORT int KWO_WinEventsEnabled;

/* KWO_SetWait (kwo/exec.h) sets and clears bits 0x10, 0x01 and 0x04. */

/* The pump: mode < 0 is a break test only (nothing to do: Ctrl+C comes from
 * the terminal); mode >= 0 runs what is ready without blocking, then keeps
 * pumping, blocking, while bit 0x10 or 0x08 is set, until an interrupt. Fired
 * timers' callbacks run here when the interpreter is at a safe point. */
KWO_EXPORT void KWO_WinYield(int mode);
/* A message loop of its own, for hosts: bit 0x20 is set while it runs.
 * With drain non-zero it dispatches what is ready without waiting, ending
 * early when bit 0x02 is set (and clearing it); with drain 0 it waits and
 * dispatches (without waiting while bit 0x04 is set) until the event layer
 * queues or dispatches an event (bit 0x40) or an interrupt is requested,
 * clearing bit 0x02 after each dispatch. Answers the state word after
 * clearing bit 0x20. */
KWO_EXPORT int KWO_Win32MessageLoop(int drain);
/* Toolkit slot 8: with block 1 sets bit 0x01 and waits for one dispatch
 * (an event source, a fired timer, a wake-up); then, in both cases, runs
 * what is ready. Answers bit 0x80: something was dispatched. */
KWO_EXPORT int KWO_WinWidgetWaitEvent(int block);
/* Toolkit slot 9: sets bit 0x01 and runs what is ready without blocking.
 * Answers 1 when the terminal has typed input waiting, else 0. */
KWO_EXPORT int KWO_WinWidgetPollEvents(void);

/* Start-up steps (the model halves: no window classes, palette or hot key
 * exist here). */
KWO_EXPORT void KWO_WinEarlyInit(void *app_window);
KWO_EXPORT void KWO_WinGuiInit(void);
KWO_EXPORT void *KWO_WinGetMainWindow(void);

/* Wakes a blocking wait of the loop; safe in a signal handler (the SIGINT
 * handler calls it after requesting the interrupt). */
KWO_EXPORT void KWO_LoopWake(void);

/* Timeouts of any length for widget timers: fn (data) runs once, inside an
 * iteration of the loop, after at least seconds (0 or less: 10 ms); it must
 * not run language code (it queues an event). Answers the handle, or 0 for a
 * delay that is not a number. Timeouts due at the same time run in the order
 * they were added. */
typedef void (*KWO_LOOP_TIMEOUT_FN)(void *data);
KWO_EXPORT unsigned KWO_LoopTimeoutAdd(double seconds, KWO_LOOP_TIMEOUT_FN fn, void *data);
/* 1 when the timeout was waiting and is removed (it never runs), 0 when it
 * ran already or the handle is unknown. */
KWO_EXPORT int KWO_LoopTimeoutRemove(unsigned handle);

/* Iterates the loop until fd has data to read (or is closed): 1. With
 * events non-zero the wait also ends, with 2, when fired timers' callbacks
 * wait for the interpreter, an event was queued (bit 0x01 cleared) or
 * managed bases have events or destroys pending, so that the reader can
 * give way to them. */
KWO_EXPORT int KWO_LoopWaitInput(int fd, int events);
/* WAIT: iterates the loop for secs seconds or until an interrupt is
 * requested. */
KWO_EXPORT void KWO_LoopWaitSeconds(double secs);

KWO_END_DECLS

#endif
