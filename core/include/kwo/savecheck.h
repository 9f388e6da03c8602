/* What RESTORE checks in the objects it made before anything uses them.
 * A class names the tags of its instance data that hold what only the
 * running process means (addresses of native records, handles, cursors):
 * SAVE writes them as 0 and RESTORE reads them as 0. Its check function
 * looks at the rest of a restored object's record: counts against the
 * arrays they count, heap references of the kind the tag holds, and the
 * heap variables the object owns. An object whose check fails is a damaged
 * record: it is not restored and RESTORE reports the damage. */
#ifndef KWO_SAVECHECK_H
#define KWO_SAVECHECK_H

#include "kwo/types.h"
#include "kwo/heap.h"

KWO_BEGIN_DECLS

typedef struct KWO_SR_CHECK_s KWO_SR_CHECK;

/* 1 when the object's part of the class is sound, 0 after KWO_SRCheckRefuse
 * (a check that raises a message fails too). */
typedef int (*KWO_SR_CHECK_FN)(KWO_HEAPVAR *obj, KWO_SR_CHECK *cx);

typedef struct {
  const char *class_name;            /* upper case */
  const char *const *session_tags;   /* scalar LONG64 tags, null-ended; or null */
  KWO_SR_CHECK_FN check;             /* or null */
} KWO_SR_CLASS_CHECK;

/* Entries are run in the order added (a base class before its subclasses),
 * each on the objects of its class and of every class inheriting it. */
KWO_EXPORT void KWO_SRAddClassChecks(const KWO_SR_CLASS_CHECK *entries, int n);

/* Scalar LONG64 tags of a class (and of every class inheriting it) whose
 * value only this process means and that the class's own restore sets
 * again: SAVE writes them as 0, the checks after RESTORE leave them. */
KWO_EXPORT void KWO_SRAddSavedAsZero(const char *class_name, const char *const *tags);

/* Records why the object is damaged (the first reason is reported); 0. */
KWO_EXPORT int KWO_SRCheckRefuse(KWO_SR_CHECK *cx, const char *tag, const char *why);
/* The object owns the heap variable id that its tag names (0: none): 1
 * when no other object has claimed it in this restore, else 0 with the
 * reason recorded. Every reference to an owned heap variable must be
 * claimed or shared by some check; one held anywhere else (another
 * variable, a tag that does not own it) damages the owner. */
KWO_EXPORT int KWO_SRCheckClaim(KWO_SR_CHECK *cx, KWO_HVID id, const char *tag);
/* The object refers to a heap variable another object owns. */
KWO_EXPORT void KWO_SRCheckShare(KWO_SR_CHECK *cx, KWO_HVID id);

KWO_END_DECLS

#endif
