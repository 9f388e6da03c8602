// The shape every loadable module shares: the records a module hands to the
// core and the one routine that runs its KWO_Load steps in their order.
#ifndef KWO_MODULE_COMMON_H
#define KWO_MODULE_COMMON_H

#include "kwo.h"

namespace kwo_module {

// A structure the module defines: a class (given a class record and,
// optionally, a session-reset callback) or a plain structure.
struct Structure {
  const char *name;
  KWO_TAGDEF *tags;                          // writable, ended by a null name
  bool is_class;
  KWO_OBJ_SESSION_RESET_FUNC session_reset;  // null when instances own nothing native
  KWO_STRUCTDEF **out;                       // where the definition is kept, or null
};

// Everything KWO_Load needs. Structures are listed superclasses first.
struct Spec {
  Structure *structures;
  int n_structures;
  KWO_EXIT_HANDLER exit_handler;  // null when the module holds nothing process-wide
  const char *block_name;         // null for a module without messages
  KWO_MSG_DEF *messages;
  int n_messages;
  KWO_MSG_BLOCK **block_out;
  int (*start)();                 // starts the module's library; null when none
  KWO_SYSFUN_DEF2 *functions;
  int n_functions;
  KWO_SYSFUN_DEF2 *procedures;
  int n_procedures;
};

// Defines the structures and classes, attaches the session-reset callbacks
// and the exit handler, defines the message block, starts the library and
// registers the routines, stopping at the first failure. Answers 1 when the
// module is ready, 0 otherwise; no exception leaves it.
int load(const Spec &spec) noexcept;

// Keeps the module holding `address` (and the libraries it uses) loaded
// for the life of the process: a full session reset unloads modules and
// loads them again, which libraries that register themselves with the
// process once (librsvg's GLib types, Xerces' platform state) cannot take.
// The module's static state then outlives the reset.
void keep_loaded(const void *address);

// The class part of one object of a module class: fields are found by tag
// name in the class's structure definition, relative to the class's _TOP tag.
class ClassPart {
 public:
  ClassPart(KWO_STRUCTDEF *def, const char *class_name, UCHAR *top) : def_(def), class_(class_name), top_(top) {}
  // The class part of the object in self (an OBJREF scalar), checked to be
  // of the class or a subclass; errors long-jump.
  static ClassPart of(KWO_STRUCTDEF *def, const char *class_name, KWO_VARIABLE *self) {
    return ClassPart(def, class_name, KWO_ObjGetInstanceData(self, 0, class_name, 1));
  }
  template <typename T>
  T *field(const char *tag) const {
    return reinterpret_cast<T *>(top_ + offset(tag));
  }
  UCHAR *top() const { return top_; }

 private:
  KWO_MEMINT offset(const char *tag) const;
  KWO_STRUCTDEF *def_;
  const char *class_;
  UCHAR *top_;
};

// Floating-point exception flags raised inside a library call are dropped:
// flags pending before are kept for the core, those the library raises
// while the guard lives are discarded when it ends.
struct LibraryFpeGuard {
  LibraryFpeGuard() { KWO_ExceptClearFPE(1); }
  ~LibraryFpeGuard() { KWO_ExceptClearFPE(0); }
  LibraryFpeGuard(const LibraryFpeGuard &) = delete;
  LibraryFpeGuard &operator=(const LibraryFpeGuard &) = delete;
};

}  // namespace kwo_module

#define KWO_MODULE_COUNT(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

// The module's one export.
#define KWO_MODULE_ENTRY(spec) \
  extern "C" KWO_EXPORT int KWO_Load(void) { return kwo_module::load(spec); }

#endif
