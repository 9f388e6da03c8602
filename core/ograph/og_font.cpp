// KWOgrFont: a font name, a substitute, a point size and a stroke
// thickness, made current in a destination's device context with the
// fallback NAME, then SUBSTITUTE, then Helvetica.
#include <algorithm>
#include <cmath>

#include "kwo/ds_text.h"
#include "kwo/og_dest.h"
#include "kwo/og_font.h"
#include "devservices/ds_freetype.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "og_palette_util.h"
#include "og_symbol_util.h"

namespace {

// Keeps a font object's fields and finds a face for it on a device. The FONTFLAGS field ties the
// parts together: its selection bits record which step of the fallback last worked, igFontSelect
// starts from that step next time, and the name and substitute setters wipe them to force a new
// search. The same field carries the mark for the FreeType user the font holds. Methods other than
// INIT reach their object through self_of, which settles a restored font first; igFontSelect and
// igFontCleanup settle it themselves.
KWO_OG_TABLE *g_table = nullptr;

float *fld(KWO_HEAPVAR *s, const char *tag) { return static_cast<float *>(KWO_ogTag(s, tag)); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return og::lng(s, "FONTFLAGS"); }

// A new name or substitute starts the selection again from NAME.
void restart_selection(KWO_HEAPVAR *s) {
  *flags_of(s) = (*flags_of(s) & ~KWO_LONG{IG_FONT_SEL_MASK}) | IG_FONT_CHANGED;
}

// Keeps NAME and its HERSHEY index in step, since igFontSelect passes the stored index along with
// the name. The INIT argument and the NAME keyword both come through here.
void store_name(KWO_HEAPVAR *s, const std::string &name) {
  KWO_ogStoreText(og::str(s, "NAME"), name.c_str());
  *og::lng(s, "HERSHEY") = KWO_FontHersheyIndex(name.c_str());
  restart_selection(s);
}

int set_name(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  store_name(s, og::text_of(v));
  return 1;
}
int set_size(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  const double x = KWO_DoubleScalar(v);
  // Written as a negated test so that NaN is refused along with zero and negative sizes; the old
  // size then stays.
  if (!(x > 0.0)) {
    KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, "SIZE");
    return 0;
  }
  *fld(s, "SIZE") = static_cast<float>(x);
  *flags_of(s) |= IG_FONT_CHANGED;
  return 1;
}
int set_substitute(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  KWO_ogStoreText(og::str(s, "SUBSTITUTE"), og::text_of(v).c_str());
  // Restarts from NAME even if the old substitute was in use, so a name that was missing before
  // gets another try.
  restart_selection(s);
  return 1;
}
int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *fld(s, "THICK") = og_sym::thick_of(v);
  *flags_of(s) |= IG_FONT_CHANGED;
  return 1;
}

KWO_VARIABLE *get_size(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*fld(s, "SIZE")); }
KWO_VARIABLE *get_substitute(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_StrToSTRING(KWO_ogText(og::str(s, "SUBSTITUTE")));
}
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*fld(s, "THICK")); }

const KWO_OG_PROP g_props[] = {
    {"NAME", 7, set_name, og_sym::get_name},
    {"SIZE", 7, set_size, get_size},
    {"SUBSTITUTE", 7, set_substitute, get_substitute},
    {"THICK", 7, set_thick, get_thick},
    {"UVALUE", 7, og_attr::set_uvalue, og_attr::get_uvalue},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};
// The fields that ALL answers; UVALUE has to be asked for by its own keyword.
const char *const g_all_tags[] = {"NAME", "SIZE", "SUBSTITUTE", "THICK", nullptr};

// Overwrites the fields without releasing what they held, the UVALUE reference included, so it is
// meant for a fresh object. It also wipes the FreeType mark and must therefore run before
// freetype_acquire, as both callers do.
void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRFONTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *flags_of(s) = IG_FONT_CHANGED;
  *og::lng(s, "HERSHEY") = 0;
  KWO_ogStoreText(og::str(s, "NAME"), "Helvetica");
  *fld(s, "SIZE") = 12.0f;
  KWO_ogStoreText(og::str(s, "SUBSTITUTE"), "Helvetica");
  *fld(s, "THICK") = 1.0f;
  *og::lng(s, "ID") = 0;
  *og::ref(s, "UVALUE") = 0;
}

// Every live font is one user of the FreeType library, which the session
// reset frees. The font marks the user it holds, so that a clean-up after a
// failed INIT (which counted none) or a second clean-up releases nothing.
constexpr KWO_LONG kFreeTypeUser = 0x10;
void freetype_acquire(KWO_HEAPVAR *s) {
  if (*flags_of(s) & kFreeTypeUser) return;
  KWO_FreeTypeAcquire();
  *flags_of(s) |= kFreeTypeUser;
}
void freetype_release(KWO_HEAPVAR *s) {
  if (!(*flags_of(s) & kFreeTypeUser)) return;
  *flags_of(s) &= ~kFreeTypeUser;
  KWO_ftRelease();
}
void freetype_shutdown(KWO_HEAPVAR *) { KWO_ftShutdown(); }

// The first use of an object restored from a save file: selection starts
// again, the user value survives collection.
KWO_HEAPVAR *settle(KWO_HEAPVAR *s) {
  // The mark has to go before freetype_acquire: with a saved mark still set, that call would
  // return at once and the later clean-up would release a user that was never counted.
  if (s && (s->flags & KWO_HV_RESTORED)) {
    // A saved user mark counts nothing in this session.
    *flags_of(s) &= ~(KWO_LONG{IG_FONT_SEL_MASK} | kFreeTypeUser);
    freetype_acquire(s);
    og_attr::settle(s, {"UVALUE"});
  }
  return s;
}
KWO_HEAPVAR *self_of(KWO_VARIABLE *v) { return settle(KWO_ogSelf(v)); }

// The name and the substitute as given to the SetFont slot.
int try_font(DIST *dist, KWO_DS_CONTEXT *dev, const char *name, int use_freetype) {
  // The Hershey index is worked out per call, as the object stores one for NAME alone. A driver
  // without the slot counts as a font not found.
  return dist->SetFont ? dist->SetFont(dev, name, KWO_FontHersheyIndex(name), use_freetype) : 0;
}

void say_missing(const char *name) { KWO_Message(KWO_M_CNTLDFONT, MSG_INFO, name); }

KWO_VARIABLE *font_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  return KWO_GettmpLong(igFontInit(s, n, plain, &call, MSG_LONGJMP, nullptr));
}

void font_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_sym::set_property(g_table, g_props, self_of(argv[0]), argc, argv, argk);
}

void font_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_sym::get_property(g_table, g_props, g_all_tags, self_of(argv[0]), argc, argv, argk);
}

void font_cleanup(int, KWO_VARIABLE *argv[], char *) { igFontCleanup(self_of(argv[0]), MSG_LONGJMP, nullptr); }

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(font_init), "KWOGRFONT::INIT", 1, 2, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(font_setproperty), "KWOGRFONT::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(font_getproperty), "KWOGRFONT::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(font_cleanup), "KWOGRFONT::CLEANUP", 1, 1, 0, nullptr},
};

}  // namespace

extern "C" int igFontInit(KWO_HEAPVAR *s, int argc, KWO_VARIABLE *argv[], KWO_OG_CALL *call, int action,
                          KWO_MSG_ERRSTATE *errstate) {
  set_defaults(s);
  // Refused input leaves no half-made font: it is cleaned up first.
  auto fail = [&](KWO_MSG_ERRSTATE *st) {
    // The clean-up comes before the raise, which does not return under MSG_LONGJMP. Under
    // MSG_SUPPRESS the error is just copied to errstate.
    igFontCleanup(s, MSG_SUPPRESS, nullptr);
    if (action != MSG_SUPPRESS) KWO_MessageThrowErrstate(action, st);
    if (errstate) *errstate = *st;
    return 0;
  };
  if (argc >= 2 && argv[1]) {
    if (argv[1]->type != TYP_STRING) {
      igFontCleanup(s, MSG_SUPPRESS, nullptr);
      KWO_MessageVE_REQSTR(argv[1], action);
      return 0;
    }
    store_name(s, og::text_arg(argv[1], false));
  }
  if (call) {
    // Keywords are applied after the positional name, so NAME= overrides the argument when both
    // are given.
    KWO_ogApply(call, s, g_props);
    if (call->error) {
      call->error = 0;
      return fail(&call->errstate);
    }
  }
  freetype_acquire(s);
  return 1;
}

extern "C" KWO_HEAPVAR *igFontCreateDefault(int apply_defaults) {
  og::Tmp cname(KWO_StrToSTRING("KWOgrFont"));
  KWO_HEAPVAR *hv = KWO_ObjNewCreateBaseVar(cname.v);
  if (!hv) return nullptr;
  // Without apply_defaults the fields stay as creation left them and no FreeType user is counted.
  if (apply_defaults) {
    set_defaults(hv);
    freetype_acquire(hv);
  }
  return hv;
}

extern "C" int igFontSelect(KWO_HEAPVAR *s, DIST *dist, KWO_DS_CONTEXT *dev, int use_freetype) {
  if (!s || !dist || !dev || !KWO_ogIsA(s->id, "KWOGRFONT")) return 0;
  settle(s);
  KWO_LONG *flags = flags_of(s);
  // 0 means nothing has been selected yet, the full mask that Helvetica was the last resort. A
  // font whose NAME is missing but whose substitute loads ends with IG_FONT_SEL_SUBST, and the
  // next call goes straight to the substitute.
  const KWO_LONG state = *flags & IG_FONT_SEL_MASK;
  // Replaces the selection bits alone; the changed bit and the FreeType mark in the same field
  // survive.
  auto chosen = [&](KWO_LONG bits) {
    *flags = (*flags & ~KWO_LONG{IG_FONT_SEL_MASK}) | bits;
    return 1;
  };
  if (state == IG_FONT_SEL_MASK) return try_font(dist, dev, "Helvetica", use_freetype) ? chosen(IG_FONT_SEL_MASK) : 0;
  const char *name = KWO_ogText(og::str(s, "NAME"));
  if (state != IG_FONT_SEL_SUBST) {
    const int32_t hershey = *og::lng(s, "HERSHEY");
    if (dist->SetFont && dist->SetFont(dev, name, hershey, use_freetype)) return chosen(IG_FONT_SEL_NAME);
    // Missing names are announced while no selection is recorded, so later draws do not repeat the
    // message. If all three fail the state stays 0 and the next call reports again.
    if (state == 0) say_missing(name);
  }
  const char *subst = KWO_ogText(og::str(s, "SUBSTITUTE"));
  if (*subst) {
    if (try_font(dist, dev, subst, use_freetype)) return chosen(IG_FONT_SEL_SUBST);
    if (state == 0) say_missing(subst);
  }
  if (try_font(dist, dev, "Helvetica", use_freetype)) return chosen(IG_FONT_SEL_MASK);
  if (state == 0) say_missing("Helvetica");
  return 0;
}

extern "C" int igFontCleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!s) return 0;
  settle(s);
  // Device-side resources go first. If that fails, the font keeps its fields and its FreeType
  // user, and 0 is returned.
  if (!KWO_igSrcDestDestroyAll(s->id, action, errstate)) return 0;
  og_attr::drop(og::ref(s, "UVALUE"));
  KWO_ogStoreText(og::str(s, "NAME"), "");
  KWO_ogStoreText(og::str(s, "SUBSTITUTE"), "");
  freetype_release(s);
  return 1;
}

extern "C" void igFontRegisterReset(void) {
  if (KWO_STRUCTDEF *def = KWO_StructDefGrFont()) KWO_ObjSetSessionResetFunc(def, freetype_shutdown);
}

void og_font_init() { g_table = og_sym::register_class("KWOGRFONT", g_props, g_functions, g_procedures); }
