// KWOgrShader: a vertex and a fragment program (text or file) built through
// the destination's device once per destination and kept in its graphics
// cache, named uniform values (numbers, or images used as textures), and a
// FILTER method that image drawing calls where the programs cannot run.
#include <cerrno>
#include <cstdio>
#include <string>

#include "kwo/ds_image.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "og_util.h"

// Keeps one shader object: keyword setters write its instance fields, and ACTIVATE turns those
// fields into a running program. A changed program text or output type just raises kRebuild; the
// next ACTIVATE drops the cached programs, reads the texts again and builds. Otherwise ACTIVATE
// looks the program up in the destination's cache and then hands the device the uniforms.
// DEACTIVATE looks up the same cache entry and builds nothing. Methods that touch the stored
// fields, INIT aside, go through settle first, so an object read from a save file is put in order
// before use.
extern "C" KWO_DS_TEXTURE *KWO_GrCreateTexFromImageObj(KWO_HEAPVAR *image, KWO_HEAPVAR *dest, DIST *dist,
                                                      KWO_DS_CONTEXT *dev, int32_t tiling, int action,
                                                      KWO_MSG_ERRSTATE *errstate);

namespace {

// The low two bits are the user's CACHE_RESULT and FORCE_FILTER keywords. kRebuild asks the next
// ACTIVATE to build anew and is cleared there; kChanged is raised whenever the serial number goes
// up after INIT.
constexpr KWO_LONG kForceFilter = 0x1, kCacheResult = 0x2, kRebuild = 0x1000, kChanged = 0x2000;
const char *const kReservedUniform = "_KWO_ImageTexture";

KWO_OG_TABLE *g_table = nullptr;

KWO_LONG *flags_of(KWO_HEAPVAR *s) { return og::lng(s, "FLAGS"); }
KWO_ULONG *serial_of(KWO_HEAPVAR *s) { return static_cast<KWO_ULONG *>(KWO_ogTag(s, "_SERIALNUM")); }
// Copies by the stored length, so the text need not end in a zero byte; a null pointer or a length
// of zero gives an empty string.
std::string text(KWO_HEAPVAR *s, const char *tag) {
  const KWO_STRING *t = og::str(s, tag);
  return t->slen > 0 && t->s ? std::string(t->s, static_cast<size_t>(t->slen)) : std::string();
}

// A shader read from a save file: its uniform list is exempt again.
void settle(KWO_HEAPVAR *s) {
  // The mark is taken off at the end, so the work is done once per restored object and later calls
  // return here.
  if (!(s->flags & KWO_HV_RESTORED)) return;
  // The list head can be zero or name a heap variable that is gone; both leave hv null and skip
  // the flag.
  if (KWO_HEAPVAR *hv = *og::ref(s, "HVIDUNIFORMLIST") ? KWO_HeapVarHashFind(*og::ref(s, "HVIDUNIFORMLIST")) : nullptr)
    hv->flags |= KWO_HV_EXEMPT;
  igVariableListExempt(*og::ref(s, "HVIDUNIFORMLIST"));
  s->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
}

int set_flag_kw(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_LONG bit) {
  if (og::long64_of(v))
    *flags_of(s) |= bit;
  else
    *flags_of(s) &= ~bit;
  return 1;
}
int set_cache(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_flag_kw(s, v, kCacheResult); }
int set_force(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_flag_kw(s, v, kForceFilter); }
int set_output(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // Accepted values are 1 to 3. With 0 or 4 the message is printed, the field and kRebuild stay
  // untouched, and 1 is returned just as for a good value.
  const KWO_LONG64 t = og::long64_of(v);
  if (t < 1 || t > 3) {
    KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "OUTPUT_DATA_TYPE");  // printed; the value stays
    return 1;
  }
  *og::lng(s, "OUTPUT_DATA_TYPE") = static_cast<KWO_LONG>(t);
  *flags_of(s) |= kRebuild;
  return 1;
}
// One setter serves all four program keywords, with the tag as template argument. The rebuild bit
// is raised even if the new text equals the old one, as no comparison is made.
template <const char *Tag>
int set_program(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  KWO_ogStoreText(og::str(s, Tag), og::text_arg(v, true).c_str());
  *flags_of(s) |= kRebuild;
  return 1;
}
KWO_VARIABLE *get_cache(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*flags_of(s) & kCacheResult) ? 1 : 0);
}
KWO_VARIABLE *get_force(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*flags_of(s) & kForceFilter) ? 1 : 0);
}
KWO_VARIABLE *get_output(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "OUTPUT_DATA_TYPE"));
}
template <const char *Tag>
KWO_VARIABLE *get_program(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_StrToSTRING(text(s, Tag).c_str());
}

// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char kFragString[] = "FRAGMENT_PROGRAM_STRING", kFragFile[] = "FRAGMENT_PROGRAM_FILENAME";
constexpr char kVertString[] = "VERTEX_PROGRAM_STRING", kVertFile[] = "VERTEX_PROGRAM_FILENAME";
constexpr int kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;

// FORCE_FILTER lacks KWO_OG_SET, so it is given at INIT and can only be read later. ALL has no
// getter here; shader_getproperty answers it from g_all_tags. The null row ends the table.
const KWO_OG_PROP g_props[] = {
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {"CACHE_RESULT", kIO, set_cache, get_cache},
    {"FORCE_FILTER", KWO_OG_INIT | KWO_OG_GET, set_force, get_force},
    {"FRAGMENT_PROGRAM_FILENAME", kIO, set_program<kFragFile>, get_program<kFragFile>},
    {"FRAGMENT_PROGRAM_STRING", kIO, set_program<kFragString>, get_program<kFragString>},
    {"OUTPUT_DATA_TYPE", kIO, set_output, get_output},
    {"VERTEX_PROGRAM_FILENAME", kIO, set_program<kVertFile>, get_program<kVertFile>},
    {"VERTEX_PROGRAM_STRING", kIO, set_program<kVertString>, get_program<kVertString>},
    {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"CACHE_RESULT",     "FORCE_FILTER",         "FRAGMENT_PROGRAM_FILENAME",
                                  "FRAGMENT_PROGRAM_STRING", "OUTPUT_DATA_TYPE", "VERTEX_PROGRAM_FILENAME",
                                  "VERTEX_PROGRAM_STRING",   nullptr};

// The program text: the whole file when one is named, else the string.
bool program_text(KWO_HEAPVAR *s, const char *file_tag, const char *string_tag, std::string *out) {
  // A named file wins even when a string is also set. It is read at each build, so an edit on disk
  // shows up when a program is next built, not on a draw that finds a cached one.
  const std::string file = text(s, file_tag);
  if (file.empty()) {
    *out = text(s, string_tag);
    return !out->empty();
  }
  FILE *f = std::fopen(file.c_str(), "rb");
  if (!f) {
    KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, file.c_str(), KWO_MSG_SYSCODE_ERRNO, errno, MSG_RET);
    return false;
  }
  out->clear();
  char buf[4096];
  // A 10000 byte file arrives as reads of 4096, 4096 and 1808 bytes; the next read gives 0 and
  // ends the loop.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out->append(buf, n);
  std::fclose(f);
  return !out->empty();
}

// All three stay null when the argument is no destination. A destination without a device has hv
// set and the other two null, so hv alone does not mean that drawing is possible.
struct Dest {
  KWO_HEAPVAR *hv = nullptr;
  DIST *dist = nullptr;
  KWO_DS_CONTEXT *dev = nullptr;
};
Dest dest_of(KWO_VARIABLE *v) {
  Dest d;
  if (!v || v->type != TYP_OBJREF || !KWO_ogIsA(v->value.hvid, "KWOGRSRCDEST")) return d;
  d.hv = KWO_ogObject(v->value.hvid);
  d.dist = igSrcDestDist(d.hv);
  d.dev = igSrcDestDev(d.hv);
  return d;
}

// The uniform nodes, newest first: name and value heap id.
struct Uniform {
  std::string name;
  KWO_HVID value;
};
std::vector<Uniform> uniforms(KWO_HVID head) {
  std::vector<Uniform> out;
  // The step limit ends the walk on a list that loops back on itself.
  for (int guard = 0; head && guard < 1000000; ++guard) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(head);
    // A node that is gone, is no structure or has another definition ends the walk before its data
    // is read through the tag offsets below.
    if (!hv || !(hv->value.flags & VAR_STRUCT) || hv->value.value.s.sdef != KWO_StructDefShaderVariable()) break;
    KWO_STRUCTDEF *def = hv->value.value.s.sdef;
    char *base = reinterpret_cast<char *>(hv->value.value.s.arr->data);
    const auto *name = reinterpret_cast<KWO_STRING *>(base + KWO_StructTagInfoByName(def, "NAME", MSG_LONGJMP, nullptr));
    const KWO_HVID value = *reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "VALUE", MSG_LONGJMP, nullptr));
    out.push_back({name->slen > 0 ? std::string(name->s, static_cast<size_t>(name->slen)) : std::string(), value});
    head = *reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "HVIDNEXT", MSG_LONGJMP, nullptr));
  }
  return out;
}

KWO_VARIABLE *shader_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  *og::i16(s, "KWOGRSHADERVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *serial_of(s) = 1;
  *og::lng(s, "OUTPUT_DATA_TYPE") = 3;
  *flags_of(s) = 0;
  // The defaults above must be in place before this call, since the setters write over them:
  // applied earlier, a given OUTPUT_DATA_TYPE of 1 would be reset to 3 and the rebuild bit lost.
  KWO_ogApply(&call, s, g_props);
  KWO_ogRaise(&call, MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

void shader_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  settle(s);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  KWO_ogApply(&call, s, g_props);
  KWO_ogRaise(&call, MSG_LONGJMP);
}

void shader_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  settle(s);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_ogAnswer(&call, s, g_props);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, s, g_all_tags), all);
}

void shader_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  settle(s);
  KWO_MSG_ERRSTATE st{};
  KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
  for (const char *t : {kFragString, kFragFile, kVertString, kVertFile}) KWO_ogStoreText(og::str(s, t), "");
  // The field is zeroed right after the list is freed, so no id of a freed node stays behind in
  // the object.
  igVariableListFree(*og::ref(s, "HVIDUNIFORMLIST"));
  *og::ref(s, "HVIDUNIFORMLIST") = 0;
}

KWO_VARIABLE *shader_activate(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  settle(s);
  // Position and count belong together: with three arguments both stay 0, which means the shader
  // is not part of a chain.
  const int32_t pos = argc >= 4 ? static_cast<int32_t>(og::long64_of(argv[2])) : 0;
  const int32_t count = argc >= 4 ? static_cast<int32_t>(og::long64_of(argv[3])) : 0;
  Dest d = dest_of(argv[1]);
  KWO_LONG *flags = flags_of(s);
  void *program = nullptr;
  KWO_MSG_ERRSTATE st{};
  // A rebuild skips the cache lookup, so program stays null and the build below runs. The bit is
  // cleared before the build; if that fails nothing is cached, and the next ACTIVATE misses in the
  // cache and tries again.
  if (*flags & kRebuild) {
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    *flags = (*flags & ~kRebuild) | kChanged;
    ++*serial_of(s);
  } else if (d.hv) {
    igCacheEntry *pred = nullptr;
    if (igCacheEntry *e = KWO_igSrcDestCacheSeek(d.hv, s->id, nullptr, &pred)) program = e->data;
  }
  if (!program) {
    // These strings must live until CreateShader returns, as the program description holds bare
    // pointers into them.
    std::string vertex, fragment;
    const bool have_v = program_text(s, kVertFile, kVertString, &vertex);
    const bool have_f = program_text(s, kFragFile, kFragString, &fragment);
    // Both texts are required: a fragment program without a vertex program gives 0. This is the
    // one place that returns 0, so a 1 says that there are programs, not that one is running.
    if (!have_v || !have_f) return KWO_GettmpLong(0);
    if (!d.dist || !d.dev) return KWO_GettmpLong(1);
    KWO_DS_SHADER_PROGRAM p{};
    p.vertex_program = vertex.c_str();
    p.fragment_program = fragment.c_str();
    p.output_type = *og::lng(s, "OUTPUT_DATA_TYPE");
    p.cache_result = (*flags & kCacheResult) ? 1 : 0;
    p.force_filter = (*flags & kForceFilter) ? 1 : 0;
    program = d.dist->CreateShader(d.dev, &p, 0, &st);
    if (program) {
      auto destroy = reinterpret_cast<igCacheDeviceFree>(d.dist->DestroyShader);
      // From a successful insert on, the cache owns the program and has the function to destroy
      // it. After a failed insert nobody else holds it, so it is destroyed here.
      if (!KWO_igSrcDestCacheInsert(d.hv, s->id, program, destroy, nullptr, MSG_SUPPRESS, &st)) {
        d.dist->DestroyShader(d.dev, program, MSG_SUPPRESS, nullptr);
        program = nullptr;
        KWO_MessageThrowErrstate(MSG_RET, &st);
      }
    }
    // A log can come with a program that was built as well as with a failure. Text in it is
    // printed, with the position when the shader is in a chain, and the block is freed here in
    // both cases.
    if (p.log) {
      if (*p.log) {
        if (count > 0)
          KWO_Message(KWO_M_GR2_CHAINCOMPILEFAILURE, MSG_RET, pos, p.log);
        else
          KWO_Message(KWO_M_GR2_SHADERCOMPILEFAILURE, MSG_RET, p.log);
      }
      KWO_MemFree(p.log);
    }
    if (!program) return KWO_GettmpLong(1);
  }
  KWO_DS_SHADER_ACTIVATE act{*og::ref(s, "HVIDUNIFORMLIST"), pos, count};
  const bool active = d.dist->ActivateShader && d.dist->ActivateShader(d.dev, program, &act, &st);
  // The loop also runs when the shader could not be activated, because changed images still have
  // to raise the serial number. In that case no texture is made and the dirty mark is cleared
  // directly.
  for (const Uniform &u : uniforms(*og::ref(s, "HVIDUNIFORMLIST"))) {
    KWO_HEAPVAR *vh = u.value ? KWO_HeapVarHashFind(u.value) : nullptr;
    if (!vh) break;
    KWO_VARIABLE *name = KWO_StrToSTRING(u.name.c_str());
    // Releases the temporary name at the end of each pass, so it outlives the device calls that
    // take its address.
    og::Tmp held(name);
    if (vh->value.type == TYP_OBJREF && !(vh->value.flags & VAR_ARRAY) && KWO_ogIsA(vh->value.value.hvid, "KWOGRIMAGE")) {
      KWO_HEAPVAR *img = KWO_ogObject(vh->value.value.hvid);
      if (igGraphicGetDirty(img)) {
        ++*serial_of(s);
        *flags |= kChanged;
      }
      if (active) {
        KWO_DS_TEXTURE *tex = KWO_GrCreateTexFromImageObj(img, d.hv, d.dist, d.dev, 0, MSG_RET, nullptr);
        if (!tex) break;
        d.dist->SetShaderTexture(d.dev, program, &name->value.str, tex, *og::lng(img, "INTERPOLATE"));
      } else {
        KWO_igGraphicSetDirty(img, 0);
      }
    } else if (active) {
      // The device is given the address of the value's heap id, not the value itself.
      d.dist->SetShaderUniform(d.dev, program, &name->value.str, &u.value);
    }
  }
  return KWO_GettmpLong(1);
}

void shader_deactivate(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  settle(s);
  Dest d = dest_of(argv[1]);
  if (!d.hv || !d.dist || !d.dev) return;
  igCacheEntry *pred = nullptr;
  // A destination that never got a program for this shader has no entry, and the call ends without
  // touching the device.
  if (igCacheEntry *e = KWO_igSrcDestCacheSeek(d.hv, s->id, nullptr, &pred))
    if (e->data && d.dist->DeactivateShader) d.dist->DeactivateShader(d.dev, e->data);
}

KWO_VARIABLE *shader_filter(int argc, KWO_VARIABLE *argv[], char *) {
  settle(KWO_ogSelf(argv[0]));
  KWO_VARIABLE *out = KWO_Gettmp();
  if (argc > 1 && argv[1] && argv[1]->type != TYP_UNDEFINED) {
    // A copy, never a take: image drawing passes its own temporary and goes
    // on using it after the call.
    KWO_VARIABLE src = *argv[1];
    // Only the local copy of the descriptor loses the flag; the caller's variable keeps its own.
    src.flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
    KWO_VarCopy(&src, out);
  }
  return out;
}

void shader_setuniform(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  const std::string name = og::text_arg(argv[1], true);
  // All the checks come before settle and the store, and each failure raises. A refused call
  // therefore leaves the list, the serial number and the flags as they were.
  if (name == kReservedUniform) KWO_Message(KWO_M_GR2_SETINTERNALUNIFORM, MSG_LONGJMP, name.c_str());
  KWO_VARIABLE *value = argv[2];
  if (value->type == TYP_OBJREF) {
    // The array flag is tested first, because an array holds a data pointer where a scalar
    // reference holds its heap id.
    if (value->flags & VAR_ARRAY || !KWO_ogIsA(value->value.hvid, "KWOGRIMAGE"))
      KWO_Message(KWO_M_GR2_SHADERUNIFORMOBJ, MSG_LONGJMP);
    if (*og::lng(KWO_ogObject(value->value.hvid), "TILING") == 1) KWO_Message(KWO_M_GR2_NOMULTITEXTILE, MSG_LONGJMP);
  } else {
    KWO_VarEnsureSimple(value);
    if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
  }
  settle(s);
  igVariableListStore(og::ref(s, "HVIDUNIFORMLIST"), name.c_str(), value);
  ++*serial_of(s);
  *flags_of(s) |= kChanged;
}

void shader_getuniform(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  settle(s);
  igVariableListFetch(*og::ref(s, "HVIDUNIFORMLIST"), og::text_arg(argv[1], true).c_str(), argv[2]);
}

// The argument counts include the object itself, so ACTIVATE takes a destination and, if wanted,
// the position and count.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(shader_init), "KWOGRSHADER::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(shader_activate), "KWOGRSHADER::ACTIVATE", 2, 4, 0, nullptr},
    {OG_FN(shader_filter), "KWOGRSHADER::FILTER", 1, 2, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(shader_setproperty), "KWOGRSHADER::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(shader_getproperty), "KWOGRSHADER::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(shader_cleanup), "KWOGRSHADER::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(shader_deactivate), "KWOGRSHADER::DEACTIVATE", 2, 2, 0, nullptr},
    {OG_FN(shader_setuniform), "KWOGRSHADER::SETUNIFORMVARIABLE", 3, 3, 0, nullptr},
    {OG_FN(shader_getuniform), "KWOGRSHADER::GETUNIFORMVARIABLE", 3, 3, 0, nullptr},
};

}  // namespace

void og_shader_init() {
  const KWO_OG_PROP *lists[] = {g_props};
  // The table has to exist before the methods are added, since INIT, SETPROPERTY and GETPROPERTY
  // parse their keywords with it.
  g_table = KWO_ogTableMake("KWOGRSHADER", lists, 1);
  og::register_table("KWOGRSHADER", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
