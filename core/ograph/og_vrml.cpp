// KWOgrVRML: the destination that writes a view as a VRML 2.0 world. A draw
// opens FILENAME, writes the header and the WorldInfo node, hands the stream
// to the VRML device and runs the ordinary draw, whose device calls become
// nodes. Nothing can be read back, picked or erased.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "kwo/og_draw.h"
#include "kwo/streams.h"
#include "kwo/units.h"
#include "og_buffer.h"
#include "og_clipboard.h"
#include "og_util.h"

namespace {

// Shared by INIT, GETPROPERTY and SETPROPERTY, and null until og_vrml_init has run.
KWO_OG_TABLE *g_table = nullptr;
constexpr double kDefaultResolution = 35.27777777777778;  // 1/72 inch, in thousandths of a centimetre
const igDestSizing kVrmlSizing = {"VRML", "VRML", false};

KWO_VARIABLE *string_of(KWO_HEAPVAR *s, const char *tag) { return KWO_StrToSTRING(KWO_ogText(og::str(s, tag))); }

// The tag is both the field to store into and the keyword named in the refusal. A value that is
// not a string is recorded in the call and the stored text stays as it was.
int set_text(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  if (v->type != TYP_STRING) {
    KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, tag);
    return 0;
  }
  KWO_ogStoreText(og::str(s, tag), og::text_of(v).c_str());
  return 1;
}

// These wrappers fix the tag, since the property table's handlers receive no field name.
int set_filename(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_text(s, "FILENAME", v, c); }
int set_worldinfo(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_text(s, "WORLDINFO", v, c); }
int set_worldtitle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_text(s, "WORLDTITLE", v, c); }
KWO_VARIABLE *get_filename(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return string_of(s, "FILENAME"); }
KWO_VARIABLE *get_worldinfo(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return string_of(s, "WORLDINFO"); }
KWO_VARIABLE *get_worldtitle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return string_of(s, "WORLDTITLE"); }

// One table serves both directions: INIT and SETPROPERTY apply its setters, GETPROPERTY answers
// through its getters. The null entry ends it.
const KWO_OG_PROP g_props[] = {{"FILENAME", 7, set_filename, get_filename},
                               {"WORLDINFO", 7, set_worldinfo, get_worldinfo},
                               {"WORLDTITLE", 7, set_worldtitle, get_worldtitle},
                               {nullptr, 0, nullptr, nullptr}};

// The properties gathered for the ALL keyword, ended by null. A new property has to be added here
// as well to appear in ALL.
const char *const g_all_tags[] = {"COLOR_MODEL", "COMPONENT_VERSION", "DIMENSIONS", "FILENAME",
                                  "FONT_SCALE",  "GRAPHICS_TREE",     "LINE_QUALITY", "NAME",
                                  "N_COLORS",    "PALETTE",           "QUALITY",      "RESOLUTION",
                                  "SCREEN_DIMENSIONS", "UNITS",       "WORLDINFO",    "WORLDTITLE",
                                  nullptr};

// Used by CLEANUP and by a failed INIT, so the device may not be there yet. The drawable goes
// first because destroying it needs the device, which is released last.
void teardown(KWO_HEAPVAR *self, int action) {
  if (DIST *dist = igSrcDestDist(self)) dist->DestroyDrawable(igSrcDestDev(self), 0, nullptr);
  for (const char *tag : {"FILENAME", "WORLDINFO", "WORLDTITLE"}) KWO_ogStoreText(og::str(self, tag), "");
  igSrcDestDestroyDevice(self, action);
}

// Brings back the device of a restored object, or raises an error. Reading, setting and drawing go
// through it before they touch device state.
void ready(KWO_HEAPVAR *self) {
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
}

KWO_VARIABLE *vrml_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  // Keywords are only sorted into the call here; their values are applied further down, after the
  // defaults.
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  *og::i16(self, "KWOGRVRMLVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  if (!igSrcDestInit(self, &call, kVrmlSizing.device, MSG_LONGJMP, nullptr)) return KWO_GettmpLong(0);
  *og::lng(self, "UNITS") = 0;
  auto *res = static_cast<double *>(KWO_ogTag(self, "RESOLUTION"));
  res[0] = res[1] = kDefaultResolution;
  // Defaults come before KWO_ogApply so that keywords given to INIT override them. Without
  // FILENAME a draw writes to kwo.wrl.
  KWO_ogStoreText(og::str(self, "FILENAME"), "kwo.wrl");
  KWO_ogStoreText(og::str(self, "WORLDINFO"), "");
  KWO_ogStoreText(og::str(self, "WORLDTITLE"), "KWO VRML file");
  auto *dims = static_cast<float *>(KWO_ogTag(self, "DIMENSIONS"));
  auto *cd = static_cast<float *>(KWO_ogTag(self, "CLIENTDIMENSIONS"));
  dims[0] = cd[0] = 640;
  dims[1] = cd[1] = 480;
  // Common exit for every failure after the base INIT. Teardown runs with MSG_INFO so that trouble
  // during cleanup does not replace the error that caused it.
  auto fail = [&] {
    KWO_ogSetRef(og::ref(self, "GRAPHICS_TREE"), 0);  // the caller's picture is let go, not destroyed
    teardown(self, MSG_INFO);
  };
  try {
    KWO_ogApply(&call, self, g_props);
    // Refusals are collected in the call rather than raised, so the test below can undo the object
    // first.
    igDestSetSizeProperties(self, &call, 1, MSG_SUPPRESS, &kVrmlSizing);
  } catch (...) {
    fail();
    throw;
  }
  if (call.error) {
    fail();
    KWO_ogRaise(&call, MSG_LONGJMP);
  }
  KWO_MSG_ERRSTATE es{};
  // The device is realized last, when size, units and resolution are settled. Its message is kept
  // in es so that fail can run before it is thrown.
  if (!igDestRealize(self, 1, 0, MSG_SUPPRESS, &es, &kVrmlSizing)) {
    fail();
    KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
  }
  return KWO_GettmpLong(1);
}

void vrml_cleanup(int, KWO_VARIABLE *argv[], char *) { teardown(KWO_ogSelf(argv[0]), MSG_LONGJMP); }

void vrml_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  // The device is made ready before any answer is given, as the base class and size properties may
  // depend on it.
  ready(self);
  KWO_ogAnswer(&call, self, igDestSizeProps());
  KWO_ogAnswer(&call, self, g_props);
  igSrcDestGetProperty(self, &call, MSG_LONGJMP);
  // ALL names the caller's own variable, so the structure is copied into it.
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, self, g_all_tags), all);
}

void vrml_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  ready(self);
  // The text properties are applied first, then the size. A size error is raised at once here, and
  // texts already stored stay changed.
  KWO_ogApply(&call, self, g_props);
  igDestSetSizeProperties(self, &call, 0, MSG_LONGJMP, &kVrmlSizing);
}

// Failure is answered as the LONG result instead of raised, so the caller has to look at it.
KWO_VARIABLE *vrml_restore(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpLong(igDestRealize(KWO_ogSelf(argv[0]), 0, 0, MSG_RET, nullptr, &kVrmlSizing));
}

// A VRML string: a double quote or a backslash gets a backslash before it.
void put_vrml_string(FILE *f, const char *text) {
  // For example, the five characters a"b\c are written as a\"b\\c. Everything else, line breaks
  // included, goes out unchanged.
  for (const char *p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') std::fputc('\\', f);
    std::fputc(*p, f);
  }
}

// The open file of a draw, closed on every path.
struct WorldFile {
  int unit = KWO_LUN_NONE;
  FILE *fp = nullptr;
  // Destructors are noexcept by default, and an error raised by the close would then end the
  // program. On the normal path that error must reach the caller, since it can mean the world was
  // not fully written.
  ~WorldFile() noexcept(false) {
    if (unit == KWO_LUN_NONE) return;
    if (!std::uncaught_exceptions()) {
      KWO_FileCloseUnit(unit, 2, nullptr, MSG_IO_LONGJMP, nullptr);
      return;
    }
    // Another exception is already on its way, and a second one leaving this destructor would
    // terminate the process. The close is therefore quiet and whatever it throws is dropped.
    try {
      KWO_FileCloseUnit(unit, 2, nullptr, MSG_RET, nullptr);
    } catch (...) {
    }
  }
};

// The stdio stream a unit opened with the Stdio attribute writes through.
FILE *stream_of(int unit) {
  // Null when the unit is unknown or has no stream. The second handle is preferred and the first
  // is the fallback. The unit keeps ownership, so the result must not be closed with fclose.
  KWO_FILE_UNIT *u = KWO_FileUnit(unit);
  if (!u || !u->stream) return nullptr;
  const KWO_ULONG64 h = u->stream->handle2 ? u->stream->handle2 : u->stream->handle;
  return reinterpret_cast<FILE *>(static_cast<uintptr_t>(h));
}

// The stream handed to the device for the draw, taken back afterwards.
struct DeviceStream {
  DIST *dist;
  KWO_DS_CONTEXT *dev;
  // Setting and clearing are tied to scope, so the device does not keep a pointer to a closed file
  // when the draw raises an error.
  DeviceStream(DIST *d, KWO_DS_CONTEXT *c, FILE *f) : dist(d), dev(c) { dist->SetDeviceParameter(dev, 256, f); }
  ~DeviceStream() { dist->SetDeviceParameter(dev, 256, nullptr); }
};

// Everything that can be refused about the view and the device is checked before the file is
// opened, so a bad call leaves an existing file alone. After that come the header, the stream
// handover and the base draw.
void vrml_draw(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  KWO_HVID id = 0;
  // The name used in the class error: the property when the stored tree is drawn, the caller's
  // variable when a view was passed.
  const char *name = "GRAPHICS_TREE";
  if (argc > 1) {
    KWO_VARIABLE *arg = argv[1];
    // The type and scalar tests come before the value is read as an object id; an array cell holds
    // no single id.
    if (arg->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(arg, MSG_LONGJMP);
    if (arg->flags & VAR_ARRAY) KWO_Message(KWO_M_OBJREF_NOTSCALAR, MSG_LONGJMP, KWO_VarName(arg));
    id = arg->value.hvid;
    name = KWO_VarName(arg);
  } else {
    id = *og::ref(self, "GRAPHICS_TREE");
    // Without an argument the stored tree is drawn, and a missing or destroyed one gets its own
    // message rather than the class error.
    if (!KWO_ogObject(id)) KWO_Message(KWO_M_GR2_NULLGRAPHTREE, MSG_LONGJMP);
  }
  if (!KWO_ogIsA(id, "KWOGRVIEW")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, name, "KWOgrView");
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);

  WorldFile file;
  // The unit is stored in the guard at once, so any later error, even a missing stream just below,
  // still closes the file.
  file.unit = KWO_FileOpenUnitBasic(KWO_LUN_NONE, KWO_ogText(og::str(self, "FILENAME")), KWO_FA_WRITE | KWO_FA_NEW,
                                    KWO_UF_STDIO, MSG_IO_LONGJMP, nullptr);
  file.fp = stream_of(file.unit);
  if (!file.fp) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  FILE *f = file.fp;
  // VRML 2.0 requires this line at the very start of the file, so nothing may be written before
  // it.
  std::fputs("#VRML V2.0 utf8\n", f);
  std::fputs("WorldInfo {\n", f);
  std::fputs("\ttitle \"", f);
  put_vrml_string(f, KWO_ogText(og::str(self, "WORLDTITLE")));
  std::fputs("\"\n", f);
  // The text becomes one string in the info list; an empty WORLDINFO still gives a list with one
  // empty string.
  std::fputs("\tinfo [ \"", f);
  put_vrml_string(f, KWO_ogText(og::str(self, "WORLDINFO")));
  std::fputs("\" ]\n", f);
  std::fputs("}\n", f);
  // Declared after the file guard and so destroyed before it: the device lets go of the stream
  // first, then the unit is closed.
  DeviceStream stream(dist, dev, f);
  // The arguments are passed on unchanged, so the base draw picks the view by itself; the id found
  // above served only for the checks.
  igSrcDestDrawMethod(argc, argv, argk);
}

// It never returns, but its return type lets the function methods use it in a return statement
// while the ERASE procedure simply calls it.
[[noreturn]] KWO_VARIABLE *refuse(const char *method) { igDestRefuse(method, "KWOgrVRML"); }

void vrml_erase(int, KWO_VARIABLE *[], char *) { refuse("Erase"); }
KWO_VARIABLE *vrml_pickdata(int, KWO_VARIABLE *[], char *) { return refuse("PickData"); }
KWO_VARIABLE *vrml_querytiles(int, KWO_VARIABLE *[], char *) { return refuse("QueryRequiredTiles"); }
KWO_VARIABLE *vrml_read(int, KWO_VARIABLE *[], char *) { return refuse("Read"); }
KWO_VARIABLE *vrml_select(int, KWO_VARIABLE *[], char *) { return refuse("Select"); }

// The two numbers are the least and greatest argument counts, the object included. The refused
// methods are listed so that calling them gives the refusal of this class.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(vrml_init), "KWOGRVRML::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(vrml_pickdata), "KWOGRVRML::PICKDATA", 5, 5, OG_KW, nullptr},
    {OG_FN(vrml_querytiles), "KWOGRVRML::QUERYREQUIREDTILES", 3, 3, OG_KW, nullptr},
    {OG_FN(vrml_read), "KWOGRVRML::READ", 1, 1, 0, nullptr},
    {OG_FN(vrml_restore), "KWOGRVRML::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(vrml_select), "KWOGRVRML::SELECT", 3, 3, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(vrml_cleanup), "KWOGRVRML::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(vrml_draw), "KWOGRVRML::DRAW", 1, 2, 0, nullptr},
    {OG_FN(vrml_erase), "KWOGRVRML::ERASE", 1, 1, OG_KW, nullptr},
    {OG_FN(vrml_getproperty), "KWOGRVRML::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(vrml_setproperty), "KWOGRVRML::SETPROPERTY", 1, 1, OG_KW, nullptr},
};

}  // namespace

void og_vrml_init() {
  // The order and number of these lists must match the count of 4 passed below; a new list needs
  // both changed.
  const KWO_OG_PROP *lists[] = {igDestSizeProps(), g_props, igSrcDestProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRVRML", lists, 4);
  og::register_table("KWOGRVRML", g_table);
  // Functions are registered with 1 and procedures with 0. The counts come from the array sizes,
  // so a new entry needs no other change here.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
