// KWOgrClipboard: a buffer-like destination whose DRAW hands the picture to
// the clipboard or a file, as a bitmap (BMP or bitmap EPS) or as vector
// output (EPS through the capture of the draw). Reading back, erasing,
// picking and selecting are refused.
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/ds_vector.h"
#include "kwo/files.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "og_buffer.h"
#include "og_clipboard.h"
#include "og_util.h"
#include "runtime/longjump.h"

namespace {

// Sends a drawn picture to the clipboard or a file. clipboard_draw parses DRAW's keywords,
// restores the device and takes one of two routes: draw_bitmap draws first and reads the pixels
// back afterwards, while draw_vector opens a capture, draws into it and closes it. Host requests
// for a window's picture share the same read-back, drawing into a given or temporary buffer where
// a DIB is wanted. The two tables here are null until og_clipboard_init has run, so that call must
// come before the methods are used.
KWO_OG_TABLE *g_table = nullptr;
// DRAW parses against its own table, so a setting such as VECTOR holds for one call and does not
// become a property of the object.
KWO_OG_TABLE *g_draw_table = nullptr;

const KWO_OG_PROP g_draw_props[] = {{"FILENAME", KWO_OG_INIT, nullptr, nullptr},
                                    {"POSTSCRIPT", KWO_OG_INIT, nullptr, nullptr},
                                    {"VECTOR", KWO_OG_INIT, nullptr, nullptr},
                                    {"VECT_SHADING", KWO_OG_INIT, nullptr, nullptr},
                                    {"VECT_SORTING", KWO_OG_INIT, nullptr, nullptr},
                                    {"VECT_TEXT_RENDER_METHOD", KWO_OG_INIT, nullptr, nullptr},
                                    {"CMYK", KWO_OG_INIT, nullptr, nullptr},
                                    {"ISOLATIN1", KWO_OG_INIT, nullptr, nullptr},
                                    {nullptr, 0, nullptr, nullptr}};

// An absent keyword and one given an undefined variable both yield dflt, so VECT_SHADING passed as
// an undefined variable still counts as 1.
KWO_LONG64 kw_long(KWO_OG_CALL *call, const char *kw, KWO_LONG64 dflt) {
  KWO_VARIABLE *v = KWO_ogKw(call, kw);
  return v && v->type != TYP_UNDEFINED ? og::long64_of(v) : dflt;
}

// FILENAME: a non-empty string names the file (path expanded); any other
// value that is a non-zero number the default name; otherwise the clipboard.
std::string file_of(KWO_OG_CALL *call, const char *fallback) {
  // An empty result means the clipboard, and both draw routes turn it into a null file name. With
  // POSTSCRIPT set, FILENAME=1 gives kwo.eps, while FILENAME=0 or an empty string gives the
  // clipboard.
  KWO_VARIABLE *v = KWO_ogKw(call, "FILENAME");
  if (!v || v->type == TYP_UNDEFINED) return std::string();
  if (v->type == TYP_STRING && !(v->flags & VAR_ARRAY)) {
    const char *s = KWO_VarGetString(v);
    if (!s || !*s) return std::string();
    // A longer name would be cut and another file written.
    if (std::strlen(s) > KWO_PATH_MAX) KWO_Message(KWO_M_FILE_PATH_TOOLONG, MSG_LONGJMP, KWO_PATH_MAX);
    char path[KWO_PATH_MAX + 1];
    std::snprintf(path, sizeof path, "%s", s);
    KWO_FilePathExpand(path, MSG_LONGJMP);
    return path;
  }
  return og::long64_of(v) != 0 ? std::string(fallback) : std::string();
}

// The vector flags and the capture bit hold only for this draw.
struct Capture {
  KWO_DS_CONTEXT *dev;
  // Runs on the normal exit, after a refused open and when the draw throws. Of the option bits
  // just the PostScript one is cleared; shading, text, CMYK, ISOLATIN1 and sorting stay in the
  // context until the next vector draw sets them from its own keywords.
  ~Capture() {
    dev->flags &= ~static_cast<uint32_t>(KWO_DS_FEEDBACK);
    dev->vectorOptions &= ~static_cast<uint32_t>(KWO_VEC_POSTSCRIPT);
  }
};

void draw_vector(KWO_HEAPVAR *self, KWO_OG_CALL *call, const std::string &file, int argc, KWO_VARIABLE *argv[]) {
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  const bool ps = kw_long(call, "POSTSCRIPT", 0) != 0;
  // Starts from the present options, so bits that have no keyword here keep their value.
  uint32_t o = dev->vectorOptions;
  auto set = [&](uint32_t bit, bool on) { o = on ? (o | bit) : (o & ~bit); };
  set(KWO_VEC_POSTSCRIPT, ps);
  set(KWO_VEC_SHADING, kw_long(call, "VECT_SHADING", 1) != 0);
  set(KWO_VEC_TEXT_GEOMETRY, kw_long(call, "VECT_TEXT_RENDER_METHOD", 0) != 0);
  set(KWO_VEC_CMYK, kw_long(call, "CMYK", 0) != 0);
  set(KWO_VEC_ISOLATIN1, kw_long(call, "ISOLATIN1", 0) != 0);
  // The two sorting bits exclude each other and are cleared together first. VECT_SORTING=2 then
  // sets SORT2 alone, 0 sets neither, and the default 1 or another non-zero value such as 3 sets
  // SORT.
  o &= ~static_cast<uint32_t>(KWO_VEC_SORT | KWO_VEC_SORT2);
  const KWO_LONG64 sorting = kw_long(call, "VECT_SORTING", 1);
  if (sorting == 2) o |= KWO_VEC_SORT2;
  else if (sorting != 0) o |= KWO_VEC_SORT;
  // The keywords have been read into o by now, so an error while reading one leaves the context as
  // it was.
  dev->vectorOptions = o;
  dev->flags |= KWO_DS_FEEDBACK;
  Capture capture{dev};
  const float *cd = static_cast<const float *>(KWO_ogTag(self, "CLIENTDIMENSIONS"));
  const int32_t rect[4] = {0, 0, static_cast<int32_t>(cd[0]), static_cast<int32_t>(cd[1])};
  if (!dist->OpenVectorFile(dev, file.empty() ? nullptr : file.c_str(), rect, 0, MSG_IO_LONGJMP, nullptr)) return;
  try {
    igSrcDestBaseDraw(argc, argv);
  } catch (...) {
    // A second failure while closing is swallowed, so the error that reaches the caller is the
    // first one, from the draw.
    try {
      dist->CloseVectorFile(dev, MSG_RET, nullptr);
    } catch (...) {
    }
    throw;
  }
  dist->CloseVectorFile(dev, MSG_IO_LONGJMP, nullptr);
}

// The destination's picture as a bitmap: onto the clipboard (no file), into
// a BMP file, or as a bitmap EPS.
void picture_out(KWO_HEAPVAR *self, const char *file, bool eps, bool cmyk) {
  // The colour model decides the pixel layout. With 1 there is one index a pixel and the colour
  // table is read too; otherwise there are four bytes a pixel, no table is asked for and palette
  // stays null.
  const bool indexed = *og::lng(self, "COLORMODEL") == 1;
  igReadBack rb;
  igReadBackPicture(self, indexed, indexed, &rb);
  const UCHAR *palette = rb.lut ? KWO_ClipboardMakePalette(rb.lut, rb.lutCount) : nullptr;
  const double *res = static_cast<const double *>(KWO_ogTag(self, "RESOLUTION"));
  KWO_ClipboardWriteImage(static_cast<const UCHAR *>(rb.pixels), rb.width, rb.height, indexed, palette, 256, res, file,
                          eps, cmyk);
}

void draw_bitmap(KWO_HEAPVAR *self, KWO_OG_CALL *call, const std::string &file, int argc, KWO_VARIABLE *argv[]) {
  // The draw has to come first, because picture_out reads the pixels it leaves in the destination.
  igSrcDestBaseDraw(argc, argv);
  picture_out(self, file.empty() ? nullptr : file.c_str(), kw_long(call, "POSTSCRIPT", 0) != 0,
              kw_long(call, "CMYK", 0) != 0);
}

// The picture a window shows: a live view, scene or view group in its
// GRAPHICS_TREE (0 otherwise).
KWO_HVID shown_tree(KWO_HEAPVAR *window) {
  const KWO_HVID tree = *og::ref(window, "GRAPHICS_TREE");
  if (!tree || !KWO_ogObject(tree)) return 0;
  for (const char *cls : {"KWOGRVIEW", "KWOGRSCENE", "KWOGRVIEWGROUP"})
    if (KWO_ogIsA(tree, cls)) return tree;
  return 0;
}

// A buffer drawing a window's tree for a host: made for the call unless the
// host gives one, its GRAPHICS_TREE lent (no reference taken) and given
// back before a buffer of ours is destroyed, so the tree survives.
struct HostBuffer {
  KWO_HVID id = 0;
  bool ours = false;
  bool lent = false;
  ~HostBuffer() {
    KWO_HEAPVAR *b = id ? KWO_ogObject(id) : nullptr;
    if (b && lent) *og::ref(b, "GRAPHICS_TREE") = 0;
    if (b && ours) {
      // An exception leaving a destructor would end the program, so a failed destroy is dropped
      // here.
      try {
        og::destroy(id);
      } catch (...) {
      }
    }
  }
};

KWO_HVID make_buffer(KWO_HEAPVAR *window, int32_t w, int32_t h) {
  og::Tmp name(KWO_StrToSTRING("KWOgrBuffer"));
  KWO_VARIABLE *cm = KWO_GettmpLong(*og::lng(window, "COLORMODEL"));
  og::Tmp gcm(cm);
  KWO_VARIABLE *dims = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_ZERO, &dims));
  og::Tmp gd(dims);
  d[0] = w;
  d[1] = h;
  // An indexed window lends its palette, so the indices mean its colours.
  const KWO_HVID pal = *og::ref(window, "PALETTE");
  KWO_VARIABLE pv{};
  pv.type = TYP_OBJREF;
  pv.value.hvid = KWO_ogLive(pal, nullptr);
  // Keyword processing takes the names in alphabetical order.
  KWO_VARIABLE *args[4] = {name.v, cm, dims, &pv};
  std::vector<std::string> names = {"", "COLOR_MODEL", "DIMENSIONS"};
  // The argument count is taken from names. Without a live palette the call passes three arguments
  // and args[3] stays out of it; with one it passes four.
  if (pv.value.hvid) names.push_back("PALETTE");
  const std::string argk = og::argk_of(names);
  og::Tmp made(KWO_ObjNew(static_cast<int>(names.size()), args, const_cast<char *>(argk.data())));
  KWO_HVID id = made.v->value.hvid;
  // The count is raised while made still holds its own reference, which it gives up when this
  // function returns.
  KWO_HeapIncrRefCount(&id, 1);  // held until HostBuffer destroys it
  return id;
}

// Draws the window's tree into a buffer, reads the picture back and packs it as a DIB. A window
// that shows no usable tree gives null without an error. A buffer from the host is drawn at its
// own size; rect matters just for a buffer made here.
UCHAR *image_object(KWO_HEAPVAR *window, KWO_HEAPVAR *given, const int32_t rect[4], int64_t *dib_len) {
  if (!KWO_ogIsA(window->id, "KWOGRWINDOW")) return nullptr;
  const KWO_HVID tree = shown_tree(window);
  if (!tree) return nullptr;
  HostBuffer buf;
  if (given) {
    buf.id = given->id;
  } else {
    // Elements 2 and 3 of rect are the width and height, and a size below one becomes one: {0, 0,
    // 0, 480} makes a buffer of 1 by 480.
    buf.id = make_buffer(window, rect[2] > 0 ? rect[2] : 1, rect[3] > 0 ? rect[3] : 1);
    buf.ours = true;
  }
  KWO_HEAPVAR *b = KWO_ogObject(buf.id);
  if (!b) return nullptr;
  *og::ref(b, "GRAPHICS_TREE") = tree;
  // Set right after the tree is stored, so an error in the draw or the read-back still takes the
  // borrowed handle out again.
  buf.lent = true;
  KWO_VARIABLE self{};
  self.type = TYP_OBJREF;
  self.value.hvid = buf.id;
  KWO_VARIABLE *argv[1] = {&self};
  igSrcDestBaseDraw(1, argv);
  const bool indexed = *og::lng(b, "COLORMODEL") == 1;
  igReadBack rb;
  // The colour table is requested for RGBA pixels as well, because the palette below is built from
  // it in both cases. A missing table is therefore an error here, unlike in picture_out.
  igReadBackPicture(b, indexed, true, &rb);
  if (!rb.lut) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  const UCHAR *palette = KWO_ClipboardMakePalette(rb.lut, rb.lutCount);
  return KWO_ClipboardMakeDib(static_cast<const UCHAR *>(rb.pixels), rb.width, rb.height, indexed, palette, 256,
                              static_cast<const double *>(KWO_ogTag(b, "RESOLUTION")), dib_len, MSG_LONGJMP);
}

// An error inside a host's request ends it (its message went out when it
// was raised); it never unwinds into the host.
template <typename F> auto for_host(F f) -> decltype(f()) {
  try {
    return f();
  } catch (const kwo::LongJump &) {
    // The value-initialised result stands for failure: 0 from igWindowCopyToClipboard, null from
    // KWO_igSrcDestImageObject.
    return decltype(f()){};
  }
}

void clipboard_draw(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_draw_table, argc, argv, argk, KWO_OG_INIT, plain);
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  const bool ps = kw_long(&call, "POSTSCRIPT", 0) != 0, vector = kw_long(&call, "VECTOR", 0) != 0;
  // CMYK is accepted together with POSTSCRIPT alone. The check sits ahead of the draw, so a
  // refused call leaves no output behind.
  if (kw_long(&call, "CMYK", 0) != 0 && !ps) KWO_Message(KWO_M_GRAPHICS_NOOP, MSG_LONGJMP, "CMYK", "Non-PostScript");
  const std::string file = file_of(&call, ps ? "kwo.eps" : vector ? "kwo.emf" : "kwo.bmp");
  // The base draw gets a rebuilt argument list of self and the optional view, since argv may still
  // hold keyword values that it does not take.
  KWO_VARIABLE *args[2] = {argv[0], n > 1 ? plain[1] : nullptr};
  if (vector) draw_vector(self, &call, file, n > 1 ? 2 : 1, args);
  else draw_bitmap(self, &call, file, n > 1 ? 2 : 1, args);
}

KWO_VARIABLE *clipboard_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  return igBufferInitMethod(g_table, argc, argv, argk);
}
void clipboard_cleanup(int, KWO_VARIABLE *argv[], char *) { igBufferTeardown(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr); }
void clipboard_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) { igBufferGetProperty(g_table, argc, argv, argk); }
void clipboard_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) { igBufferSetProperty(g_table, argc, argv, argk); }
KWO_VARIABLE *clipboard_restore(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpLong(igBufferRealize(KWO_ogSelf(argv[0]), 0, 0, MSG_RET, nullptr));
}

[[noreturn]] void refuse(const char *what) { igDestRefuse(what, "KWOgrClipboard"); }
void clipboard_erase(int, KWO_VARIABLE *[], char *) { refuse("Erase"); }
KWO_VARIABLE *clipboard_pickdata(int, KWO_VARIABLE *[], char *) { refuse("PickData"); }
KWO_VARIABLE *clipboard_read(int, KWO_VARIABLE *[], char *) { refuse("Read"); }
KWO_VARIABLE *clipboard_select(int, KWO_VARIABLE *[], char *) { refuse("Select"); }

// The two numbers are the least and the most arguments, self included. The refused methods have
// rows too, so that a call to one reaches this class's refusal.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(clipboard_init), "KWOGRCLIPBOARD::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(clipboard_pickdata), "KWOGRCLIPBOARD::PICKDATA", 5, 5, OG_KW, nullptr},
    {OG_FN(clipboard_read), "KWOGRCLIPBOARD::READ", 1, 1, 0, nullptr},
    {OG_FN(clipboard_restore), "KWOGRCLIPBOARD::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(clipboard_select), "KWOGRCLIPBOARD::SELECT", 3, 3, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(clipboard_cleanup), "KWOGRCLIPBOARD::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(clipboard_draw), "KWOGRCLIPBOARD::DRAW", 1, 2, OG_KW, nullptr},
    {OG_FN(clipboard_erase), "KWOGRCLIPBOARD::ERASE", 1, 1, OG_KW, nullptr},
    {OG_FN(clipboard_getproperty), "KWOGRCLIPBOARD::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(clipboard_setproperty), "KWOGRCLIPBOARD::SETPROPERTY", 1, 1, OG_KW, nullptr},
};

}  // namespace

void igSrcDestBaseDraw(int argc, KWO_VARIABLE *argv[]) {
  // The lookup runs once, on the first call, and its result is kept even when it is null. The base
  // class therefore has to be registered before the first draw.
  static KWO_SYSFUN_DEF2 *base = KWO_SysRtnLookupStr(0, "KWOGRSRCDEST::DRAW");
  if (!base) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "KWOGRSRCDEST::DRAW is not registered");
  reinterpret_cast<KWO_SYSRTN_PRO>(base->funct_addr)(argc, argv, nullptr);
}

// The marks allocated and lutFree tell whether the memory was handed over. A buffer without its
// mark belongs to someone else and is left alone.
igReadBack::~igReadBack() {
  if (pixels && allocated) KWO_MemFreeErrstate(pixels, label);
  if (lut && lutFree) KWO_MemFree(lut);
}

// The caller passes es zeroed, because es->code is used below to tell whether a failing call has
// already left its reason.
int igReadBackTry(KWO_HEAPVAR *self, bool indexed, bool with_lut, igReadBack *out, KWO_MSG_ERRSTATE *es) {
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, MSG_SUPPRESS, es);
    return 0;
  }
  if (igSrcDestSetCurrent(self, 1, MSG_SUPPRESS, es) != 1) {
    if (!es->code) KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, MSG_SUPPRESS, es);
    return 0;
  }
  const float *cd = static_cast<const float *>(KWO_ogTag(self, "CLIENTDIMENSIONS"));
  out->width = static_cast<int32_t>(cd[0]);
  out->height = static_cast<int32_t>(cd[1]);
  try {
    const float vp[4] = {0, 0, static_cast<float>(out->width), static_cast<float>(out->height)};
    dist->SetViewport(dev, vp);
    const int32_t channels = indexed ? 1 : 4;
    KWO_DS_READ_REQUEST rq{out->width, out->height, channels, indexed ? 1 : 0, out->width * channels};
    out->pixels = dist->ReadImage(dev, &rq, &out->allocated, MSG_SUPPRESS, es);
    // A table that cannot be fetched does not by itself make this return 0, since the pixels
    // decide. A caller that needs the table has to test out->lut, as image_object does.
    if (out->pixels && with_lut)
      KWO_DSGetCurrentLUT(dev, KWO_DS_LUT_PLANAR, &out->lut, &out->lutCount, &out->lutFree, MSG_SUPPRESS, es);
  } catch (...) {
    try {
      igSrcDestSetCurrent(self, 0, MSG_RET, nullptr);
    } catch (...) {
    }
    throw;
  }
  // The release reports into a state of its own, so it cannot overwrite the reason left by a
  // failed read.
  KWO_MSG_ERRSTATE released{};
  const int ok = igSrcDestSetCurrent(self, 0, MSG_SUPPRESS, &released);
  if (!out->pixels) {
    if (!es->code) KWO_MessageSyscode2(KWO_M_TV_CNTREAD, 0, 0, MSG_SUPPRESS, es, "");
    return 0;
  }
  // Failure to release counts when it carries a code. The pixels already read stay in out and are
  // freed with the record.
  if (!ok && released.code) {
    *es = released;
    return 0;
  }
  return 1;
}

void igReadBackPicture(KWO_HEAPVAR *self, bool indexed, bool with_lut, igReadBack *out) {
  KWO_MSG_ERRSTATE es{};
  if (!igReadBackTry(self, indexed, with_lut, out, &es)) KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
}

int igWindowCopyToClipboard(KWO_HEAPVAR *window) {
  if (!window || !KWO_ogIsA(window->id, "KWOGRWINDOW")) return 0;
  return for_host([&] {
    // Nothing is redrawn: what goes to the clipboard is the picture the window holds at this
    // moment.
    picture_out(window, nullptr, false, false);
    return 1;
  });
}

UCHAR *KWO_igSrcDestImageObject(KWO_HEAPVAR *window, KWO_HEAPVAR *buffer, const int32_t rect[4], int64_t *dib_len) {
  // Cleared ahead of the checks, so the early return leaves a length of 0 beside the null.
  if (dib_len) *dib_len = 0;
  if (!window || !rect) return nullptr;
  return for_host([&] { return image_object(window, buffer, rect, dib_len); });
}

void igDestRefuse(const char *what, const char *cls) {
  KWO_Message(KWO_M_GR2_PRT_INSTERR, MSG_LONGJMP, what, cls);
  // The message is raised as a long jump, so this line is not meant to be reached. It keeps the
  // noreturn promise towards the compiler.
  throw std::logic_error("unreachable");
}

void og_clipboard_init() {
  const KWO_OG_PROP *lists[] = {igDestSizeProps(), igBufferProps(), igSrcDestProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRCLIPBOARD", lists, 4);
  og::register_table("KWOGRCLIPBOARD", g_table);
  const KWO_OG_PROP *draw[] = {g_draw_props};
  g_draw_table = KWO_ogTableMake("KWOGRCLIPBOARD", draw, 1);
  // The second argument is 1 for functions and 0 for procedures. The counts come from the arrays,
  // so a new row needs no change here.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
