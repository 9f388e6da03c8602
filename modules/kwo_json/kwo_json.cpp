// PARSE_JSON: a JSON text held in a string becomes language values. Objects
// become ORDEREDHASH (or DICTIONARY) objects, arrays LIST objects, and the
// rest scalars. The text is parsed whole first, so a syntax error leaves no
// half-built values behind; the error message names the line, the offset in
// the line and, for short lines, shows the line with a caret under the error.
#include <cstring>
#include <string>
#include <vector>

#define RAPIDJSON_HAS_STDSTRING 1
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {
    {"M_NOT_ENOUGH_ARGS", "%NNo arguments present."},
    {"M_NOT_STRING_ARRAY", "%NInput cannot be string array, must be a scalar string."},
    {"M_EMPTY_DOCUMENT", "%NEmpty JSON document."},
};
enum { M_NOT_ENOUGH_ARGS = 0, M_NOT_STRING_ARRAY = -1, M_EMPTY_DOCUMENT = -2 };
KWO_MSG_BLOCK *g_block = nullptr;

struct Keywords {
  int kw_free;
  int dictionary_given;
  KWO_LONG dictionary;
  int fold_case_given;
  KWO_LONG fold_case;
  int filename_given;
  KWO_STRING filename;
};
KWO_KWDEF keywords[] = {
    {"DICTIONARY", TYP_LONG, 1, 0, KWO_KW_GIVEN2(Keywords, dictionary_given), KWO_KW_OFFSETOF2(Keywords, dictionary)},
    {"FILENAME", TYP_STRING, 1, 0, KWO_KW_GIVEN2(Keywords, filename_given), KWO_KW_OFFSETOF2(Keywords, filename)},
    {"FOLD_CASE", TYP_LONG, 1, 0, KWO_KW_GIVEN2(Keywords, fold_case_given), KWO_KW_OFFSETOF2(Keywords, fold_case)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Trailing commas, NaN and Infinity literals, numbers converted with full
// precision; nothing but whitespace after the root value.
// The parser keeps its own stack (iterative parsing gives the same errors
// and offsets), so deep nesting cannot exhaust the thread's stack.
constexpr unsigned kParseFlags = rapidjson::kParseTrailingCommasFlag | rapidjson::kParseNanAndInfFlag |
                                 rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;

// A temporary freed when the scope ends, however it ends.
struct Temp {
  KWO_VARIABLE *v;
  explicit Temp(KWO_VARIABLE *t) : v(t) {}
  Temp(const Temp &) = delete;
  Temp &operator=(const Temp &) = delete;
  ~Temp() {
    if (v) KWO_Deltmp(v);
  }
  KWO_VARIABLE *release() {
    KWO_VARIABLE *t = v;
    v = nullptr;
    return t;
  }
};

// The objects this call made so far: destroyed when the conversion fails
// part way, so that a failing call leaves no objects behind.
struct Made {
  std::vector<KWO_HVID> ids;
  bool keep = false;
  ~Made() {
    if (keep) return;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      if (!KWO_HeapVarHashFind(*it)) continue;
      KWO_VARIABLE *ref = KWO_GettmpObjRef(*it);
      KWO_VARIABLE *argv[1] = {ref};
      try {
        KWO_ObjDestroy(1, argv, nullptr);
      } catch (...) {
      }
      KWO_Deltmp(ref);
    }
  }
};

struct Converter {
  const char *hash_class;
  bool fold_case;
  Made made;

  KWO_VARIABLE *new_object(const char *cls, bool with_fold) {
    Temp name(KWO_StrToSTRING(cls));
    KWO_VARIABLE *result;
    if (with_fold) {
      Temp fold(KWO_GettmpLong(fold_case ? 1 : 0));
      KWO_VARIABLE *argv[2] = {name.v, fold.v};
      char argk[] = "\0FOLD_CASE";  // one entry for the class name, then the keyword
      result = KWO_ObjNew(2, argv, argk);
    } else {
      KWO_VARIABLE *argv[1] = {name.v};
      result = KWO_ObjNew(1, argv, nullptr);
    }
    made.ids.push_back(result->value.hvid);
    return result;
  }

  // Calls the method with the arguments marked as not temporary during the
  // call, so that a compiled method copies them and they stay this call's
  // to free.
  void call(const char *method, KWO_HVID id, int argc, KWO_VARIABLE **argv) {
    struct Marks {
      KWO_VARIABLE **v;
      int n;
      UCHAR saved[2];
      ~Marks() {
        for (int i = 0; i < n; ++i) v[i]->flags = saved[i];
      }
    } marks{argv, argc, {}};
    for (int i = 0; i < argc; ++i) {
      marks.saved[i] = argv[i]->flags;
      argv[i]->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
    }
    if (!KWO_ObjCallMethodByString(method, id, nullptr, argc, argv, nullptr))
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, (std::string("Problem calling ") + method + ".").c_str());
  }

  static KWO_VARIABLE *string_value(const char *s, rapidjson::SizeType) {
    // The text up to its first NUL: an escaped NUL cuts the string there.
    return KWO_StrToSTRING(s);
  }

  // A scalar's value; null for an array or object.
  static KWO_VARIABLE *scalar(const rapidjson::Value &v) {
    switch (v.GetType()) {
      case rapidjson::kNullType:
        return KWO_GettmpNULL();
      case rapidjson::kFalseType:
        return KWO_GettmpBoolean(0);
      case rapidjson::kTrueType:
        return KWO_GettmpBoolean(1);
      case rapidjson::kStringType:
        return string_value(v.GetString(), v.GetStringLength());
      case rapidjson::kNumberType:
        if (v.IsInt64()) return KWO_GettmpLong64(v.GetInt64());
        if (v.IsUint64()) return KWO_GettmpULong64(v.GetUint64());
        return KWO_GettmpDouble(v.GetDouble());
      default:
        return nullptr;
    }
  }

  // One array or object being filled: its language object and the next
  // element or member to convert.
  struct Frame {
    const rapidjson::Value *v;
    KWO_VARIABLE *obj;
    rapidjson::SizeType next;
  };

  KWO_VARIABLE *open(const rapidjson::Value &v) {
    return v.IsArray() ? new_object("LIST", false) : new_object(hash_class, true);
  }

  // Adds a converted value (freed afterwards) to the container of a frame.
  void add(const Frame &f, KWO_VARIABLE *value) {
    Temp item(value);
    const KWO_HVID id = f.obj->value.hvid;
    if (f.v->IsArray()) {
      KWO_VARIABLE *argv[1] = {item.v};
      call("ADD", id, 1, argv);
    } else {
      const auto &m = f.v->MemberBegin()[f.next - 1];
      Temp key(string_value(m.name.GetString(), m.name.GetStringLength()));
      KWO_VARIABLE *argv[2] = {key.v, item.v};
      call("SET", id, 2, argv);
    }
  }

  // Converts depth first with a stack of its own, so that no nesting depth
  // can exhaust the thread's stack.
  KWO_VARIABLE *convert(const rapidjson::Value &root) {
    if (KWO_VARIABLE *s = scalar(root)) return s;
    struct Stack {
      std::vector<Frame> frames;
      ~Stack() {
        for (Frame &f : frames)
          if (f.obj) KWO_Deltmp(f.obj);
      }
    } stack;
    stack.frames.push_back({&root, nullptr, 0});
    stack.frames.back().obj = open(root);
    for (;;) {
      Frame &f = stack.frames.back();
      const rapidjson::SizeType n = f.v->IsArray() ? f.v->Size() : f.v->MemberCount();
      if (f.next == n) {
        KWO_VARIABLE *done = f.obj;
        f.obj = nullptr;
        stack.frames.pop_back();
        if (stack.frames.empty()) return done;
        add(stack.frames.back(), done);
        continue;
      }
      const rapidjson::Value &e = f.v->IsArray() ? (*f.v)[f.next] : f.v->MemberBegin()[f.next].value;
      ++f.next;
      if (KWO_VARIABLE *s = scalar(e)) {
        add(f, s);
      } else {
        stack.frames.push_back({&e, nullptr, 0});
        stack.frames.back().obj = open(e);
      }
    }
  }
};

// The message of a failed parse: the library's text for the error, the line
// (from 1) and the offset within the line, and for an error near the start
// of a short line that line and a caret under the error.
std::string parse_error_text(const char *text, size_t length, rapidjson::ParseErrorCode code, size_t offset) {
  if (offset > length) offset = length;
  size_t line = 1, start = 0;
  for (size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  const size_t column = offset - start;
  std::string msg = "JSON parse error: ";
  msg += rapidjson::GetParseError_En(code);
  msg += " (Line: " + std::to_string(line) + " Offset: " + std::to_string(column) + ")\n";
  const char *end = static_cast<const char *>(std::memchr(text + start, '\n', length - start));
  const size_t line_length = (end ? static_cast<size_t>(end - text) : length) - start;
  if (column <= 99 && line_length <= 199) {
    msg.append(text + start, line_length);
    msg += '\n';
    if (column > 0) msg.append(column - 1, '-');
    msg += "^\n";
  }
  return msg;
}

KWO_VARIABLE *parse_json(int argc, KWO_VARIABLE *argv[], char *argk) {
  Keywords kw{};
  KWO_KWProcessByOffset(argc, argv, argk, keywords, nullptr, 1, &kw);
  const bool dictionary = kw.dictionary_given && kw.dictionary > 0;
  const bool fold_case = kw.fold_case_given && kw.fold_case > 0;
  if (kw.kw_free) KWO_KWFree();

  const int n_positional = KWO_ArgkPositionalCount(argk, argc);
  if (n_positional < 1) KWO_MessageFromBlock(g_block, M_NOT_ENOUGH_ARGS, MSG_LONGJMP);
  KWO_VARIABLE *arg = argv[0];
  if (arg->type != TYP_STRING) KWO_MessageVE_REQSTR(arg, MSG_LONGJMP);
  if (arg->flags & VAR_ARRAY) KWO_MessageFromBlock(g_block, M_NOT_STRING_ARRAY, MSG_LONGJMP);
  const char *text = arg->value.str.slen ? arg->value.str.s : nullptr;
  if (!text || !*text) KWO_MessageFromBlock(g_block, M_EMPTY_DOCUMENT, MSG_LONGJMP);

  // The text up to its terminating NUL.
  const size_t length = std::strlen(text);
  std::string message;
  {
    rapidjson::Document doc;
    doc.Parse<kParseFlags>(text, length);
    if (doc.HasParseError()) {
      message = parse_error_text(text, length, doc.GetParseError(), doc.GetErrorOffset());
    } else {
      Converter c{dictionary ? "DICTIONARY" : "ORDEREDHASH", fold_case, {}};
      KWO_VARIABLE *result = c.convert(doc);
      c.made.keep = true;
      return result;
    }
  }
  // The parser's memory is released before the message long-jumps.
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, message.c_str());
  return nullptr;
}

KWO_SYSFUN_DEF2 functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(parse_json), "PARSE_JSON", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

const kwo_module::Spec spec{nullptr,   0,       nullptr,   "KWO_JSON", messages, KWO_MODULE_COUNT(messages),
                            &g_block,  nullptr, functions, KWO_MODULE_COUNT(functions),
                            nullptr,   0};

}  // namespace

KWO_MODULE_ENTRY(spec)
