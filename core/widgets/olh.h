/* Online help: topic files (".help") on !HELP_PATH and the WIDGET_OLH
 * procedure, which shows them in the help window. */
#ifndef KWO_WIDGETS_OLH_H
#define KWO_WIDGETS_OLH_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* The toolkit slots the help code calls: the lock (0) and unlock (1) hooks,
 * one pass of the event wait (8) and the four help-window slots (207-210).
 * They are the help window's own functions and no-op hooks until the toolkit
 * table takes them over (KWO_WidgetOlhSetSlots). */
typedef struct {
  void (*lock)(void);
  void (*unlock)(void);
  void (*wait_event)(int block);
  void (*show_topics)(const char *const *names, int count, int current);
  void (*set_title)(const char *topic, KWO_VARIABLE *subtopics);
  void (*append_text)(int clear, int last, const char *text, KWO_MEMINT length);
  void (*close)(void);
} KWO_OLH_SLOTS;

/* Replaces the slots (null: the defaults again). */
KWO_EXPORT void KWO_WidgetOlhSetSlots(const KWO_OLH_SLOTS *slots);

/* Opens topic t's file and shows its index (title and subtopic list). */
KWO_EXPORT void KWO_WidgetOlhOpenTopic(int t);
/* Shows subtopic s of the open topic in the text pane. */
KWO_EXPORT void KWO_WidgetOlhShowTopic(int s);
/* Fills the text pane with the introduction and forgets the current subtopic. */
KWO_EXPORT void KWO_WidgetOlhShowIntro(void);
/* Closes the window and the help file and frees the subtopic list. */
KWO_EXPORT void KWO_WidgetOlhClose(void);

KWO_END_DECLS

#endif
