// The colour value, ADD rule and children walk of views, view groups and
// scenes.
#include "og_view_util.h"

#include "kwo/og_dest.h"

#include <cstdarg>
#include <cstring>

namespace og_view {

namespace {

// Built at the first ADD and kept for later ones. The null handlers are enough because the table
// serves only to separate keywords from plain arguments; the container's ADD reads the values
// itself.
KWO_OG_TABLE *add_table() {
  static const KWO_OG_PROP props[] = {{"ALIAS", KWO_OG_INIT, nullptr, nullptr},
                                      {"POSITION", KWO_OG_INIT, nullptr, nullptr},
                                      {nullptr, 0, nullptr, nullptr}};
  static KWO_OG_TABLE *t = nullptr;
  if (!t) {
    const KWO_OG_PROP *lists[] = {props};
    t = KWO_ogTableMake("KWOGRCONTAINER", lists, 1);
  }
  return t;
}

int collect(KWO_HEAPVAR *child, int, void *user) {
  static_cast<std::vector<KWO_HEAPVAR *> *>(user)->push_back(child);
  return 1;
}

}  // namespace

// A call holds one error state. An earlier refusal is therefore issued as an informational message
// before the new one takes its place, and the last refusal is the one that gets raised.
void refuse_state(KWO_OG_CALL *call, const KWO_MSG_ERRSTATE &es) {
  if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
  call->errstate = es;
  call->error = 1;
}

void refuse(KWO_OG_CALL *call, int code, ...) {
  if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
  // Cleared first so that nothing of an earlier refusal remains in the state. The formatter only
  // fills it here; raising is left to whoever checks call->error.
  std::memset(&call->errstate, 0, sizeof call->errstate);
  va_list ap;
  va_start(ap, code);
  KWO_MessageFormatErrstate(KWO_MessageCoreBlock(), code, 0, 0, MSG_SUPPRESS, 0, 0, &ap, 0, nullptr,
                            &call->errstate);
  va_end(ap);
  call->error = 1;
}

bool set_color(KWO_HVID *field, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  KWO_MSG_ERRSTATE es{};
  // The new value is made before the old one is dropped, which is what keeps the field intact when
  // v is refused.
  KWO_HVID id = KWO_igMakeSingleColorPtr(v, 0, MSG_SUPPRESS, &es);
  if (!id) {
    refuse_state(call, es);
    return false;
  }
  drop_color(field);
  *field = id;
  return true;
}

// Null for id 0, for a heap variable that is gone and for a value that is not of byte type. The
// pointer reaches into the heap variable, so it must not be used after drop_color.
KWO_VARIABLE *color_value(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && hv->value.type == TYP_BYTE ? &hv->value : nullptr;
}

KWO_VARIABLE *color_copy(KWO_HVID id) {
  KWO_VARIABLE *c = color_value(id);
  if (!c) return nullptr;
  // The copy goes into a temporary, so a caller that changes it does not touch the held colour.
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(c, r);
  return r;
}

// The field is zeroed before the delete so that it never names a deleted variable. The lookup
// makes a second call, or one on a variable already gone, do nothing.
void drop_color(KWO_HVID *field) {
  KWO_HVID id = *field;
  *field = 0;
  if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
}

// On false rec is left untouched; otherwise it is reset first, so no old settings survive.
bool color_record(KWO_HVID id, igColor *rec) {
  KWO_VARIABLE *c = color_value(id);
  if (!c) return false;
  *rec = igColor{};
  KWO_igInitColorFromVPTR(rec, c, 1);
  return true;
}

KWO_VARIABLE *init_class(int argc, KWO_VARIABLE *argv[], char *argk, const KWO_OG_TABLE *table, const InitSteps &steps) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, table, argc, argv, argk, KWO_OG_INIT, plain);
  // This stands outside the try, so steps.cleanup runs only for an object whose container part was
  // set up.
  if (!igContainerInit(s, &call, MSG_SUPPRESS)) KWO_ogRaise(&call, MSG_LONGJMP);
  try {
    steps.fields(s);
    if (steps.n_descriptors && KWO_ogKwSet(&call, "REGISTER_PROPERTIES")) {
      KWO_VARIABLE cell;
      objref_cell(&cell, s->id);
      for (int i = 0; i < steps.n_descriptors; i++) {
        const Descriptor &d = steps.descriptors[i];
        KWO_itCreatePropertyDescriptor(&cell, d.id, d.name, d.type, d.hide, d.sensitive, d.advanced, d.description,
                                       d.enums, 0, 0, 0);
      }
    }
    // This step may record a refusal in the call instead of raising it, which is why call.error is
    // tested again below.
    if (steps.keywords) steps.keywords(s, &call);
    KWO_HVID *color = steps.color_tag ? og::ref(s, steps.color_tag) : nullptr;
    // The default is made only while the field is still 0, so a colour set by the keywords step is
    // kept. After a refusal it is skipped, as the object is about to be cleaned up.
    if (color && !call.error && !*color) {
      KWO_MSG_ERRSTATE es{};
      *color = KWO_igMakeSingleColorPtr(nullptr, 0, MSG_SUPPRESS, &es);
      if (!*color) refuse_state(&call, es);
    }
  } catch (...) {
    // An error raised inside a step arrives here as an exception; the object is cleaned up and the
    // same error goes on to the caller.
    steps.cleanup(s);
    throw;
  }
  if (call.error) {
    steps.cleanup(s);
    KWO_ogRaise(&call, MSG_LONGJMP);
  }
  return KWO_GettmpLong(1);
}

void add_checked(int argc, KWO_VARIABLE *argv[], char *argk, bool (*accept)(KWO_HVID), const char *what) {
  {
    // The inner block ends this call and its guard before igContainerAdd processes the same
    // arguments again.
    KWO_OG_CALL call{};
    KWO_OG_CallGuard guard{&call};
    KWO_VARIABLE *plain[2] = {nullptr, nullptr};
    int n = KWO_ogKwProcess(&call, add_table(), argc, argv, argk, KWO_OG_INIT, plain);
    // Plain argument 0 is the container and 1 the objects. All ids are checked before the first is
    // added, so one bad element in an array leaves the container unchanged. A value of another
    // type is left to the container's ADD.
    if (n >= 2 && plain[1]->type == TYP_OBJREF)
      for (KWO_HVID id : og::objrefs(plain[1]))
        if (!accept(id)) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", what);
  }
  igContainerAdd(argc, argv, argk, nullptr);
}

std::vector<KWO_HEAPVAR *> visible_children(KWO_HEAPVAR *container) {
  std::vector<KWO_HEAPVAR *> out;
  // An empty container skips the walk and gives an empty vector. The pointers are borrowed, so the
  // list should not outlive the draw step it was made for.
  if (*og::lng(container, "NLIST") > 0) igContainerDrawWalk(container, 0, collect, &out);
  return out;
}

KWO_VARIABLE *objref_cell(KWO_VARIABLE *cell, KWO_HVID id) {
  *cell = KWO_VARIABLE{};
  cell->type = TYP_OBJREF;
  cell->flags = VAR_CONSTANT;
  cell->value.hvid = id;
  return cell;
}

KWO_HEAPVAR *dest_arg(int argc, KWO_VARIABLE *argv[]) {
  KWO_VARIABLE *d = argc > 1 ? argv[1] : nullptr;
  // A missing argument, another type and an array all become id 0, which then fails the class test
  // with the same message.
  KWO_HVID id = d && d->type == TYP_OBJREF && !(d->flags & VAR_ARRAY) ? d->value.hvid : 0;
  if (!KWO_ogIsA(id, "KWOGRSRCDEST")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrSrcDest");
  KWO_HEAPVAR *dest = KWO_ogObject(id);
  // Only a destination's own draw makes its device ready for the slots.
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  // The device must exist, have its function table and be in use; otherwise a DRAW called outside
  // a destination's draw would reach a device that is not ready.
  if (!dev || !igSrcDestDist(dest) || dev->useCount <= 0) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  return dest;
}

}  // namespace og_view
