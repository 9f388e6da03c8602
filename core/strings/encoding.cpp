// Narrow text and UTF-16: the UTF-8 tests, the exported conversions and the
// language routines I18N_*, LANGUAGE_GET, LOCALE_GET and LOCALE_SET.
//
// Narrow text in this system is UTF-8 when KWO_NeedUTF8Conversion says so and
// otherwise in the "ANSI" code page, which is Windows-1252 (Western). UTF-8 is
// coded here; other code pages go through iconv, one character at a time when
// encoding so that unrepresentable characters can be replaced by '?' and
// reported as "default character used".
#include <iconv.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"

namespace {

// Zero and 3 are treated like this number wherever text is decoded or encoded, and the fallback
// for narrow text is this page too.
constexpr int kAnsiCodePage = 1252;
constexpr int kUtf8CodePage = 65001;
// Counted in UTF-16 units, not characters: 2000 characters above U+FFFF fill it exactly, and one
// more is refused.
constexpr size_t kConvertUnits = 4000;  // I18N_CONVERTENCODING's UTF-16 buffer, terminator excluded

// Length of a valid sequence starting at p (1 for ASCII), 0 when invalid.
int utf8_seq_len(const unsigned char *p) {
  // This test is looser than utf8_decode_strict: it looks at the lead byte's range and at the
  // continuation bytes, not at the value they encode. Overlong forms, surrogates and leads 0xF5 to
  // 0xF7 pass here, so code that needs code points must still run the strict decoder and handle
  // its refusal.
  unsigned c = p[0];
  int n;
  if (c < 0x80) return 1;
  if (c >= 0xC1 && c <= 0xDF)
    n = 1;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 2;
  else if (c >= 0xF0 && c <= 0xF7)
    n = 3;
  else
    return 0;
  // Bytes are read one at a time and the loop stops at the first bad one, so a sequence cut off by
  // the terminator does not lead to a read beyond it.
  for (int i = 1; i <= n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;  // the NUL terminator stops here too
  return n + 1;
}

// 1: valid by the rule with at least one multi-byte sequence; 0: pure ASCII;
// -1: an invalid byte.
int utf8_scan(const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  int multi = 0;
  while (*p) {
    int n = utf8_seq_len(p);
    // One bad byte settles the result for the whole text, even if valid multi-byte sequences came
    // before it.
    if (!n) return -1;
    if (n > 1) multi = 1;
    p += n;
  }
  return multi;
}

// Strict decoding: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8_decode_strict(const std::string &in, std::u32string &out) {
  // On failure out keeps the characters decoded so far, so callers must ignore it when the result
  // is false or hand it to another decoder that clears it.
  out.clear();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(in.data());
  size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int extra;
    char32_t cp, min;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
      // The smallest value that needs this sequence length; the check after the loop uses it to
      // refuse overlong forms.
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
      min = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte is at i + extra and must lie inside the string. With n = 2 and a
    // three-byte lead at i = 0, 0 + 2 >= 2 fails before anything is read past the end.
    if (i + (size_t)extra >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned b = p[i + (size_t)k];
      if (b < 0x80 || b > 0xBF) return false;
      // Each continuation byte adds six low bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
      // 0x20AC.
      cp = (cp << 6) | (b & 0x3F);
    }
    // E0 80 80 yields 0, below the minimum 0x800, and is refused as overlong; ED A0 80 yields
    // 0xD800 and is refused as a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += (size_t)extra + 1;
  }
  return true;
}

// The value is not checked, so surrogates or numbers above U+10FFFF would be written as they come.
// The length follows from the size of the value: U+00E9 gives C3 A9 and U+20AC gives E2 82 AC.
void utf8_append(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xF0 | (cp >> 18));
    out += (char)(0x80 | ((cp >> 12) & 0x3F));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

std::u16string to_utf16(const std::u32string &cps) {
  std::u16string out;
  for (char32_t cp : cps) {
    if (cp >= 0x10000) {
      // What remains has 20 bits, ten for each surrogate. U+1F600 leaves 0xF600, whose upper part
      // 0x3D gives D83D and whose lower part 0x200 gives DE00.
      cp -= 0x10000;
      out.push_back((char16_t)(0xD800 + (cp >> 10)));
      out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
    } else {
      // Values below 0x10000 are taken over unchanged, which makes a valid result depend on input
      // without surrogates, as both utf8_decode_strict and from_utf16 deliver it.
      out.push_back((char16_t)cp);
    }
  }
  return out;
}

// UTF-16 units to code points; a lone surrogate becomes U+FFFD.
std::u32string from_utf16(const char16_t *u, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = u[i];
    // The test i + 1 < n comes before the look at the next unit, so a high surrogate in last place
    // is not paired with memory beyond the text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (char32_t)(u[i + 1] - 0xDC00));
      // The low surrogate has been used up here; without this step the loop would meet it again
      // and add a U+FFFD.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// iconv name of a code page number; null when unknown.
const char *codepage_name(int cp, char *buf, size_t size) {
  if (cp == 0 || cp == 3) cp = kAnsiCodePage;  // the ANSI code page (also of the thread)
  if (cp == 1) cp = 437;                       // the OEM code page
  if (cp == 2) cp = 10000;                     // the Macintosh code page of a Western system
  // The result is either a literal or a pointer into buf, so buf must live as long as the name is
  // used. UTF-8 has no entry here, which is why callers compare with kUtf8CodePage before they ask
  // for a name.
  switch (cp) {
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 65000: return "UTF-7";
    case 10000: return "MACINTOSH";
    default: break;
  }
  // The part of the name after the last hyphen is the distance from 28590, so 28605 becomes
  // ISO-8859-15.
  if (cp >= 28591 && cp <= 28606) {
    std::snprintf(buf, size, "ISO-8859-%d", cp - 28590);
    return buf;
  }
  // Only listed numbers get a CP name; anything else is reported as unknown instead of being left
  // for iconv to judge.
  static const int kCp[] = {437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869, 874,
                            932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
  for (int k : kCp)
    if (k == cp) {
      std::snprintf(buf, size, "CP%d", cp);
      return buf;
    }
  return nullptr;
}

// Owns one conversion descriptor and closes it on each return path of the function that holds it.
// Copying is disabled because two owners would close the same descriptor twice. Callers must test
// ok() first, as iconv_open can refuse a pair of names.
struct Iconv {
  iconv_t cd = (iconv_t)-1;
  Iconv(const char *to, const char *from) { cd = iconv_open(to, from); }
  ~Iconv() {
    if (cd != (iconv_t)-1) iconv_close(cd);
  }
  bool ok() const { return cd != (iconv_t)-1; }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;
};

// Windows-1252 codes 0x80-0x9F; the five codes it leaves unassigned map to
// the C1 controls of the same value, as the system conversion does.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte has a mapping, so this cannot fail: 0x80 becomes U+20AC through the table, while 0xE9
// keeps its value as U+00E9.
void cp1252_decode(const std::string &in, std::u32string &out) {
  out.clear();
  for (unsigned char c : in) out.push_back(c >= 0x80 && c < 0xA0 ? (char32_t)kCp1252High[c - 0x80] : (char32_t)c);
}

// Appends to out and only ever sets the flag to 1; encode clears both beforehand.
void cp1252_encode(const std::u32string &in, std::string &out, int *used_default) {
  for (char32_t c : in) {
    int code = -1;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      code = (int)c;
    } else {
      // The table is searched backwards from character to code: U+20AC is found at k = 0 and gives
      // 0x80. Its entries are distinct, so going on after a hit does no harm. U+0080 is not in the
      // table and becomes '?', whereas U+0081 is and keeps its value.
      for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == c) code = 0x80 + k;
    }
    if (code < 0) {
      out += '?';
      if (used_default) *used_default = 1;
    } else {
      out += (char)code;
    }
  }
}

// Decodes narrow text from a code page, strictly (invalid input fails).
bool decode(const std::string &in, int cp, std::u32string &out) {
  if (cp == kUtf8CodePage) return utf8_decode_strict(in, out);
  // This branch accepts any byte string, so narrow_decode can rely on it as its last resort.
  if (cp == 0 || cp == 3 || cp == kAnsiCodePage) {
    cp1252_decode(in, out);
    return true;
  }
  char nb[32];
  const char *name = codepage_name(cp, nb, sizeof nb);
  if (!name) return false;
  Iconv cv("UTF-32LE", name);
  if (!cv.ok()) return false;
  out.clear();
  std::vector<char> src(in.begin(), in.end());
  char *ip = src.data();
  size_t il = src.size();
  // Four bytes of UTF-32 for each input byte, with some room to spare. If that were not enough,
  // iconv would report an error and the decode would fail rather than return shortened text.
  std::vector<unsigned char> buf(4 * in.size() + 16);
  char *op = reinterpret_cast<char *>(buf.data());
  size_t ol = buf.size();
  if (iconv(cv.cd, &ip, &il, &op, &ol) == (size_t)-1) return false;
  // A call without input makes the converter write out whatever it still holds back; without it
  // the last character of a stateful encoding could be lost.
  if (iconv(cv.cd, nullptr, nullptr, &op, &ol) == (size_t)-1) return false;
  size_t got = buf.size() - ol;
  // The code points are assembled from bytes in the little-endian order requested from iconv, so
  // the host's own byte order and the buffer's alignment do not matter.
  for (size_t i = 0; i + 3 < got; i += 4) {
    char32_t c = (char32_t)buf[i] | ((char32_t)buf[i + 1] << 8) | ((char32_t)buf[i + 2] << 16) |
                 ((char32_t)buf[i + 3] << 24);
    // Only a U+FEFF ahead of all other characters is dropped, and only for this code page; later
    // ones, and those from other pages, are kept as text.
    if (c == 0xFEFF && out.empty() && cp == 65000) continue;
    out.push_back(c);
  }
  return true;
}

// Encodes code points into a code page; characters it lacks become '?' and
// set *used_default. False when the code page is unknown.
bool encode(const std::u32string &in, int cp, std::string &out, int *used_default) {
  out.clear();
  // Cleared before any early return, so the caller reads a defined value even when the code page
  // is unknown.
  if (used_default) *used_default = 0;
  if (cp == kUtf8CodePage) {
    for (char32_t c : in) utf8_append(out, c);
    return true;
  }
  if (cp == 0 || cp == 3 || cp == kAnsiCodePage) {
    cp1252_encode(in, out, used_default);
    return true;
  }
  char nb[32];
  const char *name = codepage_name(cp, nb, sizeof nb);
  if (!name) return false;
  Iconv cv(name, "UTF-32LE");
  if (!cv.ok()) return false;
  // The converter stays open across characters, so shift states of stateful encodings carry over
  // from one to the next.
  for (char32_t c : in) {
    unsigned char b[4] = {(unsigned char)(c & 0xFF), (unsigned char)((c >> 8) & 0xFF),
                          (unsigned char)((c >> 16) & 0xFF), (unsigned char)((c >> 24) & 0xFF)};
    char *ip = reinterpret_cast<char *>(b);
    size_t il = 4;
    char ob[16];
    char *op = ob;
    size_t ol = sizeof ob;
    if (iconv(cv.cd, &ip, &il, &op, &ol) == (size_t)-1) {
      // The failed call may leave the converter in an intermediate state. This call puts it back
      // to its initial state, so that the next character is judged on its own.
      iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
      out += '?';
      if (used_default) *used_default = 1;
      continue;
    }
    out.append(ob, (size_t)(op - ob));
  }
  char tail[16];
  char *op = tail;
  size_t ol = sizeof tail;
  // Writes the bytes that end the text in a stateful encoding, such as the close of a shifted run
  // in UTF-7.
  if (iconv(cv.cd, nullptr, nullptr, &op, &ol) != (size_t)-1) out.append(tail, (size_t)(op - tail));
  return true;
}

// Narrow text to code points by the system's rule: strict UTF-8 when the
// text looks like UTF-8 and decodes, else the ANSI code page.
bool narrow_decode(const std::string &text, std::u32string &out) {
  // Pure ASCII takes the second path, which gives the same characters. Text that passes the loose
  // scan but not the strict decoder also ends there, each byte then read as one ANSI character.
  if (utf8_scan(text.c_str()) == 1 && utf8_decode_strict(text, out)) return true;
  return decode(text, kAnsiCodePage, out);
}

// Code points to narrow text: the ANSI code page, or UTF-8 when a character
// had to be replaced.
std::string narrow_encode(const std::u32string &cps) {
  std::string out;
  int used = 0;
  // The choice holds for the whole text, not for single characters. U+00E9 alone becomes the byte
  // E9, but followed by U+4E2D, which the ANSI page lacks, both are written as UTF-8: C3 A9 E4 B8
  // AD.
  if (encode(cps, kAnsiCodePage, out, &used) && !used) return out;
  out.clear();
  for (char32_t c : cps) utf8_append(out, c);
  return out;
}

// ---- language routines ----

struct ConvGuard {
  // Holds a converted argument until the routine returns. The comparison with orig keeps the
  // caller's own variable from being deleted when the conversion hands it back unchanged.
  KWO_VARIABLE *conv, *orig;
  ~ConvGuard() {
    if (conv && conv != orig && (conv->flags & VAR_TEMPORARY)) KWO_Deltmp(conv);
  }
};

// The scalar text of a STRING argument (first element of an array).
std::string string_arg(KWO_VARIABLE *v) {
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  const KWO_STRING *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(v->value.arr->data) : &v->value.str;
  // The character pointer is used only for a nonzero length, so an empty string need not have one.
  return s->slen ? std::string(s->s, (size_t)s->slen) : std::string();
}

// Gives the routines below a result of their own when the argument is to be returned unconverted,
// with its type and shape kept.
KWO_VARIABLE *copy_of(KWO_VARIABLE *v) {
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(v, r);
  return r;
}

// The text is passed as a C string, so anything after an embedded zero byte would be dropped;
// i18n_convertencoding checks for one before it calls this.
KWO_VARIABLE *new_string(const std::string &s) { return KWO_StrToSTRING(s.c_str()); }

KWO_VARIABLE *i18n_convertencoding(int argc, KWO_VARIABLE *argv[], char *) {
  for (int i = 0; i < 3; ++i) {
    if (argv[i]->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(argv[i], MSG_LONGJMP);
    KWO_VarEnsureSimple(argv[i]);
    // One text and two code pages are converted: arrays are refused.
    if (argv[i]->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(argv[i], MSG_LONGJMP);
  }
  KWO_VARIABLE *t = KWO_VarTypeConvert(argv[0], TYP_STRING);
  ConvGuard g{t, argv[0]};
  std::string text = t->value.str.slen ? std::string(t->value.str.s, (size_t)t->value.str.slen) : std::string();
  int from = KWO_LongScalar(argv[1]);
  int to = KWO_LongScalar(argv[2]);
  // Empty text returns before the code pages are looked at, so an unknown number is not reported
  // for it and a fourth argument is not written.
  if (text.empty()) return KWO_StrToSTRING("");
  std::u32string cps;
  char nb[32];
  // Both pages are checked ahead of the conversion, so an unknown number gets its own message
  // instead of the general one about text that cannot be converted.
  if (from != kUtf8CodePage && !codepage_name(from, nb, sizeof nb))
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Unknown source code page: " + std::to_string(from)).c_str());
  if (to != kUtf8CodePage && !codepage_name(to, nb, sizeof nb))
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, ("Unknown target code page: " + std::to_string(to)).c_str());
  if (!decode(text, from, cps) || to_utf16(cps).size() > kConvertUnits)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP,
                ("Text cannot be converted from code page " + std::to_string(from) + ".").c_str());
  std::string out;
  int used = 0;
  encode(cps, to, out, &used);
  // A string ends at its first zero byte: the encodings of 16- and 32-bit
  // units (UTF-16, UTF-32) cannot be held in one and would be cut short.
  if (out.find('\0') != std::string::npos)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP,
                ("Text cannot be converted to code page " + std::to_string(to) + ".").c_str());
  // The optional fourth argument receives 1 if at least one character was replaced by '?',
  // otherwise 0. It is written only after all the checks above have passed.
  if (argc > 3) {
    KWO_ALLTYPES v;
    v.l = used;
    KWO_StoreScalar(argv[3], TYP_LONG, &v);
  }
  return new_string(out);
}

KWO_VARIABLE *i18n_multibytetoutf8(int, KWO_VARIABLE *argv[], char *) {
  std::string text = string_arg(argv[0]);
  // Text that already scans as UTF-8 is returned as it is, since converting it again would encode
  // each of its bytes separately. A lone byte E9 fails the scan and goes on to become C3 A9.
  if (text.empty() || utf8_scan(text.c_str()) == 1) return copy_of(argv[0]);
  std::u32string cps;
  if (!decode(text, kAnsiCodePage, cps)) return copy_of(argv[0]);
  std::string out;
  encode(cps, kUtf8CodePage, out, nullptr);
  return new_string(out);
}

KWO_VARIABLE *i18n_utf8tomultibyte(int, KWO_VARIABLE *argv[], char *) {
  std::string text = string_arg(argv[0]);
  if (text.empty() || utf8_scan(text.c_str()) != 1) return copy_of(argv[0]);
  std::u32string cps;
  if (!utf8_decode_strict(text, cps)) return copy_of(argv[0]);
  std::string out;
  int used = 0;
  // All or nothing: if a single character has no ANSI code, the original text is returned rather
  // than one with '?' in it.
  if (!encode(cps, kAnsiCodePage, out, &used) || used) return copy_of(argv[0]);
  return new_string(out);
}

KWO_VARIABLE *i18n_multibytetowidechar(int, KWO_VARIABLE *argv[], char *) {
  std::string text = string_arg(argv[0]);
  if (text.empty()) return copy_of(argv[0]);
  std::u32string cps;
  if (!narrow_decode(text, cps)) return copy_of(argv[0]);
  std::u16string u = to_utf16(cps);
  KWO_VARIABLE *res;
  // One element for each UTF-16 unit and no terminator, so a character above U+FFFF takes two
  // elements. Empty text has already returned as a string, which avoids a vector of length zero.
  KWO_UINT *d = reinterpret_cast<KWO_UINT *>(KWO_MakeTempVector(TYP_UINT, (KWO_MEMINT)u.size(), 0, &res));
  for (size_t i = 0; i < u.size(); ++i) d[i] = (KWO_UINT)u[i];
  return res;
}

KWO_VARIABLE *i18n_widechartomultibyte(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *v = argv[0];
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  // Strings are refused before the conversion to TYP_UINT, which would otherwise be asked to read
  // their text as a number.
  if (!KWO_TYPE_IS_SIMPLE(v->type) || v->type == TYP_STRING)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Argument must be numeric.");
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_UINT);
  ConvGuard g{c, v};
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(c, &n, &data, 1);
  const KWO_UINT *u = reinterpret_cast<const KWO_UINT *>(data);
  // The units are terminated: a zero unit ends the text.
  std::u16string w;
  for (KWO_MEMINT i = 0; i < n && u[i]; ++i) w.push_back((char16_t)u[i]);
  return new_string(narrow_encode(from_utf16(w.data(), w.size())));
}

// ---- locales ----

// Windows language identifiers of the common locales, by "ll_CC" or "ll".
struct LangId {
  const char *name;
  unsigned id;
};
// Names are compared exactly, including case. The entries without a country serve the second
// search in language_get, which looks for the language alone.
const LangId kLangIds[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en", 0x0409},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de", 0x0407},    {"fr_FR", 0x040C},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr", 0x040C},    {"es_ES", 0x0C0A},
    {"es_MX", 0x080A}, {"es", 0x0C0A},    {"it_IT", 0x0410}, {"it", 0x0410},    {"ja_JP", 0x0411},
    {"ja", 0x0411},    {"ko_KR", 0x0412}, {"ko", 0x0412},    {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
    {"zh_HK", 0x0C04}, {"zh", 0x0804},    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"pt", 0x0816},
    {"ru_RU", 0x0419}, {"ru", 0x0419},    {"nl_NL", 0x0413}, {"nl", 0x0413},    {"sv_SE", 0x041D},
    {"sv", 0x041D},    {"pl_PL", 0x0415}, {"pl", 0x0415},    {"el_GR", 0x0408}, {"el", 0x0408},
    {"da_DK", 0x0406}, {"da", 0x0406},    {"fi_FI", 0x040B}, {"fi", 0x040B},    {"nb_NO", 0x0414},
    {"cs_CZ", 0x0405}, {"cs", 0x0405},    {"hu_HU", 0x040E}, {"hu", 0x040E},    {"tr_TR", 0x041F},
    {"tr", 0x041F},    {"he_IL", 0x040D}, {"he", 0x040D},    {"ar_SA", 0x0401}, {"ar", 0x0401},
};

// The system default locale name: what the environment asks for.
std::string system_locale_name() {
  // The first variable that is set and not empty wins, so LC_ALL overrides LC_CTYPE, and LANG
  // counts only if neither gives a name.
  for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

KWO_VARIABLE *language_get(int, KWO_VARIABLE *[], char *) {
  std::string name = system_locale_name();
  // Cuts off the character set and modifier: "de_DE.UTF-8" becomes "de_DE". A name with neither
  // stays whole, because substr accepts npos as a length.
  std::string base = name.substr(0, name.find_first_of(".@"));
  unsigned id = 0x0409;  // "C" and "POSIX" are US English
  bool found = false;
  for (const LangId &l : kLangIds)
    if (base == l.name) {
      id = l.id;
      found = true;
      break;
    }
  // A country missing from the table falls back to its language: "de_LU" is not listed, so "de"
  // gives 0x0407. If that fails too, the US English value set above remains.
  if (!found) {
    std::string lang = base.substr(0, base.find('_'));
    for (const LangId &l : kLangIds)
      if (lang == l.name) {
        id = l.id;
        break;
      }
  }
  return KWO_GettmpUInt((KWO_UINT)(id & 0xFFFF));
}

// Shared by LOCALE_GET and LOCALE_SET, each of which fills only the fields its own table names.
// The routines zero it first, so the others read as not set. The keyword fields must stay KWO_LONG
// to match TYP_LONG in the tables.
struct LocaleKw {
  int free_required;
  KWO_LONG lc_ctype;
  KWO_LONG lc_numeric;
  KWO_LONG lc_time;
  KWO_LONG process;
};
// Stores a field's byte offset in a pointer-typed member; it is not an address and gets its
// meaning only together with the LocaleKw passed to KWO_KWProcessByOffset.
#define LKW(f) ((char *)offsetof(LocaleKw, f))
KWO_KWDEF kLocaleGetKw[] = {
    {"LC_NUMERIC", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LKW(lc_numeric)},
    {"LC_TIME", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LKW(lc_time)},
    {"PROCESS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LKW(process)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF kLocaleSetKw[] = {
    {"LC_CTYPE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LKW(lc_ctype)},
    {"LC_NUMERIC", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LKW(lc_numeric)},
    {"LC_TIME", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, LKW(lc_time)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef LKW

using KwFree = KWO_KWFreeGuard;

KWO_VARIABLE *locale_get(int argc, KWO_VARIABLE *argv[], char *argk) {
  LocaleKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[1];
  KWO_KWProcessByOffset(argc, argv, argk, kLocaleGetKw, plain, 1, &kw);
  KwFree f{&kw.free_required};
  if (kw.lc_numeric && kw.lc_time) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "LC_NUMERIC and LC_TIME");
  // LC_CTYPE is the category reported when neither keyword is given, which is why the table has no
  // keyword for it.
  int cat = kw.lc_numeric ? LC_NUMERIC : kw.lc_time ? LC_TIME : LC_CTYPE;
  const char *cur = std::setlocale(cat, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the earlier one
  // returned.
  std::string saved = cur ? cur : "C";
  if (kw.process) return KWO_StrToSTRING(saved.c_str());
  // This really switches the category, for the whole process, just to learn the name. The name
  // must be copied before the next call, and the saved locale must be put back before returning.
  const char *def = std::setlocale(cat, "");
  std::string name = def ? def : "";
  std::setlocale(cat, saved.c_str());
  return KWO_StrToSTRING(name.c_str());
}

void locale_set(int argc, KWO_VARIABLE *argv[], char *argk) {
  LocaleKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[2];
  KWO_KWProcessByOffset(argc, argv, argk, kLocaleSetKw, plain, 1, &kw);
  KwFree f{&kw.free_required};
  KWO_VARIABLE *v = plain[0];
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if ((v->flags & VAR_ARRAY) && v->value.arr->n_elts != 1) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  std::string name = string_arg(v);
  // Without keywords these three categories are set and no others; with keywords, only the ones
  // named. setlocale leaves a category as it was when it does not know the name, and its result is
  // not looked at here.
  bool all = !kw.lc_ctype && !kw.lc_numeric && !kw.lc_time;
  if (all || kw.lc_ctype) std::setlocale(LC_CTYPE, name.c_str());
  if (all || kw.lc_numeric) std::setlocale(LC_NUMERIC, name.c_str());
  if (all || kw.lc_time) std::setlocale(LC_TIME, name.c_str());
}

#define FUN(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
// The two numbers are the least and greatest argument counts. The routines depend on them:
// i18n_convertencoding reads argv[0] to argv[2] unchecked and tests argc only for the fourth.
KWO_SYSFUN_DEF2 enc_functions[] = {
    FUN(i18n_convertencoding, "I18N_CONVERTENCODING", 3, 4, 0),
    FUN(i18n_multibytetoutf8, "I18N_MULTIBYTETOUTF8", 1, 1, 0),
    FUN(i18n_multibytetowidechar, "I18N_MULTIBYTETOWIDECHAR", 1, 1, 0),
    FUN(i18n_utf8tomultibyte, "I18N_UTF8TOMULTIBYTE", 1, 1, 0),
    FUN(i18n_widechartomultibyte, "I18N_WIDECHARTOMULTIBYTE", 1, 1, 0),
    FUN(language_get, "LANGUAGE_GET", 0, 0, 0),
    FUN(locale_get, "LOCALE_GET", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS),
};
KWO_SYSFUN_DEF2 enc_procedures[] = {
    FUN(locale_set, "LOCALE_SET", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
};
#undef FUN

}  // namespace

// Pure ASCII gives 0, since it reads the same either way; so do null and text with an invalid
// byte.
int KWO_NeedUTF8Conversion(const char *text) { return text && utf8_scan(text) == 1 ? 1 : 0; }

// Unlike the test above, this one also accepts null and pure ASCII, and gives 0 only for an
// invalid byte.
int KWO_CanUseUTF8Conversion(const char *text) { return !text || utf8_scan(text) >= 0 ? 1 : 0; }

// Returns the number of units including the terminator, or 0 on failure. A call without a buffer
// asks for the size: one accented letter such as U+00E9 needs 2. If the capacity is too small, the
// buffer is left untouched.
int KWO_I18nMultiByteToWide(const char *text, char16_t *buf, int capacity) {
  if (!text) return 0;
  // The strings allocate memory and may throw; the exception is turned into the failure result 0,
  // so callers need to handle only that.
  try {
    std::u32string cps;
    if (!narrow_decode(text, cps)) return 0;
    std::u16string u = to_utf16(cps);
    int need = (int)u.size() + 1;
    if (!buf || capacity <= 0) return need;  // size query
    if (capacity < need) return 0;
    std::memcpy(buf, u.data(), u.size() * sizeof(char16_t));
    buf[u.size()] = 0;
    return need;
  } catch (...) {
    return 0;
  }
}

int KWO_I18nWideToMultiByte(const char16_t *text, char *buf, int capacity) {
  if (!text) return 0;
  try {
    size_t n = 0;
    while (text[n]) ++n;
    std::string out = narrow_encode(from_utf16(text, n));
    int need = (int)out.size() + 1;
    if (!buf || capacity <= 0) return need;  // size query
    if (capacity < need) {
      // A buffer that is too small receives an empty string here, so it can still be read as text
      // after the failure.
      buf[0] = 0;
      return 0;
    }
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return need;
  } catch (...) {
    return 0;
  }
}

extern "C" void kwo_register_encoding_routines(void) {
  // The number of functions follows from the table, so a new row is registered without further
  // change. The count for the procedures below is written out and must be raised when a row is
  // added.
  KWO_SysRtnAdd(enc_functions, 1, (int)(sizeof enc_functions / sizeof enc_functions[0]));
  KWO_SysRtnAdd(enc_procedures, 0, 1);
}
