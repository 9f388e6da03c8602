/* The container class and the collection classes: start-up definitions and
 * the functions other built-in code uses on containers and collections. */
#ifndef KWO_COLLECTIONS_H
#define KWO_COLLECTIONS_H

#include "kwo/types.h"
#include "kwo/heap.h"

KWO_BEGIN_DECLS

/* Start-up: defines COLLECTION, LIST, HASH, ORDEREDHASH, ORDEREDHASHNODE and
 * DICTIONARY with their class records. */
KWO_EXPORT void KWO_CollectionClassesInit(void);

/* ======================= The container class ======================= */

/* Method bodies of KWO_CONTAINER::ADD, REMOVE, GET, INIT and CLEANUP. */
KWO_EXPORT void KWO_ContainerAdd(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_ContainerRemove(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_ContainerGet(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_ContainerInit(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_ContainerCleanup(int argc, KWO_VARIABLE *argv[], char *argk);
/* Inserts one reference as a new node at position of the container part
 * (the instance data at KWO_CONTAINER_TOP); fill, when given, may set the
 * node's FLAGS before the node is stored. */
KWO_EXPORT void kwoContainerInsert(void *part, KWO_HVID object_id, KWO_LONG64 position,
                                   void (*fill)(KWO_HVID object_id, void *node));
KWO_EXPORT int KWO_kwoContainerInit(KWO_HEAPVAR *record, ...);
KWO_EXPORT int KWO_kwoContainerCleanup(KWO_HEAPVAR *record, int action, KWO_MSG_ERRSTATE *errstate);
/* Visits every node (a KWO_CONTAINER_NODE structure), descending into
 * contained containers unless the callback answers 2; 0 from it stops. */
KWO_EXPORT int KWO_containerWalk(KWO_HEAPVAR *record, int (*callback)(void *node, void *user), void *user);
/* Removes the nodes whose object no longer exists. */
KWO_EXPORT void KWO_containerPurge(KWO_HEAPVAR *record);

KWO_END_DECLS

#endif
