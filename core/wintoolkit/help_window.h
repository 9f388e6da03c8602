/* The online-help window as data: title, topics menu with its checked item,
 * subtopic list and text pane. The widget layer drives it through toolkit
 * slots 207-210; the commands of its menu and list come back through
 * KWO_WinOlhCommand. A presenter shows what is recorded here. */
#ifndef KWO_WINTOOLKIT_HELP_WINDOW_H
#define KWO_WINTOOLKIT_HELP_WINDOW_H

#include <string>
#include <vector>

#include "kwo/types.h"

/* Command ids of the window's menu bar; topic items are KWO_OLH_CMD_TOPIC0 + index. */
enum {
  KWO_OLH_CMD_HELP = 1176,
  KWO_OLH_CMD_QUIT = 1177,
  KWO_OLH_CMD_TOPIC0 = 1274,
  KWO_OLH_ID_PANE = 1, /* control ids of the two children */
  KWO_OLH_ID_LIST = 2
};
/* Notification of the list that a new subtopic was chosen. */
#define KWO_OLH_LBN_SELCHANGE 1

typedef struct {
  int x, y, w, h;
} KWO_OLH_RECT;

typedef struct {
  int exists;                         /* a help window is open */
  std::string base_title;             /* "KWO Help" */
  std::string title;                  /* the window title */
  std::vector<std::string> topics;    /* the items of the "Topics" menu */
  int checked;                        /* index of the checked topic item */
  std::vector<std::string> subtopics; /* the subtopic list */
  int list_selection;                 /* -1: nothing chosen in the list */
  std::string pane;                   /* the text pane, lines ended by "\n" */
  KWO_OLH_RECT list_rect, pane_rect;  /* placement of the children after a resize */
  int raise_requests;                 /* times the window was asked to come forward */
} KWO_OLH_WINDOW;

KWO_BEGIN_DECLS

/* Slot 207: makes the window with one menu item per topic and the current one
 * checked; an open window is brought forward with that topic checked. */
KWO_EXPORT void KWO_WinOlhShowTopics(const char *const *names, int count, int current);
/* Slot 208: title "<base>  [Topic:  <topic>]", empty pane, list filled from
 * the STRING variable subtopics (undefined or null: empty list). */
KWO_EXPORT void KWO_WinOlhSetTitle(const char *topic, KWO_VARIABLE *subtopics);
/* Slot 209: appends length bytes of text to the pane, emptied first with
 * clear; the caller's text is only read. */
KWO_EXPORT void KWO_WinOlhAppendText(int clear, int last, const char *text, KWO_MEMINT length);
/* Slot 210: closes the help window (nothing when there is none). */
KWO_EXPORT void KWO_WinOlhClose(void);

/* The window procedure's commands: from the list (id KWO_OLH_ID_LIST, code
 * KWO_OLH_LBN_SELCHANGE, arg the chosen row), Help, Quit and the topic items. */
KWO_EXPORT int KWO_WinOlhCommand(int id, int code, int arg);
/* The close box: as Quit. */
KWO_EXPORT void KWO_WinOlhCloseRequest(void);
/* A new client area of w x h pixels places the list and the pane. */
KWO_EXPORT void KWO_WinOlhResize(int w, int h);

/* What the window holds now (for the presenter and for tests). */
KWO_EXPORT const KWO_OLH_WINDOW *KWO_WinOlhModel(void);
/* Told after every change of what the window holds, its closing included
 * (set by the presenter; null: nobody shows it). */
extern KWO_EXPORT void (*KWO_WinOlhNotify)(void);

KWO_END_DECLS

#endif
