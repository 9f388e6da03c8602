// Language routines of the runtime base: MESSAGE, STRMESSAGE, DEFINE_MSGBLK
// and MEMORY, and the registration of the runtime's routine tables.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/exec.h"
#include "kwo/interp.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "runtime/areas.h"
#include "runtime/msg_int.h"
#include "runtime/runtime_int.h"

namespace {

// The routine tables hold one generic pointer type, while functions return a variable and
// procedures return nothing. The table an entry sits in must therefore match its real signature.
#define RTN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)

// A null pointer gives an empty string. The cast to unsigned char is needed because toupper is
// undefined for negative char values, which bytes above 127 can be.
std::string upper(const char *s) {
  std::string r = s ? s : "";
  for (char &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Gives a C string for any descriptor, with "" for an empty or null one. The pointer still belongs
// to the descriptor, so it must not outlive it.
const char *str_text(const KWO_STRING &s) { return (s.slen > 0 && s.s) ? s.s : ""; }

// Texts of the elements of a STRING variable (scalar or array).
std::vector<std::string> string_elements(KWO_VARIABLE *v) {
  std::vector<std::string> out;
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &n, &data, 0);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  // The texts are copied, so the caller may delete the variable afterwards, as message_pro does
  // with its converted temporary.
  for (KWO_MEMINT i = 0; i < n; i++) out.emplace_back(str_text(s[i]));
  return out;
}

// Backslash escapes of DEFINE_MSGBLK formats; percent signs are untouched.
std::string translate_escapes(const std::string &in) {
  std::string out;
  for (size_t i = 0; i < in.size(); i++) {
    char c = in[i];
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 >= in.size()) {
      out += c;
      continue;
    }
    char e = in[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case 'x': {
        int v = 0, k = 0;
        // Takes at most two hex digits: \x41 gives 4 * 16 + 1 = 65, the letter A, and a third
        // digit would be ordinary text. With no digit at all the \x stays as written.
        while (k < 2 && i + 1 < in.size() && std::isxdigit(static_cast<unsigned char>(in[i + 1]))) {
          char h = in[++i];
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::toupper(h) - 'A' + 10));
          k++;
        }
        if (k == 0) out += "\\x";
        else out += static_cast<char>(v);
        break;
      }
      default:
        // Takes one to three octal digits: \101 gives 64 + 0 + 1 = 65. Three digits can exceed a
        // byte, so the mask below cuts \777 (511) to 255.
        if (e >= '0' && e <= '7') {
          int v = e - '0', k = 1;
          while (k < 3 && i + 1 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '7') {
            v = v * 8 + (in[++i] - '0');
            k++;
          }
          out += static_cast<char>(v & 0xFF);
        } else {
          // An unknown escape keeps its backslash, so the text comes through unchanged.
          out += '\\';
          out += e;
        }
    }
  }
  return out;
}

// ---- MESSAGE ----

struct MessageKw {
  // The keyword tables name fields by offset into structs like this one, and the processing call
  // fills them in. The _present fields tell a keyword that was not given from one given as zero or
  // as an empty string.
  int free_required;
  KWO_STRING block;
  int block_present;
  int action_bits;  // CONTINUE 1, INFORMATIONAL 2, IOERROR 4
  int level;
  int level_present;
  KWO_STRING name;
  int name_present;
  int noname;
  int noprefix;
  int noprint;
  int reissue;
  int reset;
  int traceback;
};

// CONTINUE, INFORMATIONAL and IOERROR share action_bits, each with its own bit, so that
// message_action can see combinations. The entries are in alphabetical order and end with a null
// name.
KWO_KWDEF message_kw[] = {
    {"BLOCK", TYP_STRING, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(MessageKw, block_present)),
     KWO_KW_OFFSETOF2(MessageKw, block)},
    {"CONTINUE", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KWO_KW_OFFSETOF2(MessageKw, action_bits)},
    {"INFORMATIONAL", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KWO_KW_OFFSETOF2(MessageKw, action_bits)},
    {"IOERROR", TYP_LONG, 1, KWO_KWF_VALUE | 4, nullptr, KWO_KW_OFFSETOF2(MessageKw, action_bits)},
    {"LEVEL", TYP_LONG, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(MessageKw, level_present)),
     KWO_KW_OFFSETOF2(MessageKw, level)},
    {"NAME", TYP_STRING, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(MessageKw, name_present)),
     KWO_KW_OFFSETOF2(MessageKw, name)},
    {"NONAME", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MessageKw, noname)},
    {"NOPREFIX", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MessageKw, noprefix)},
    {"NOPRINT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MessageKw, noprint)},
    {"REISSUE_LAST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MessageKw, reissue)},
    {"RESET_ERROR_STATE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MessageKw, reset)},
    {"TRACEBACK", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MessageKw, traceback)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Action word by the combination of CONTINUE (1), INFORMATIONAL (2), IOERROR (4).
int message_action(int bits) {
  // The order of the tests sets the precedence: INFORMATIONAL, then CONTINUE, then IOERROR.
  // CONTINUE with IOERROR gives 5, which stops at the CONTINUE test and yields MSG_RET. With no
  // bit set the message is an error that jumps.
  if (bits & 2) return MSG_INFO | KWO_MSG_ATTR_QUIET;
  if (bits & 1) return MSG_RET;
  if (bits & 4) return MSG_IO_LONGJMP;
  return MSG_LONGJMP;
}

using KwGuard = KWO_KWFreeGuard;

// Works in one of three ways: REISSUE_LAST throws the last error record again, NAME formats a
// defined message with the arguments, and otherwise the single argument is itself the text.
void message_pro(int argc, KWO_VARIABLE *argv[], char *argk) {
  MessageKw kw{};
  // One slot more than argc, so plain[0] exists even when there are no arguments.
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc) + 1, nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, message_kw, plain.data(), 1, &kw);
  KwGuard guard{&kw.free_required};

  if (kw.reissue) {
    // A reissue takes its message and action from the stored record, so arguments and the keywords
    // tested here would have nothing to act on.
    if (n > 0 || kw.block_present || kw.action_bits || kw.level_present || kw.name_present ||
        kw.noname || kw.noprefix || kw.noprint || kw.reset)
      KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    KWO_MSG_ERRSTATE *last = KWO_MessageLastError();
    // A zero code means that no error is recorded, and the call then returns quietly.
    if (last->global_code != 0)
      KWO_MessageThrowErrstate(static_cast<int>(last->action | KWO_MSG_ATTR_REISSUE), last);
    return;
  }
  // The reset comes before any message is raised, so it cannot wipe what the new message records.
  // With no argument and no NAME the reset is all that happens.
  if (kw.reset) KWO_MessageResetSysvErrorState();
  int action = message_action(kw.action_bits);
  if (kw.noprint) action |= KWO_MSG_ATTR_NOPRINT;
  if (kw.noprefix) action |= KWO_MSG_ATTR_NOPREFIX;
  const int level = kw.level_present ? kw.level : 0;

  if (kw.name_present) {
    KWO_MSG_BLOCK *block = nullptr;
    if (kw.block_present) {
      block = KWO_MessageBlockLookup(str_text(kw.block));
      if (!block) KWO_Message(KWO_M_MSGBLK_NOSUCHBLOCK, MSG_LONGJMP, str_text(kw.block));
    } else {
      block = KWO_MessageCoreBlock();
    }
    // Names are compared exactly after the wanted one is put in upper case, which fits the
    // upper-case names that DEFINE_MSGBLK stores.
    std::string want = upper(str_text(kw.name));
    int code = 0;
    if (!want.empty()) {
      bool found = false;
      for (int64_t i = 0; i < block->n; i++) {
        if (block->defs[i].name && want == block->defs[i].name) {
          // The code is the negated index within the block, without the block's base: index 3
          // gives -3. A match on the first entry also gives 0, so the test after formatting looks
          // at the name too before it treats the call as an empty NAME.
          code = static_cast<int>(-i);
          found = true;
          break;
        }
      }
      if (!found) {
        KWO_Message(KWO_M_MSGBLK_NOERR, MSG_LONGJMP,
                    block->name && block->name->name ? block->name->name : "", want.c_str());
      }
    }
    KWO_MSG_ERRSTATE *es = KWO_MessageGlobalErrstate();
    if (kw.noname) action |= KWO_MSG_ATTR_NONAME;
    // Message mode with a null va_list: the n plain arguments supply the conversions. The result
    // goes into the global record, which is then thrown.
    kwo_msg_format(block, code, 0, 0, static_cast<uint32_t>(action), nullptr, 1, level, nullptr, n,
                   plain.data(), es);
    if (code == 0 && want.empty()) es->global_code = 0;  // an empty NAME prints nothing
    KWO_MessageThrowErrstate(action, es);
    return;
  }
  if (n == 0) return;
  // Several arguments make sense only with NAME, where they fill the conversions of the format.
  if (n > 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);

  KWO_VARIABLE *s = KWO_VarTypeConvert(plain[0], TYP_STRING);
  std::vector<std::string> parts = string_elements(s);
  // The conversion may hand back the argument itself, which is the caller's and must not be
  // deleted here.
  if (s != plain[0]) KWO_Deltmp(s);
  std::string text;
  for (size_t i = 0; i < parts.size(); i++) {
    // Array elements become lines of one message: ['a', 'b'] gives "a", a newline and "b", with no
    // newline at the end.
    if (i) text += '\n';
    text += parts[i];
  }
  // The limit applies to the joined text, counted in bytes, and not to each element.
  if (text.size() > 1948) text.resize(1948);

  PROBLK *caller = kw.noname ? nullptr : KWO_MessageGetCaller(level, 0);
  // Without a caller, through NONAME or because none was found, the message goes out with no
  // routine name. Otherwise the name is passed ahead of the text, as NAMEARG goes with that extra
  // argument. The text is an argument and not a format, so percent signs in it are not
  // conversions.
  if (!caller) {
    KWO_Message(KWO_M_USER_ERR, action | KWO_MSG_ATTR_NONAME, text.c_str());
  } else {
    const char *name = caller->name && caller->name->name ? caller->name->name : "$MAIN$";
    KWO_Message(KWO_M_USER_ERR, action | KWO_MSG_ATTR_NAMEARG, name, text.c_str());
  }
}

// ---- STRMESSAGE ----

struct StrmessageKw {
  int free_required;
  int which;  // NAME 1, BLOCK 2, CODE 3
};

KWO_KWDEF strmessage_kw[] = {
    {"BLOCK", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KWO_KW_OFFSETOF2(StrmessageKw, which)},
    {"CODE", TYP_LONG, 1, KWO_KWF_VALUE | 3, nullptr, KWO_KW_OFFSETOF2(StrmessageKw, which)},
    {"NAME", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KWO_KW_OFFSETOF2(StrmessageKw, which)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Carries the wanted name into the tree traversal and the result out of it, since the callback
// captures nothing and sees only its user pointer.
struct CodeSearch {
  std::string name;
  int64_t code;
  bool found;
};

// Works in two directions: with CODE a message name becomes its number, and otherwise a number
// becomes the format, the name or the block name of its message.
KWO_VARIABLE *strmessage_fun(int argc, KWO_VARIABLE *argv[], char *argk) {
  StrmessageKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, strmessage_kw, plain, 1, &kw);
  KwGuard guard{&kw.free_required};
  KWO_VARIABLE *err = plain[0];
  KWO_MessageCoreBlock();
  if (kw.which == 3) {
    if (err->type != TYP_STRING) KWO_MessageVE_REQSTR(err, MSG_LONGJMP);
    CodeSearch cs{upper(KWO_VarGetString(err)), 0, false};
    if (cs.name.empty() || cs.name.size() > 64) KWO_Message(KWO_M_INVALIDMSG, MSG_LONGJMP);
    // The callback returns 1 to go on to the next block and 0 to stop, so the first block in
    // traversal order that has the name wins.
    KWO_RBtreeTraverse_ID(KWO_RBtreeMessageBlocks, &cs, [](KWO_IDENT *, void *value, void *user) {
      auto *c = static_cast<CodeSearch *>(user);
      auto *b = static_cast<KWO_MSG_BLOCK *>(value);
      for (int64_t i = 0; i < b->n; i++) {
        if (b->defs[i].name && c->name == b->defs[i].name) {
          // Global codes are negative and include the block's base: index 2 in a block with base
          // 100 gives -102. The lookup further down reverses this with 102 - 100 = 2.
          c->code = -i - b->base;
          c->found = true;
          return 0;
        }
      }
      return 1;
    });
    if (!cs.found) KWO_Message(KWO_M_INVALIDMSG, MSG_LONGJMP);
    return KWO_GettmpLong(static_cast<KWO_LONG>(cs.code));
  }
  KWO_LONG code = KWO_LongScalar(err);
  // Either sign is accepted. Widening before the negation matters for -2147483648, whose magnitude
  // does not fit in a 32-bit integer.
  int64_t mag = code < 0 ? -static_cast<int64_t>(code) : code;
  struct Find {
    int64_t mag;
    KWO_MSG_BLOCK *block;
  } f{mag, nullptr};
  KWO_RBtreeTraverse_ID(KWO_RBtreeMessageBlocks, &f, [](KWO_IDENT *, void *value, void *user) {
    auto *c = static_cast<Find *>(user);
    auto *b = static_cast<KWO_MSG_BLOCK *>(value);
    // A block covers base up to but not including base + n: base 100 with 5 messages holds 100 to
    // 104. This also keeps the index into defs within range below, and an empty block never
    // matches.
    if (c->mag >= b->base && c->mag < b->base + b->n) {
      c->block = b;
      return 0;
    }
    return 1;
  });
  if (!f.block) KWO_Message(KWO_M_INVALIDMSG, MSG_LONGJMP);
  const KWO_MSG_DEF &d = f.block->defs[mag - f.block->base];
  const char *text;
  if (kw.which == 1)
    text = d.name ? d.name : "";
  else if (kw.which == 2)
    text = f.block->name && f.block->name->name ? f.block->name->name : "";
  else
    text = d.format ? d.format : "";
  return KWO_StrToSTRING(text);
}

// ---- DEFINE_MSGBLK ----

struct DefineKw {
  int free_required;
  int ignore_duplicate;
  KWO_STRING prefix;
  int prefix_present;
};

KWO_KWDEF define_kw[] = {
    {"IGNORE_DUPLICATE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DefineKw, ignore_duplicate)},
    {"PREFIX", TYP_STRING, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(DefineKw, prefix_present)),
     KWO_KW_OFFSETOF2(DefineKw, prefix)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Checks and prepares all its input first and allocates only then, so an error raised for a bad
// argument leaves no allocated block behind.
void define_msgblk_pro(int argc, KWO_VARIABLE *argv[], char *argk) {
  DefineKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, define_kw, plain, 1, &kw);
  KwGuard guard{&kw.free_required};
  std::string prefix;
  if (kw.prefix_present) {
    if (kw.prefix.slen > 1000) KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, "prefix keyword");
    prefix = upper(str_text(kw.prefix));
  }
  KWO_VARIABLE *bn = plain[0];
  // Both checks must come before value.str is read, because that member is meaningful only for a
  // scalar string.
  if (bn->type != TYP_STRING) KWO_MessageVE_REQSTR(bn, MSG_LONGJMP);
  if (bn->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(bn, MSG_LONGJMP);
  std::string block_name = upper(str_text(bn->value.str));
  if (block_name.empty()) KWO_MessageVarError(KWO_M_NULLSTR, bn, MSG_LONGJMP);
  // An existing block is left as it is, and the call returns before the names and formats are
  // looked at.
  if (kw.ignore_duplicate && KWO_MessageBlockLookup(block_name.c_str())) return;
  for (int i = 1; i <= 2; i++)
    if (plain[i]->type != TYP_STRING) KWO_MessageVE_REQSTR(plain[i], MSG_LONGJMP);
  std::vector<std::string> names = string_elements(plain[1]);
  std::vector<std::string> formats = string_elements(plain[2]);
  // Names and formats are paired by position and surplus elements are dropped: three names with
  // two formats define two messages.
  const size_t n = std::min(names.size(), formats.size());
  size_t bytes = n * sizeof(KWO_MSG_DEF);
  for (size_t i = 0; i < n; i++) {
    // Tested before the prefix is added, since a prefix would make an empty name look filled.
    if (names[i].empty()) KWO_MessageVarError(KWO_M_NULLSTR, plain[1], MSG_LONGJMP);
    names[i] = prefix + upper(names[i].c_str());
    formats[i] = translate_escapes(formats[i]);
    // Counted after the prefix and the escapes, which change the lengths. Prefix M_ with name bad
    // and format oops needs 6 + 5 = 11 bytes with the terminators, on top of the table entry.
    bytes += names[i].size() + 1 + formats[i].size() + 1;
  }
  // One allocation holds the table followed by all its texts, so freeing the table frees the
  // strings as well. The table comes first, which keeps its entries aligned. With no messages one
  // byte is requested.
  auto *mem = static_cast<char *>(KWO_MemAllocMSG_LONGJMP(bytes ? bytes : 1, "user level message block"));
  auto *defs = reinterpret_cast<KWO_MSG_DEF *>(mem);
  char *text = mem + n * sizeof(KWO_MSG_DEF);
  for (size_t i = 0; i < n; i++) {
    std::memcpy(text, names[i].c_str(), names[i].size() + 1);
    defs[i].name = text;
    text += names[i].size() + 1;
    std::memcpy(text, formats[i].c_str(), formats[i].size() + 1);
    defs[i].format = text;
    text += formats[i].size() + 1;
  }
  // The user flag passes ownership of defs to the block, even on failure, so nothing here may free
  // or use the memory afterwards.
  KWO_MessageDefineBlockEx(block_name.c_str(), static_cast<KWO_MEMINT>(n), defs, 1, MSG_LONGJMP);
}

// ---- MEMORY ----

struct MemoryKw {
  int free_required;
  int which;
  int l64;
};

// Each selector has its own bit, so two given together make a value that matches none of the
// single cases: CURRENT with NUM_ALLOC gives 3, which ends in the keyword conflict.
KWO_KWDEF memory_kw[] = {
    {"CURRENT", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KWO_KW_OFFSETOF2(MemoryKw, which)},
    {"HIGHWATER", TYP_LONG, 1, KWO_KWF_VALUE | 8, nullptr, KWO_KW_OFFSETOF2(MemoryKw, which)},
    {"L64", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MemoryKw, l64)},
    {"NUM_ALLOC", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KWO_KW_OFFSETOF2(MemoryKw, which)},
    {"NUM_FREE", TYP_LONG, 1, KWO_KWF_VALUE | 4, nullptr, KWO_KW_OFFSETOF2(MemoryKw, which)},
    {"STRUCTURE", TYP_LONG, 1, KWO_KWF_VALUE | 16, nullptr, KWO_KW_OFFSETOF2(MemoryKw, which)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *memory_fun(int argc, KWO_VARIABLE *argv[], char *argk) {
  MemoryKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, memory_kw, nullptr, 1, &kw);
  KwGuard guard{&kw.free_required};
  KWO_MEM_COUNTERS c;
  KWO_MemGetCounters(&c);
  // This order is the order of the returned elements, and the index chosen for a single counter
  // refers to it.
  const KWO_ULONG64 vals[4] = {c.in_use, c.num_alloc, c.num_free, c.highwater};
  bool l64 = kw.l64 != 0;
  if (kw.which == 0 || kw.which == 16) {
    // The four values share one type, so a single large amount widens them all: 3000000000 bytes
    // in use makes the whole result 64-bit even without L64.
    if (!l64 && (c.in_use >= 2147483648ULL || c.highwater >= 2147483648ULL)) l64 = true;
    char *data;
    KWO_VARIABLE *v;
    if (kw.which == 16) {
      KWO_MEMINT dims[1] = {1};
      data = KWO_MakeTempStruct(l64 ? KWO_StructDefMemory64() : KWO_StructDefMemory(), 1, dims, &v, 1);
    } else {
      data = KWO_MakeTempVector(l64 ? TYP_LONG64 : TYP_LONG, 4, KWO_ARR_INI_ZERO, &v);
    }
    // Vector and structure are filled through the same offsets, so the structure's fields must
    // follow this order and width without gaps: 0, 4, 8, 12 or 0, 8, 16, 24.
    for (int i = 0; i < 4; i++) {
      if (l64) {
        KWO_LONG64 x = static_cast<KWO_LONG64>(vals[i]);
        std::memcpy(data + i * 8, &x, 8);
      } else {
        KWO_LONG x = static_cast<KWO_LONG>(static_cast<uint32_t>(vals[i]));
        std::memcpy(data + i * 4, &x, 4);
      }
    }
    return v;
  }
  int idx;
  switch (kw.which) {
    case 1: idx = 0; break;
    case 2: idx = 1; break;
    case 4: idx = 2; break;
    case 8: idx = 3; break;
    default:
      KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
      return nullptr;
  }
  // A single counter is widened by its own value alone: 2147483647 still fits a LONG, and one more
  // gives a LONG64.
  if (l64 || vals[idx] > 2147483647ULL) return KWO_GettmpLong64(static_cast<KWO_LONG64>(vals[idx]));
  return KWO_GettmpLong(static_cast<KWO_LONG>(vals[idx]));
}

// ---- RBTREE_ENSURE_FULL ----

void rbtree_ensure_full_pro(int, KWO_VARIABLE *[], char *) {
  KWO_LINK_POOL *hp = KWO_RBtreeHeaderPool();
  KWO_LINK_POOL *np = KWO_RBtreeNodePool();
  // Tops the free lists up to 25 headers and 250 nodes, asking only for the difference: 10 free
  // headers lead to 15 new ones. Calling it again with full lists allocates nothing.
  KWO_MEMINT hf = KWO_LinkNodeFreeLength(hp);
  if (hf < 25)
    KWO_LinkNodePreAlloc(hp, static_cast<int>(25 - hf), sizeof(KWO_RBTREE), "RB tree initialization (TCORE)",
                         MSG_LONGJMP, nullptr);
  KWO_MEMINT nf = KWO_LinkNodeFreeLength(np);
  if (nf < 250)
    KWO_LinkNodePreAlloc(np, static_cast<int>(250 - nf), sizeof(KWO_RBTREE_NODE),
                         "RB tree node alloc (TCORE)", MSG_LONGJMP, nullptr);
}

// The two numbers are the least and the greatest argument count. STRMESSAGE relies on its 1, 1
// when it uses plain[0] without a null check.
KWO_SYSFUN_DEF2 runtime_functions[] = {
    {RTN(memory_fun), "MEMORY", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(strmessage_fun), "STRMESSAGE", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

// DEFINE_MSGBLK likewise reads its three arguments unchecked, so its counts must stay at 3.
// MESSAGE accepts none and tests for that itself.
KWO_SYSFUN_DEF2 runtime_procedures[] = {
    {RTN(define_msgblk_pro), "DEFINE_MSGBLK", 3, 3, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(message_pro), "MESSAGE", 0, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

}  // namespace

extern "C" {

void KWO_RBtreeEnsureFull(int argc, KWO_VARIABLE *argv[], char *argk) {
  rbtree_ensure_full_pro(argc, argv, argk);
}

void kwo_register_runtime_routines(void) {
  // The second argument marks functions with 1 and procedures with 0. The counts come from the
  // array sizes, so a new table entry is registered without a change here.
  KWO_SysRtnAdd(runtime_functions, 1, sizeof runtime_functions / sizeof runtime_functions[0]);
  KWO_SysRtnAdd(runtime_procedures, 0, sizeof runtime_procedures / sizeof runtime_procedures[0]);
}

}  // extern "C"
