// The device text layout behind the CreateText, DestroyText and
// GetTextExtent slots: UTF-8 rewritten to !Z codes, the string cut into runs
// by the "!" command walker, each run measured with the context's font
// engine, the runs placed on lines and the lines aligned.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devservices/ds_internal.h"
#include "kwo/ds_text.h"

namespace {

const char *const kCacheUse = "text cache";
const char *const kNodeUse = "text substring";

// The bytes of a UTF-8 sequence that starts with b; 0 for no lead byte.
int utf8_length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// A text of well-formed UTF-8 with at least one multi-byte character is
// rewritten with every such character as a !Z code (and, without formatting,
// every '!' doubled so that it stays literal); answers false when the text
// is to be taken as plain bytes. A lead byte cut off by the end is dropped.
bool rewrite_utf8(const char *text, size_t n, bool formatting, std::string *out) {
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t complete = 0;
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const int len = utf8_length(s[i]);
    if (!len) return false;
    if (i + static_cast<size_t>(len) > n) {
      ++i;  // cut off: the lead byte is skipped, what follows is scanned on
      continue;
    }
    for (int k = 1; k < len; ++k)
      if (!continuation(s[i + static_cast<size_t>(k)])) return false;
    ++complete;
    i += static_cast<size_t>(len);
  }
  if (!complete) return false;
  out->clear();
  out->reserve(n * 2);
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      if (b == '!' && !formatting) out->push_back('!');
      out->push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const int len = utf8_length(b);
    if (i + static_cast<size_t>(len) > n) {
      ++i;
      continue;
    }
    uint32_t cp = b & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (s[i + static_cast<size_t>(k)] & 0x3Fu);
    // The whole code point: the walker reads up to eight hex digits.
    char code[16];
    std::snprintf(code, sizeof code, "!Z(%04X)", cp);
    out->append(code);
    i += static_cast<size_t>(len);
  }
  return true;
}

// Sets the walker's code page for one run and puts back the process code
// page however the run ends.
struct CodePageRun {
  int setting;
  explicit CodePageRun(int s) : setting(s) {
    if (setting) KWO_hersh_SetCodePage(setting);
  }
  ~CodePageRun() {
    if (setting) KWO_hersh_SetCodePage(0);
  }
  CodePageRun(const CodePageRun &) = delete;
  CodePageRun &operator=(const CodePageRun &) = delete;
};

void to_extent(const double box[8], KWO_TEXT_EXTENT *e) {
  for (int i = 0; i < 8; ++i) e->e[i] = static_cast<float>(box[i]);
}

// The vector-font measure of a run; plain bytes that are not UTF-8 (the
// text was not rewritten) are single characters.
void vector_measure(int font, const char *text, int32_t n, bool codes, KWO_TEXT_EXTENT *e) {
  CodePageRun run(codes ? 1 : -1);
  double box[8];
  KWO_hershStringExtent(font, text, n, 0, box);
  to_extent(box, e);
}

void free_chain(KWO_DS_TEXT_SUBSTRING *s) {
  while (s) {
    KWO_DS_TEXT_SUBSTRING *next = s->next;
    KWO_MemFreeErrstate(s, "substring");
    s = next;
  }
}

// Frees everything a cache holds and the cache; answers the last free's result.
int release(KWO_DS_CONTEXT *ctx, KWO_DS_TEXT_CACHE *c, int action, KWO_MSG_ERRSTATE *es, const char *use) {
  free_chain(c->substrings);
  c->substrings = nullptr;
  DIST *t = ctx ? ctx->dist : nullptr;
  if (t && c->polygonCache) t->DestroyPolygonCache(ctx, c->polygonCache, action, es);
  if (t && c->texture) t->DestroyTexture(ctx, static_cast<KWO_DS_TEXTURE *>(c->texture), action, es);
  if (c->glyphLayout) KWO_MemFreeErrstate(c->glyphLayout, "Text layout");
  return KWO_MemFreeErrstate(c, use);
}

// Frees a cache under construction when the layout unwinds.
struct CacheGuard {
  KWO_DS_CONTEXT *ctx;
  KWO_DS_TEXT_CACHE *cache;
  ~CacheGuard() {
    if (cache) release(ctx, cache, MSG_SUPPRESS, nullptr, "text cache struct");
  }
};

// Ends an engine's walk however the layout ends.
struct EngineWalk {
  KWO_DS_CONTEXT *ctx;
  const KWO_DS_FONT_ENGINE *engine;
  void *walk = nullptr;
  ~EngineWalk() {
    if (engine) engine->endWalk(ctx, walk);
  }
};

// Lines and alignment of a text of more than one line: the ink box moves
// into the frame whose last baseline is y = 0, and each line is shifted by
// the alignment times the difference of its ink width from the widest.
void align_lines(KWO_DS_TEXT_CACHE *c, int32_t top_line, float bottom) {
  float *R = c->extent.e;
  R[6] = bottom + (R[6] - R[7]);
  R[7] = bottom;
  std::vector<float> lo(static_cast<size_t>(top_line) + 1, 3.4028235e38f), hi(lo.size(), -3.4028235e38f);
  for (KWO_DS_TEXT_SUBSTRING *s = c->substrings; s; s = s->next) {
    if (s->line < 0 || s->line > top_line) continue;
    const size_t l = static_cast<size_t>(s->line);
    lo[l] = std::min(lo[l], s->inkLeft);
    hi[l] = std::max(hi[l], s->inkRight);
  }
  const double width = static_cast<double>(R[5]) - R[4];
  for (KWO_DS_TEXT_SUBSTRING *s = c->substrings; s; s = s->next) {
    if (s->line < 0 || s->line > top_line) continue;
    const size_t l = static_cast<size_t>(s->line);
    const double shift = (width - (static_cast<double>(hi[l]) - lo[l])) * c->hAlign;
    s->xOffset += shift;
    // The ink edges follow the run they describe.
    s->inkLeft = static_cast<float>(s->inkLeft + shift);
    s->inkRight = static_cast<float>(s->inkRight + shift);
  }
}

}  // namespace

extern "C" {

KWO_DS_TEXT_CACHE *KWO_DSCreateText(KWO_DS_CONTEXT *ctx, const char *text, int formatting, int kerning,
                                    const float alignment[2], int action, KWO_MSG_ERRSTATE *errstate) {
  // Without a record of the caller's the messages go to the session's state.
  KWO_MSG_ERRSTATE *const es = errstate ? errstate : KWO_MessageGlobalErrstate();
  if (!text) text = "";
  const size_t given = std::strlen(text);
  std::string rewritten;
  const bool utf8 = rewrite_utf8(text, given, formatting != 0, &rewritten);
  const char *src = utf8 ? rewritten.data() : text;
  const size_t n = utf8 ? rewritten.size() : given;
  if (n > static_cast<size_t>(INT32_MAX) - sizeof(KWO_DS_TEXT_CACHE) - 1) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "text too long to lay out");
    return nullptr;
  }
  auto *c = static_cast<KWO_DS_TEXT_CACHE *>(
      KWO_MemAllocErrstate(sizeof(KWO_DS_TEXT_CACHE) + n + 1, kCacheUse, action, es));
  if (!c) return nullptr;
  std::memset(c, 0, sizeof *c);
  c->text = reinterpret_cast<char *>(c + 1);
  std::memcpy(c->text, src, n);
  c->text[n] = '\0';
  c->length = static_cast<int32_t>(n);
  c->hAlign = alignment ? alignment[0] : 0.0f;
  c->vAlign = alignment ? alignment[1] : 0.0f;
  c->fontScale = 1.0f;
  CacheGuard guard{ctx, c};

  const int kind = ctx ? ctx->fontKind : 0;
  KWO_HERSH_FONT_PAIR pair{0, 0};
  KWO_HERSH_FONT_CB cb = nullptr;
  void *user = nullptr;
  EngineWalk walk{ctx, nullptr};
  if (kind == KWO_DS_FONT_VECTOR) {
    pair.initial = pair.current = ctx->fontNumber;
    KWO_hersh_LoadFont(pair.current);
    cb = KWO_hershFontCallback;
    user = &pair;
  } else if (kind == KWO_DS_FONT_TRUETYPE || kind == KWO_DS_FONT_FREETYPE) {
    const KWO_DS_FONT_ENGINE *eng = KWO_DSFontEngine(kind);
    if (kind == KWO_DS_FONT_TRUETYPE && !eng->ready(ctx)) {
      guard.cache = nullptr;
      release(ctx, c, action, es, "DSCreateText");
      KWO_MessageSyscode2(KWO_M_BAD_FONTSTATUS, 0, 0, action, es, "TrueType");
      return nullptr;
    }
    walk.engine = eng;
    walk.walk = eng->beginWalk(ctx, &cb);
    user = walk.walk;
  } else {
    guard.cache = nullptr;
    release(ctx, c, action, es, "Invalid Text Mode");
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "Invalid Text Mode");
    return nullptr;
  }
  const KWO_DS_FONT_ENGINE *eng = walk.engine;
  // An outline engine measures at the context's size; with no usable size
  // (FreeType) a run has no extent.
  bool sized = true;
  if (eng) sized = eng->setSize(ctx, ctx->fontSize) != 0 && (kind != KWO_DS_FONT_FREETYPE || ctx->fontSize > 1e-6f);
  auto measure = [&](const char *t, int32_t len, KWO_TEXT_EXTENT *E) {
    std::memset(E, 0, sizeof *E);
    if (!sized) return;
    const float scale = eng->measure(ctx, walk.walk, t, len, kerning, E);
    if (kind == KWO_DS_FONT_TRUETYPE && (ctx->flags & KWO_DS_FEEDBACK)) c->fontScale = scale;
  };

  KWO_TEXT_FORMAT_STATE st;
  KWO_hersh_FormatInit(&st, c->text, c->length, user, cb, (utf8 || formatting) ? 1 : 0, 0, action, es);
  const int set = kind == KWO_DS_FONT_VECTOR ? 3 : 2;
  KWO_TEXT_STEP step;
  KWO_DS_TEXT_SUBSTRING **tail = &c->substrings;
  float *R = c->extent.e;
  int32_t top_line = -1;
  float bottom = 0.0f;
  bool first = true;
  struct {
    double x;
    float scale, offset;
    int32_t line;
  } pen = {0.0, 1.0f, 0.0f, 0};
  while (KWO_hersh_FormatNext(&st, &step, set)) {
    const bool codes = (step.flags & KWO_DS_TEXT_CODES) != 0;
    // A run of codes lives in the walker's buffer: the node keeps a copy.
    const size_t own = codes && step.n > 0 ? static_cast<size_t>(step.n) : 0;
    auto *s = static_cast<KWO_DS_TEXT_SUBSTRING *>(
        KWO_MemAllocErrstate(sizeof(KWO_DS_TEXT_SUBSTRING) + own, kNodeUse, MSG_SUPPRESS, es));
    if (!s) {
      guard.cache = nullptr;
      release(ctx, c, action, es, "text cache struct");
      KWO_MessageThrowErrstate(action, es);
      return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    *tail = s;
    tail = &s->next;
    s->text = step.text;
    if (own) {
      s->text = reinterpret_cast<char *>(s + 1);
      std::memcpy(s->text, step.text, own);
    }
    s->length = step.n;
    s->xOffset = step.pen_x;
    s->yOffset = step.offset;
    s->scale = step.size;
    s->flags = step.flags & (KWO_DS_TEXT_CODES | KWO_DS_TEXT_SYMBOL);
    s->line = step.line;
    s->sourceStart = step.start;
    s->sourceEnd = step.end;
    // The walker marks only the empty runs it yields between two such
    // commands: a run whose level, line or pen differs from where the last
    // one ended came after one as well.
    s->moved = step.pos_changed || s->line != pen.line || s->scale != pen.scale || s->yOffset != pen.offset ||
               s->xOffset != pen.x;

    KWO_TEXT_EXTENT E;
    if (kind == KWO_DS_FONT_VECTOR) {
      s->font = pair.current;
      vector_measure(pair.current, s->text, s->length, codes, &E);
    } else {
      int32_t command = 0;
      s->font = eng->currentFont(walk.walk, &command);
      if (kind == KWO_DS_FONT_TRUETYPE) s->fontCommand = command;
      const int page = codes ? 1 : (s->flags & KWO_DS_TEXT_SYMBOL) ? -1 : 0;
      const bool switched = page && eng->setCodePage(ctx, walk.walk, page);
      measure(s->text, s->length, &E);
      if (switched) eng->setCodePage(ctx, walk.walk, 0);
    }
    const double sc = s->scale, x = s->xOffset, y = s->yOffset;
    // The walker leaves the pen to its caller.
    st.pen_x = x + sc * E.e[KWO_TEXT_ADVANCE];
    pen = {st.pen_x, s->scale, s->yOffset, s->line};
    s->inkLeft = static_cast<float>(sc * E.e[4] + x);
    s->inkRight = static_cast<float>(sc * E.e[5] + x);
    // One nominal line height per line, below the run's own scaling.
    const double top = sc * E.e[6] + y - s->line, low = sc * E.e[7] + y - s->line;
    const float v[8] = {static_cast<float>(sc * E.e[0] + y), static_cast<float>(std::min(sc * E.e[1] + y, 0.0)),
                        static_cast<float>(sc * E.e[2] + x), static_cast<float>(sc * E.e[3]),
                        s->inkLeft, s->inkRight, static_cast<float>(top), static_cast<float>(low)};
    if (first) {
      std::memcpy(R, v, sizeof v);
      first = false;
    } else {
      for (int i : {0, 2, 5, 6}) R[i] = std::max(R[i], v[i]);
      for (int i : {1, 4, 7}) R[i] = std::min(R[i], v[i]);
    }
    const float base_low = static_cast<float>(sc * E.e[7] + y);
    if (s->line > top_line) {
      top_line = s->line;
      bottom = 0.0f;
    }
    if (s->line == top_line) bottom = std::min(bottom, base_low);
  }
  if (first) {
    if (kind == KWO_DS_FONT_VECTOR) {
      vector_measure(pair.current, c->text, 0, false, &c->extent);
    } else {
      measure(nullptr, 0, &c->extent);
    }
  } else if (top_line > 0) {
    align_lines(c, top_line, bottom);
  }
  guard.cache = nullptr;
  return c;
}

int KWO_DSDestroyText(KWO_DS_CONTEXT *ctx, KWO_DS_TEXT_CACHE *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!cache) return 0;
  return release(ctx, cache, action, errstate, "text cache struct");
}

void KWO_DSGetTextExtent(KWO_DS_CONTEXT *, const KWO_DS_TEXT_CACHE *cache, float out[8]) {
  if (!out) return;
  if (!cache) {
    std::memset(out, 0, 8 * sizeof(float));
    return;
  }
  std::memcpy(out, cache->extent.e, 8 * sizeof(float));
}

void *KWO_DSCreateTextSlot(KWO_DS_CONTEXT *ctx, const void *request) {
  const auto *r = static_cast<const KWO_DS_TEXT_REQUEST *>(request);
  if (!r) return KWO_DSCreateText(ctx, nullptr, 0, 0, nullptr, MSG_LONGJMP, nullptr);
  return KWO_DSCreateText(ctx, r->text, r->formatting, r->kerning, r->alignment, r->action, r->errstate);
}

void KWO_DSDestroyTextSlot(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DSDestroyText(ctx, static_cast<KWO_DS_TEXT_CACHE *>(cache), action, errstate);
}

void KWO_DSGetTextExtentSlot(KWO_DS_CONTEXT *ctx, void *cache, float *out) {
  KWO_DSGetTextExtent(ctx, static_cast<const KWO_DS_TEXT_CACHE *>(cache), out);
}

}  // extern "C"
