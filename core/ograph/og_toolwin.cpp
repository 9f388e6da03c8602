// KWOitWindow: the tool framework's window. A KWOgrWindow with its own
// scene (its graphics tree), an event mask handed to the window model, and
// two notifiers that pass each dispatched event on to the observers. The
// scene and notifier classes are the tool library's, written in the
// language; this file fixes only the calls made on them.
#include "og_toolwin.h"

#include <string>

#include "kwo/ds_window.h"
#include "kwo/interp.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "kwo/og_dest.h"
#include "og_util.h"
#include "runtime/longjump.h"
#include "og_window.h"

using og::Tmp;

namespace {

// The mask a new window starts with: the six selectable bits (0x1 to 0x20) are off and 0x100,
// 0x200 and 0x400 are on. SetEventMask later forces 0x600 and carries 0x100 over from the old
// mask.
constexpr KWO_LONG kFixedBits = 0x700;

// The extension pointer is cast only after the device's flag says it has this layout. Null means
// no device or another kind of device, and callers then skip the device call.
KWO_DS_WINEXT *ext_of(KWO_HEAPVAR *s) {
  DIST *d = igSrcDestDist(s);
  return d && (d->flags & KWO_DS_FLAG_WINEXT) ? static_cast<KWO_DS_WINEXT *>(d->extension) : nullptr;
}
// Points into the object's own data, so callers both read and store the mask through it.
KWO_LONG *mask_of(KWO_HEAPVAR *s) { return og::lng(s, "EVENTMASK"); }

// Passes on the bits to turn on, the bits to turn off and the bits that differ. Without a window
// extension it does nothing, and the EVENTMASK field is left to the caller in any case.
void set_device_mask(KWO_HEAPVAR *s, uint32_t set, uint32_t clear, uint32_t changed) {
  if (KWO_DS_WINEXT *ext = ext_of(s)) ext->SetEventMask(igSrcDestDev(s), set, clear, changed);
}

}  // namespace

// A restored window gets its device, window and event mask back at first use.
int KWO_itWindowRealize(KWO_HEAPVAR *self, int no_realize, int action, KWO_MSG_ERRSTATE *errstate) {
  // Nearly every method comes through here, so an object that was not restored, or is already
  // realised, leaves at once with 1.
  if (!(self->flags & KWO_HV_RESTORED)) return 1;
  // On failure the restored flag stays set, so the next use of the object tries again.
  if (!igWindowCreateDevice(self, 0, 1, no_realize, action, errstate)) return 0;
  // A restored object never ran INIT: without its queue link every event
  // the re-created window makes would be dropped.
  KWO_itEventRegisterObject(self->id, 0);
  // The re-created device knows nothing of the saved mask, so the whole of it is sent as bits to
  // set.
  set_device_mask(self, static_cast<uint32_t>(*mask_of(self)), 0, 0);
  // Cleared last, once device, queue link and mask are all in place.
  self->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  return 1;
}

namespace {

// The form for methods that cannot go on without a window: a failed realisation leaves by a long
// jump, so code after this call may use the device. Methods that answer a null reference instead
// call KWO_itWindowRealize themselves.
void ready(KWO_HEAPVAR *self) {
  if (!KWO_itWindowRealize(self, 0, MSG_RET, nullptr)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
}

// A bare reference for use as a call argument. It takes no reference count, so it must not outlive
// the object it names.
KWO_VARIABLE objref(KWO_HVID id) {
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  return v;
}

// Calls a procedure method by name. When argk is given, its first name stands for the target
// itself, though the target is not in args; a list one entry short would shift each keyword to the
// wrong argument.
void call(KWO_HVID target, const char *method, std::vector<KWO_VARIABLE *> args, const char *argk = nullptr) {
  KWO_ObjCallMethodByStringEx(method, target, nullptr, static_cast<int>(args.size()), args.data(),
                              const_cast<char *>(argk), 1);
}

// A new object of a class of the tool library, kept from reference-count
// destruction; 0 when its INIT answered false.
KWO_HVID make(const char *cls, std::vector<KWO_VARIABLE *> args, std::vector<std::string> names = {}) {
  Tmp name(KWO_StrToSTRING(cls));
  std::vector<KWO_VARIABLE *> all{name.v};
  all.insert(all.end(), args.begin(), args.end());
  std::string k;
  if (!names.empty()) {
    // The class name goes in front of the arguments, so the name list needs a blank in front as
    // well. For the scene {"", "HIDE"} becomes {"", "", "HIDE"}: class, window, keyword.
    names.insert(names.begin(), "");  // the class name
    k = og::argk_of(names);
  }
  KWO_VARIABLE *r = KWO_ObjNew(static_cast<int>(all.size()), all.data(), k.empty() ? nullptr : k.data());
  // The temporary that carries the reference is released on return. The count added below keeps
  // the new object alive past that point.
  Tmp g(r);
  if (!r || r->type != TYP_OBJREF || !r->value.hvid) return 0;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(r->value.hvid);
  if (!hv) return 0;
  hv->flags |= KWO_HV_EXEMPT;
  hv->refcount++;
  return r->value.hvid;
}

void destroy_fields(KWO_HEAPVAR *self) {
  for (const char *f : {"SCENE", "EVENTNOTIFIER", "TIMEREVENTNOTIFIER"}) {
    // The field is zeroed before the object is destroyed, so code that runs during the
    // destruction, or a second cleanup, finds no stale reference.
    KWO_HVID *p = og::ref(self, f);
    const KWO_HVID id = *p;
    *p = 0;
    if (id && KWO_ogObject(id)) og::destroy(id);
  }
  // A graphics tree that went away with the objects above must not stay behind as a dangling
  // reference. A tree that still exists is left alone.
  if (*og::ref(self, "GRAPHICS_TREE") && !KWO_ogObject(*og::ref(self, "GRAPHICS_TREE"))) *og::ref(self, "GRAPHICS_TREE") = 0;
}

// Shared by CLEANUP and by the failure paths of INIT, so it has to cope with a half-built window:
// fields that hold 0 are skipped.
void cleanup_steps(KWO_HEAPVAR *self, int action) {
  *og::ref(self, "GRAPHICS_TREE") = 0;  // the scene is destroyed below, once
  destroy_fields(self);
  // Turns the timer bit (0x10) off at the device. This has to come before igWindowDestroyDevice,
  // since it reaches the window through that device.
  set_device_mask(self, 0, 0x10, 0);
  KWO_itEventUnregisterObject(self->id);
  igWindowDestroyDevice(self, action);
}

}  // namespace

namespace {

KWO_VARIABLE *toolwin_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // The class's keyword table is the window's: call its INIT with
  // NO_REALIZE, then realise after the tool parts exist.
  KWO_OG_CALL kcall{};
  // Releases the processed keywords on each way out, long jumps included. The keyword values are
  // read down to NO_REALIZE, so the guard lives as long as the function.
  KWO_OG_CallGuard guard{&kcall};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&kcall, og::table_of(self), argc, argv, argk, KWO_OG_INIT, plain);
  // The error is collected in es instead of being reported at once, then raised from here as a
  // long jump.
  KWO_MSG_ERRSTATE es{};
  if (!igWindowInitDevice(self, &kcall, MSG_SUPPRESS, &es)) KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
  // A tool window always registers its properties.
  if (!KWO_ogKwSet(&kcall, "REGISTER_PROPERTIES")) igWindowRegisterProperties(self);
  // The default texts are stored only where the caller gave no keyword of that name.
  if (!KWO_ogKw(&kcall, "NAME")) KWO_ogStoreText(og::str(self, "NAME"), "KWOitWindow");
  if (!KWO_ogKw(&kcall, "DESCRIPTION")) KWO_ogStoreText(og::str(self, "DESCRIPTION"), "Visualization Window");
  *og::lng(self, "KWOITWINDOWFLAGS") = 0;
  *mask_of(self) = kFixedBits;
  *og::ref(self, "EVENTNOTIFIER") = 0;
  // Creating the parts runs methods of the tool library, which may leave by a long jump. That
  // arrives here as a C++ exception, so the catch below can undo the parts already made and pass
  // it on.
  try {
    const KWO_HVID en = make("KWOITNOTIFIER", {});
    *og::ref(self, "EVENTNOTIFIER") = en;
    // Each part is made only if the one before it succeeded, so a failure anywhere ends with sc at
    // 0 and the single test below covers all three.
    const KWO_HVID tn = en ? make("KWOITNOTIFIER", {}) : 0;
    *og::ref(self, "TIMEREVENTNOTIFIER") = tn;
    KWO_VARIABLE me = objref(self->id);
    Tmp one(KWO_GettmpLong(1));
    // The scene is told of its window and starts hidden. The first expose event clears HIDE again.
    const KWO_HVID sc = tn ? make("KWOITGRSCENE", {&me, one.v}, {"", "HIDE"}) : 0;
    if (!sc) {
      // A part whose INIT refused makes this INIT answer 0 after cleanup, with no long jump.
      cleanup_steps(self, MSG_INFO);
      return KWO_GettmpLong(0);
    }
    *og::ref(self, "SCENE") = sc;
    *og::ref(self, "GRAPHICS_TREE") = sc;
  } catch (...) {
    cleanup_steps(self, MSG_INFO);
    throw;
  }
  // The queue link is made before the window is realised, because events the new window produces
  // would otherwise be dropped.
  KWO_itEventRegisterObject(self->id, 0);
  KWO_VARIABLE *nr = KWO_ogKw(&kcall, "NO_REALIZE");
  if (!nr || !og::long64_of(nr)) {
    KWO_MSG_ERRSTATE rs{};
    // The error is held in rs while the cleanup runs and is raised afterwards, so the caller sees
    // the cause of the failed realisation.
    if (!igWindowRealize(self, MSG_SUPPRESS, &rs)) {
      cleanup_steps(self, MSG_INFO);
      KWO_MessageThrowErrstate(MSG_LONGJMP, &rs);
    }
    // The mask can go to the device only now that the window exists. With NO_REALIZE it stays in
    // the EVENTMASK field alone.
    set_device_mask(self, static_cast<uint32_t>(*mask_of(self)), 0, 0);
  }
  return KWO_GettmpLong(1);
}

void toolwin_cleanup(int, KWO_VARIABLE *argv[], char *) { cleanup_steps(KWO_ogSelf(argv[0]), MSG_LONGJMP); }

const char *const kMaskKw[] = {"BUTTON_EVENTS", "MOTION_EVENTS", "KEYBOARD_EVENTS",
                               "TRACKING_EVENTS", "TIMER_EVENTS", "WHEEL_EVENTS"};
// Indexed like MaskKw::v: entry i is the bit for slot i. Changing the order here means changing
// the MK numbers in both keyword tables.
const KWO_LONG kMaskBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20};

// Receives the keywords of the four mask routines, for input and output tables alike.
// free_required is what the KWO_KWFreeGuard in each routine watches to release converted values.
struct MaskKw {
  int free_required;
  KWO_VARIABLE *v[6];
};
// The tables hold offsets, not addresses, so one static table serves a fresh MaskKw on the stack
// in each call. MK(2) is the offset of v[2] from the start of the struct.
#define MK(i) reinterpret_cast<char *>(offsetof(MaskKw, v) + (i) * sizeof(KWO_VARIABLE *))
// Entries stand in alphabetical order while the slots follow the bits, so the MK numbers run 0, 2,
// 1, 4, 3, 5. The entry with a null name ends the table.
KWO_KWDEF g_mask_in[] = {{"BUTTON_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, MK(0)},
                         {"KEYBOARD_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, MK(2)},
                         {"MOTION_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, MK(1)},
                         {"TIMER_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, MK(4)},
                         {"TRACKING_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, MK(3)},
                         {"WHEEL_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, MK(5)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
// The same slots as the input table, but the variables are the caller's, to be written by
// answer_mask.
KWO_KWDEF g_mask_out[] = {{"BUTTON_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, MK(0)},
                          {"KEYBOARD_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, MK(2)},
                          {"MOTION_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, MK(1)},
                          {"TIMER_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, MK(4)},
                          {"TRACKING_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, MK(3)},
                          {"WHEEL_EVENTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, MK(5)},
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef MK

// For input keywords: a variable passed but undefined counts as left out. Output keywords are
// tested for null alone, since an undefined variable is a proper place for an answer.
bool given(KWO_VARIABLE *v) { return v && v->type != TYP_UNDEFINED; }

// Each output keyword given gets 1 or 0 for its bit.
void answer_mask(const MaskKw &kw, KWO_LONG mask) {
  // For mask 0x5, BUTTON_EVENTS and KEYBOARD_EVENTS get 1 and the other keywords present get 0.
  for (int i = 0; i < 6; ++i)
    if (kw.v[i]) {
      // Tmp owns the value until release() hands it to KWO_VarCopy, so it is not freed twice.
      Tmp t(KWO_GettmpLong((mask & kMaskBits[i]) ? 1 : 0));
      KWO_VarCopy(t.release(), kw.v[i]);
    }
}

// An array leaves by a long jump, so callers get a single number.
KWO_ULONG ulong_scalar(KWO_VARIABLE *v) {
  if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return static_cast<KWO_ULONG>(og::long64_of(v));
}

KWO_VARIABLE *make_event_mask(int argc, KWO_VARIABLE *argv[], char *argk) {
  MaskKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_mask_in, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_ULONG m = 0;
  // A keyword given as 0 adds nothing and so equals one left out. BUTTON_EVENTS=1,
  // MOTION_EVENTS=1, WHEEL_EVENTS=0 gives 0x3.
  for (int i = 0; i < 6; ++i)
    if (given(kw.v[i]) && og::long64_of(kw.v[i])) m |= static_cast<KWO_ULONG>(kMaskBits[i]);
  return KWO_GettmpULong(m);
}

void query_event_mask(int argc, KWO_VARIABLE *argv[], char *argk) {
  MaskKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  const int n = KWO_KWProcessByOffset(argc, argv, argk, g_mask_out, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (n < 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  // The mask comes from the caller's argument, not from a window, so this works without any
  // object.
  answer_mask(kw, static_cast<KWO_LONG>(ulong_scalar(plain[0])));
}

void toolwin_seteventmask(int argc, KWO_VARIABLE *argv[], char *argk) {
  MaskKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_KWProcessByOffset(argc, argv, argk, g_mask_in, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = KWO_ogSelf(plain[0]);
  ready(self);
  const uint32_t old = static_cast<uint32_t>(*mask_of(self));
  // The argument replaces the selectable bits, it does not add to them; with no argument they
  // start at 0. From old 0x701, an argument of 0x2 gives 0x702.
  uint32_t m = (n > 1 ? static_cast<uint32_t>(ulong_scalar(plain[1])) : 0u) | (old & 0x100u) | 0x600u;
  for (int i = 0; i < 6; ++i)
    if (given(kw.v[i])) {
      if (og::long64_of(kw.v[i])) m |= static_cast<uint32_t>(kMaskBits[i]);
      else m &= ~static_cast<uint32_t>(kMaskBits[i]);
    }
  // The device gets the differences from the old mask, so the field may be overwritten only after
  // this call. Going from 0x701 to 0x706 sets 0x6, clears 0x1 and reports 0x7 as changed.
  set_device_mask(self, m & ~old, old & ~m, old ^ m);
  *mask_of(self) = static_cast<KWO_LONG>(m);
}

KWO_VARIABLE *toolwin_geteventmask(int argc, KWO_VARIABLE *argv[], char *argk) {
  MaskKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_mask_out, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = KWO_ogSelf(plain[0]);
  ready(self);
  // Hides the fixed bits from the caller: a stored 0x706 is answered as 0x6.
  const KWO_LONG m = *mask_of(self) & 0x3F;
  answer_mask(kw, m);
  return KWO_GettmpULong(static_cast<KWO_ULONG>(m));
}

void toolwin_settimerinterval(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  if (argv[1]->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(argv[1], MSG_LONGJMP);
  KWO_VARIABLE *f = KWO_VarTypeConvert(argv[1], TYP_FLOAT);
  // The conversion hands back the argument itself when it is already a float. Tmp then gets null,
  // so the caller's variable is not freed.
  Tmp g(f != argv[1] ? f : nullptr);
  if (KWO_DS_WINEXT *ext = ext_of(self)) ext->SetTimer(igSrcDestDev(self), f->value.f);
}

bool has_method(KWO_HVID id, const char *name) {
  return KWO_ObjHasMethodByHVID(id, name) != 0;
}

// Takes one object or an array and sorts each by the callbacks its class has: mouse, keyboard and
// wheel methods lead to the event notifier, OnTimer to the timer notifier. An object with both
// kinds goes to both.
void toolwin_addobserver(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  if (argv[1]->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(argv[1], MSG_LONGJMP);
  for (KWO_HVID id : og::objrefs(argv[1])) {
    bool any = false;
    KWO_VARIABLE o = objref(id);
    for (const char *m : {"OnMouseDown", "OnMouseUp", "OnMouseMotion", "OnKeyboard", "OnWheel"})
      if (has_method(id, m)) {
        if (KWO_HVID en = *og::ref(self, "EVENTNOTIFIER")) call(en, "Add", {&o});
        any = true;
        // One matching method is enough. Without the break an object with OnMouseDown and
        // OnMouseUp would be added twice.
        break;
      }
    if (has_method(id, "OnTimer")) {
      if (KWO_HVID tn = *og::ref(self, "TIMEREVENTNOTIFIER")) call(tn, "Add", {&o});
      any = true;
    }
    // Reports the object and carries on with the rest of the array.
    if (!any) KWO_Message(KWO_M_IT_BADOBSERVER, MSG_RET, KWO_VarName(argv[1]), "Mouse/Keyboard or Timer");
  }
}

void toolwin_removeobserver(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  if (argv[1]->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(argv[1], MSG_LONGJMP);
  // Both notifiers are asked, whichever one holds the observer, and the argument goes on whole,
  // array or not.
  for (const char *f : {"EVENTNOTIFIER", "TIMEREVENTNOTIFIER"})
    if (KWO_HVID n = *og::ref(self, f)) call(n, "Remove", {argv[1]});
}

// The event methods pass the event on through a notifier.
void notify(int argc, KWO_VARIABLE *argv[], const char *notifier, const char *callback) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  const KWO_HVID n = *og::ref(self, notifier);
  // With no notifier there is nobody to tell, and the event is dropped.
  if (!n) return;
  KWO_VARIABLE me = objref(self->id);
  Tmp cb(KWO_StrToSTRING(callback));
  std::vector<KWO_VARIABLE *> args{&me};
  std::vector<std::string> names{"", ""};  // the notifier itself, the window
  // Arguments and names must grow together, with names one longer for the notifier. A motion event
  // with argc 4 sends five arguments (window, three event values, CALLBACK) and six names.
  for (int i = 1; i < argc; ++i) {
    args.push_back(argv[i]);
    names.push_back("");
  }
  args.push_back(cb.v);
  names.push_back("CALLBACK");
  const std::string k = og::argk_of(names);
  call(n, "Notify", args, k.c_str());
}
void on_mousedown(int argc, KWO_VARIABLE *argv[], char *) { notify(argc, argv, "EVENTNOTIFIER", "OnMouseDown"); }
void on_mouseup(int argc, KWO_VARIABLE *argv[], char *) { notify(argc, argv, "EVENTNOTIFIER", "OnMouseUp"); }
void on_mousemotion(int argc, KWO_VARIABLE *argv[], char *) { notify(argc, argv, "EVENTNOTIFIER", "OnMouseMotion"); }
void on_keyboard(int argc, KWO_VARIABLE *argv[], char *) { notify(argc, argv, "EVENTNOTIFIER", "OnKeyboard"); }
void on_wheel(int argc, KWO_VARIABLE *argv[], char *) { notify(argc, argv, "EVENTNOTIFIER", "OnWheel"); }
// The one event that goes through the second notifier, matching the OnTimer test made when an
// observer is added.
void on_timer(int argc, KWO_VARIABLE *argv[], char *) { notify(argc, argv, "TIMEREVENTNOTIFIER", "OnTimer"); }

// Answers 0 when the scene has gone, even if the field still holds its id, so callers test the
// result and not the field.
KWO_HVID valid_scene(KWO_HEAPVAR *self) {
  const KWO_HVID s = *og::ref(self, "SCENE");
  return KWO_ogLive(s, nullptr);
}

void on_expose(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  KWO_LONG *flags = og::lng(self, "KWOITWINDOWFLAGS");
  // Bit 0x2 records that the first expose has been handled. The scene was created with HIDE=1 and
  // is shown here once; a HIDE set later by the user is not undone by further exposes.
  if (!(*flags & 0x2)) {
    if (KWO_HVID s = valid_scene(self)) {
      Tmp zero(KWO_GettmpLong(0));
      const std::string k = og::argk_of({"", "HIDE"});
      call(s, "SetProperty", {zero.v}, k.c_str());
    }
    *flags |= 0x2;
  }
  // Drawing is called by name on the object and not as a C++ function, so the method its class
  // provides is the one that runs.
  KWO_ObjCallMethodByStringEx("DRAW", self->id, nullptr, 0, nullptr, nullptr, 1);
}

void on_resize(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // Bit 0x4 of WINDOWFLAGS skips the window's own reaction to a new size. The scene is told of the
  // size either way.
  if (!(*og::lng(self, "WINDOWFLAGS") & 0x4)) {
    igWindowOnResize(self, argv[1], argv[2]);
  }
  (void)argc;
  (void)argk;
  ready(self);
  if (KWO_HVID s = valid_scene(self)) {
    KWO_VARIABLE me = objref(self->id);
    call(s, "OnResize", {&me, argv[1], argv[2]});
  }
}

void on_scroll(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  // The scroll itself is left to the scene, which gets the window and the two values of the event
  // unchanged.
  if (KWO_HVID s = valid_scene(self)) {
    KWO_VARIABLE me = objref(self->id);
    call(s, "OnScroll", {&me, argv[1], argv[2]});
  }
}

KWO_VARIABLE *toolwin_getscene(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_VARIABLE *r = KWO_Gettmp();
  r->type = TYP_OBJREF;
  r->value.hvid = 0;
  // A window that cannot be realised gives a null reference here, not a long jump.
  if (!KWO_itWindowRealize(self, 0, MSG_RET, nullptr)) return r;
  if (KWO_HVID s = valid_scene(self)) {
    r->value.hvid = s;
    // The reference handed out is counted, so that releasing the result later leaves the scene's
    // own count as it was.
    KWO_HeapVarHashFind(s)->refcount++;
  }
  return r;
}

// ADD and REMOVE go to the scene with the caller's arguments and keywords.
void forward(int argc, KWO_VARIABLE *argv[], char *argk, const char *method) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  const KWO_HVID s = valid_scene(self);
  if (!s) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, "KWOitWindow's Scene");
    return;
  }
  // Drops the window from the arguments but passes argk whole, as its first entry, once the
  // window's, now stands for the scene.
  KWO_ObjCallMethodByStringEx(method, s, nullptr, argc - 1, argv + 1, argk, 1);
}
void toolwin_add(int argc, KWO_VARIABLE *argv[], char *argk) { forward(argc, argv, argk, "Add"); }
void toolwin_remove(int argc, KWO_VARIABLE *argv[], char *argk) { forward(argc, argv, argk, "Remove"); }
// Takes no arguments beyond the object, so the scene's method is called with an argument count of
// 0.
void toolwin_clearselections(int argc, KWO_VARIABLE *argv[], char *argk) {
  forward(argc, argv, argk, "ClearSelections");
}
void toolwin_setcurrentview(int argc, KWO_VARIABLE *argv[], char *argk) {
  forward(argc, argv, argk, "SetCurrentView");
}

KWO_VARIABLE *null_ref() {
  KWO_VARIABLE *r = KWO_Gettmp();
  r->type = TYP_OBJREF;
  r->value.hvid = 0;
  return r;
}

// The scene's answer to a function of its own, or a null reference.
KWO_VARIABLE *forward_function(int argc, KWO_VARIABLE *argv[], char *argk, const char *method) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!KWO_itWindowRealize(self, 0, MSG_RET, nullptr)) return null_ref();
  const KWO_HVID s = valid_scene(self);
  if (!s) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, "KWOitWindow's Scene");
    return null_ref();
  }
  KWO_VARIABLE *res = nullptr;
  KWO_ObjCallMethodByString(method, s, &res, argc - 1, argv + 1, argk);
  // The result belongs to the caller as a temporary. A method that returned nothing is answered
  // with a null reference, so the interpreter always gets a value.
  return res ? res : null_ref();
}
KWO_VARIABLE *toolwin_getcurrentview(int argc, KWO_VARIABLE *argv[], char *argk) {
  return forward_function(argc, argv, argk, "GetCurrentView");
}
KWO_VARIABLE *toolwin_getselecteditems(int argc, KWO_VARIABLE *argv[], char *argk) {
  return forward_function(argc, argv, argk, "GetSelectedItems");
}

// The scene hears of the window's size after a zoom.
void tell_scene_size(KWO_HEAPVAR *self, const char *method) {
  const KWO_HVID s = valid_scene(self);
  if (!s) return;
  // DIMENSIONS holds two floats, width then height, read after the zoom so that the scene sees the
  // new size.
  const float *d = static_cast<const float *>(KWO_ogTag(self, "DIMENSIONS"));
  KWO_VARIABLE me = objref(self->id);
  Tmp w(KWO_GettmpFloat(d[0])), h(KWO_GettmpFloat(d[1]));
  call(s, method, {&me, w.v, h.v});
}
void toolwin_zoomin(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  // The second argument is the direction: 1 steps in, and ZoomOut passes -1.
  igWindowZoomStep(self, 1);
  tell_scene_size(self, "OnResize");
}
void toolwin_zoomout(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  igWindowZoomStep(self, -1);
  tell_scene_size(self, "OnResize");
}
void toolwin_setcurrentzoom(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  // The arguments go on untouched, the object included, because the window's routine processes its
  // own keywords. The scene is then told through OnZoom, where the two step methods use OnResize.
  igWindowSetCurrentZoom(argc, argv, argk);
  tell_scene_size(self, "OnZoom");
}

// A manipulator manager observes the window's events.
void toolwin_setmanipulatormanager(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  // A null reference, an array or another type becomes 0 and is refused below with a message,
  // leaving the window unchanged.
  const KWO_HVID m = argv[1]->type == TYP_OBJREF && !(argv[1]->flags & VAR_ARRAY) ? argv[1]->value.hvid : 0;
  if (!m || !KWO_ogIsA(m, "KWOITMANIPULATORMANAGER")) {
    KWO_Message(KWO_M_NOTCLASS, MSG_RET, KWO_VarName(argv[1]), "KWOitManipulatorManager");
    return;
  }
  KWO_VARIABLE me = objref(self->id);
  // The link is made in both directions: the manager is given this window, then the window takes
  // the manager as an observer of its events.
  call(m, "AddManipulatorObserver", {&me});
  KWO_VARIABLE mv = objref(m);
  KWO_VARIABLE *args[1] = {&mv};
  // Goes through the ordinary observer method, so the manager must have at least one of the
  // callbacks looked for there to receive events.
  KWO_ObjCallMethodByStringEx("AddWindowEventObserver", self->id, nullptr, 1, args, nullptr, 1);
}

// A manipulator's mask becomes the window's; its selection visuals follow.
void toolwin_onmanipulatorchange(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  if (argv[1]->type != TYP_OBJREF || (argv[1]->flags & VAR_ARRAY)) KWO_MessageVE_REQOBJREF(argv[1], MSG_LONGJMP);
  const KWO_HVID m = argv[1]->value.hvid;
  KWO_VARIABLE *mask = nullptr;
  KWO_ObjCallMethodByString("GetWindowEventMask", m, &mask, 0, nullptr, nullptr);
  Tmp g(mask);
  // Without an answer the window keeps its present mask, and the visuals below are still updated.
  // With one, SetEventMask gets it as its argument, so it replaces the selectable bits.
  if (mask) {
    KWO_VARIABLE *args[1] = {mask};
    KWO_ObjCallMethodByStringEx("SetEventMask", self->id, nullptr, 1, args, nullptr, 1);
  }
  KWO_VARIABLE me = objref(self->id);
  call(m, "UpdateSelectionVisuals", {&me});
}

// ---- hit test

struct HitKw {
  int free_required;
  KWO_VARIABLE *dims, *order, *sub, *units, *group;
};
#define HK(f) reinterpret_cast<char *>(offsetof(HitKw, f))
KWO_KWDEF g_hit_kw[] = {{"DIMENSIONS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, HK(dims)},
                        {"ORDER", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, HK(order)},
                        {"SUB_HIT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, HK(sub)},
                        {"UNITS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, HK(units)},
                        {"VIEWGROUP", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, HK(group)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef HK

// The window's own SELECT of a picture at the point, with the hit test's
// keywords; the result (null when it is no object reference).
KWO_VARIABLE *select_at(KWO_HEAPVAR *self, KWO_HVID picture, const float xy[2], const HitKw &kw, bool sub) {
  KWO_VARIABLE pic = objref(picture);
  // The point is a variable of this call, not a temporary the call may take.
  KWO_VARIABLE *tp = nullptr;
  auto *p = reinterpret_cast<float *>(KWO_MakeTempVector(TYP_FLOAT, 2, 0, &tp));
  p[0] = xy[0];
  p[1] = xy[1];
  KWO_VARIABLE local{};
  KWO_VarCopy(tp, &local);
  // Frees the local point on each way out, including a long jump out of SELECT.
  struct Clear {
    KWO_VARIABLE *v;
    ~Clear() { KWO_Delvar(v); }
  } clear{&local};
  KWO_VARIABLE *point = &local;
  std::vector<KWO_VARIABLE *> args{&pic, point};
  // One name for the window, the picture and the point. From here on each keyword is pushed to
  // both lists, which keeps them in step.
  std::vector<std::string> names{"", "", ""};
  Tmp dims;
  if (given(kw.dims)) {
    dims.v = KWO_VarTypeConvert(kw.dims, TYP_FLOAT);
    // When no conversion was needed the value is the caller's own, so Tmp must let go of it and
    // kw.dims is passed instead.
    if (dims.v == kw.dims) dims.v = nullptr;
    args.push_back(dims.v ? dims.v : kw.dims);
    names.push_back("DIMENSIONS");
  }
  if (given(kw.order)) args.push_back(kw.order), names.push_back("ORDER");
  if (given(kw.units)) args.push_back(kw.units), names.push_back("UNITS");
  // The caller's SUB_HIT variable is handed straight to SELECT under that method's own keyword
  // name, and SELECT fills it.
  if (sub && kw.sub) args.push_back(kw.sub), names.push_back("SUB_SELECTION");
  const std::string k = og::argk_of(names);
  KWO_VARIABLE *res = nullptr;
  KWO_ObjCallMethodByString("SELECT", self->id, &res, static_cast<int>(args.size()), args.data(),
                            const_cast<char *>(k.c_str()));
  // Anything but an object reference counts as no hit; it is freed here because the caller sees
  // just null.
  if (res && res->type != TYP_OBJREF) {
    KWO_Deltmp(res);
    return nullptr;
  }
  return res;
}

// Works in two passes. The first finds the last listed, visible view with a hit; the second runs
// SELECT on each object found there and gathers the results into one array.
KWO_VARIABLE *toolwin_dohittest(int argc, KWO_VARIABLE *argv[], char *argk) {
  HitKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  const int n = KWO_KWProcessByOffset(argc, argv, argk, g_hit_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  // The outputs get a null reference before anything can return early, so the caller never reads
  // an old value from them.
  for (KWO_VARIABLE *out : {kw.group, kw.sub})
    if (out) KWO_VarCopy(null_ref(), out);
  KWO_HEAPVAR *self = KWO_ogSelf(plain[0]);
  if (!KWO_itWindowRealize(self, 0, MSG_RET, nullptr)) return null_ref();
  if (n < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  for (int i = 1; i < 3; ++i)
    if (plain[i]->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(plain[i], MSG_LONGJMP);
  try {
    const KWO_HVID s = valid_scene(self);
    if (!s) return null_ref();
    float pt[2];
    for (int i = 0; i < 2; ++i) {
      KWO_VARIABLE *f = KWO_VarTypeConvert(plain[1 + i], TYP_FLOAT);
      pt[i] = f->value.f;
      // A converted value is a temporary to be freed; an argument that was already a float is the
      // caller's and stays.
      if (f != plain[1 + i]) KWO_Deltmp(f);
    }
    Tmp isa(KWO_StrToSTRING("KWOITGRVIEW")), one(KWO_GettmpLong(1));
    std::vector<KWO_VARIABLE *> gargs{one.v, isa.v};
    const std::string gk = og::argk_of({"", "ALL", "ISA"});
    KWO_VARIABLE *views_v = nullptr;
    KWO_ObjCallMethodByString("Get", s, &views_v, 2, gargs.data(), const_cast<char *>(gk.c_str()));
    Tmp gv(views_v);
    if (!views_v || views_v->type != TYP_OBJREF) return null_ref();
    const std::vector<KWO_HVID> views = og::objrefs(views_v);
    std::vector<KWO_HVID> hits;
    // Runs from the end of the list and stops at the first view that yields hits, so a later view
    // wins over an earlier one.
    for (auto it = views.rbegin(); it != views.rend() && hits.empty(); ++it) {
      KWO_HEAPVAR *vh = KWO_ogObject(*it);
      // Skips views that no longer exist, and then those whose HIDE is set.
      if (!vh) continue;
      KWO_LONG *hide = og::lng(vh, "HIDE");
      if (hide && *hide) continue;
      // No sub-selection is asked for in this pass, so SUB_HIT is still null when the second pass
      // starts.
      Tmp r(select_at(self, *it, pt, kw, false));
      if (!r.v) continue;
      hits = og::objrefs(r.v);
      if (kw.group) {
        KWO_VARIABLE g = objref(*it);
        KWO_HeapVarHashFind(*it)->refcount++;
        KWO_VarCopy(&g, kw.group);
      }
    }
    std::vector<KWO_HVID> found;
    // SUB_HIT is passed until one SELECT yields an object. With hits A and B where A yields one, B
    // is searched without it, so the answer stays the one that belongs to A.
    bool sub = true;
    for (KWO_HVID h : hits) {
      Tmp r(select_at(self, h, pt, kw, sub));
      if (!r.v) continue;
      const std::vector<KWO_HVID> got = og::objrefs(r.v);
      bool any = false;
      // Null references in a result are left out, and a result of nothing but nulls does not count
      // as a hit.
      for (KWO_HVID g : got)
        if (g) found.push_back(g), any = true;
      if (any) sub = false;
    }
    if (found.empty()) return null_ref();
    KWO_VARIABLE *out = nullptr;
    auto *ids = reinterpret_cast<KWO_HVID *>(KWO_MakeTempVector(TYP_OBJREF, static_cast<KWO_MEMINT>(found.size()), 0, &out));
    for (size_t i = 0; i < found.size(); ++i) {
      ids[i] = found[i];
      // Each element of the returned array is a reference of its own and is counted as such.
      if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(found[i])) hv->refcount++;
    }
    return out;
  } catch (const kwo::LongJump &) {
    // An error inside the hit test is reported and answered with a null reference. Wrong arguments
    // are checked before the try block and still leave by a long jump.
    KWO_MessageThrowErrstate(MSG_RET, KWO_MessageGlobalErrstate());
    return null_ref();
  }
}

// ONENTER and ONEXIT exist so that calling them finds a method; the window itself does nothing on
// either.
void nothing(int, KWO_VARIABLE *[], char *) {}

// The window's own property methods, after the tool window's realisation
// (a restored window's event mask goes back to its device first).
void toolwin_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  ready(KWO_ogSelf(argv[0]));
  igWindowGetPropertyMethod(argc, argv, argk);
}
void toolwin_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  ready(KWO_ogSelf(argv[0]));
  igWindowSetPropertyMethod(argc, argv, argk);
}
// Answers 1 also for a window that needed no restoring, and 0 when its device could not be made
// again.
KWO_VARIABLE *toolwin_restore(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpLong(KWO_itWindowRealize(KWO_ogSelf(argv[0]), 0, MSG_RET, nullptr));
}

// The two numbers are the least and most arguments, with the object counted as one: DOHITTEST
// takes 3, the window and a point. OG_KW marks entries that accept keywords.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(toolwin_init), "KWOITWINDOW::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(toolwin_restore), "KWOITWINDOW::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(toolwin_geteventmask), "KWOITWINDOW::GETEVENTMASK", 1, 1, OG_KW, nullptr},
    {OG_FN(toolwin_getscene), "KWOITWINDOW::GETSCENE", 1, 1, 0, nullptr},
    {OG_FN(toolwin_getcurrentview), "KWOITWINDOW::GETCURRENTVIEW", 1, 1, 0, nullptr},
    {OG_FN(toolwin_dohittest), "KWOITWINDOW::DOHITTEST", 3, 3, OG_KW, nullptr},
    {OG_FN(toolwin_getselecteditems), "KWOITWINDOW::GETSELECTEDITEMS", 1, 1, OG_KW, nullptr},
    {OG_FN(make_event_mask), "MAKE_EVENT_MASK", 0, 0, OG_KW, nullptr},
};
// Several procedures read argv[1] and argv[2] with no check of their own and rely on the minimum
// given here, so lowering one means adding a check in the procedure.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(toolwin_cleanup), "KWOITWINDOW::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(toolwin_getproperty), "KWOITWINDOW::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(toolwin_setproperty), "KWOITWINDOW::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(toolwin_seteventmask), "KWOITWINDOW::SETEVENTMASK", 1, 2, OG_KW, nullptr},
    {OG_FN(toolwin_settimerinterval), "KWOITWINDOW::SETTIMERINTERVAL", 2, 2, 0, nullptr},
    {OG_FN(toolwin_addobserver), "KWOITWINDOW::ADDWINDOWEVENTOBSERVER", 2, 2, 0, nullptr},
    {OG_FN(toolwin_removeobserver), "KWOITWINDOW::REMOVEWINDOWEVENTOBSERVER", 2, 2, 0, nullptr},
    {OG_FN(toolwin_add), "KWOITWINDOW::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(toolwin_remove), "KWOITWINDOW::REMOVE", 1, 2, OG_KW, nullptr},
    {OG_FN(toolwin_clearselections), "KWOITWINDOW::CLEARSELECTIONS", 1, 1, 0, nullptr},
    {OG_FN(toolwin_setcurrentview), "KWOITWINDOW::SETCURRENTVIEW", 2, 2, 0, nullptr},
    {OG_FN(toolwin_zoomin), "KWOITWINDOW::ZOOMIN", 1, 1, 0, nullptr},
    {OG_FN(toolwin_zoomout), "KWOITWINDOW::ZOOMOUT", 1, 1, 0, nullptr},
    {OG_FN(toolwin_setcurrentzoom), "KWOITWINDOW::SETCURRENTZOOM", 1, 2, OG_KW, nullptr},
    {OG_FN(toolwin_setmanipulatormanager), "KWOITWINDOW::SETMANIPULATORMANAGER", 2, 2, 0, nullptr},
    {OG_FN(toolwin_onmanipulatorchange), "KWOITWINDOW::ONMANIPULATORCHANGE", 2, 2, 0, nullptr},
    {OG_FN(on_mousedown), "KWOITWINDOW::ONMOUSEDOWN", 6, 6, 0, nullptr},
    {OG_FN(on_mouseup), "KWOITWINDOW::ONMOUSEUP", 4, 4, 0, nullptr},
    {OG_FN(on_mousemotion), "KWOITWINDOW::ONMOUSEMOTION", 4, 4, 0, nullptr},
    {OG_FN(on_keyboard), "KWOITWINDOW::ONKEYBOARD", 9, 9, 0, nullptr},
    {OG_FN(on_wheel), "KWOITWINDOW::ONWHEEL", 5, 5, 0, nullptr},
    {OG_FN(on_timer), "KWOITWINDOW::ONTIMER", 1, 1, 0, nullptr},
    {OG_FN(on_expose), "KWOITWINDOW::ONEXPOSE", 5, 5, 0, nullptr},
    {OG_FN(on_resize), "KWOITWINDOW::ONRESIZE", 3, 3, 0, nullptr},
    {OG_FN(on_scroll), "KWOITWINDOW::ONSCROLL", 3, 3, 0, nullptr},
    {OG_FN(nothing), "KWOITWINDOW::ONENTER", 1, 1, 0, nullptr},
    {OG_FN(nothing), "KWOITWINDOW::ONEXIT", 1, 1, 0, nullptr},
    {OG_FN(query_event_mask), "QUERY_EVENT_MASK", 1, 1, OG_KW, nullptr},
};

}  // namespace

// A session reset lets go of every surviving tool window's queue.
static void session_reset(KWO_HEAPVAR *hv) { KWO_itEventUnregisterObject(hv->id); }

void og_toolwin_init() {
  og_toolwin_queue_init();
  // The reset function hangs on the class definition; if that cannot be had, this step is skipped
  // and the methods are still added.
  if (KWO_STRUCTDEF *def = KWO_StructDefItWindow()) KWO_ObjSetSessionResetFunc(def, session_reset);
  // The second argument tells functions (1) from procedures (0), and must match the table passed
  // with it.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
