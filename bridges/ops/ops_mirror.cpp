// The client's mirror of the server's call stack, system variables and heap
// variables. Each report (responses 10, 11, 12) carries only what changed
// since the last one; applying it keeps the mirror equal to the server's
// cache. Every length, count and dimension number the peer sends is checked
// before anything is allocated (bad protocol otherwise).
#include "ops_mirror.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kwo_ops {

namespace {

constexpr int32_t kMaxCount = 1 << 22;  // nodes of one list, frames of one report
constexpr int kMaxDepth = 256;          // nesting of children

struct Reader {
  int fd;
  KWO_OPSError *e;
  bool u8(uint8_t *v) { return KWO_OPSCoreRead(fd, v, 1, e); }
  bool i32(int32_t *v) { return KWO_OPSCoreRead(fd, v, 4, e); }
  bool count(int32_t *v) {
    if (!i32(v)) return false;
    if (*v < 0 || *v > kMaxCount) return bad();
    return true;
  }
  bool text(char *buf, uint64_t cap) { return KWO_OPSCoreReadString(fd, buf, cap, e); }
  bool bad() {
    KWO_OPSCoreErrorBadprotocol(e);
    return false;
  }
  // An allocation failure is not fatal: the report is read on to its end
  // (what could not be kept is dropped) and then counts as failed.
  bool oom = false;
  void *take(size_t n) {
    void *p = calloc(1, n);
    if (!p) oom = true;
    return p;
  }
  // Reads and drops n bytes.
  bool skip(uint64_t n) {
    char buf[4096];
    while (n) {
      uint64_t k = n < sizeof buf ? n : sizeof buf;
      if (!KWO_OPSCoreRead(fd, buf, static_cast<int64_t>(k), e)) return false;
      n -= k;
    }
    return true;
  }
  // A text of capacity cap into a block of its own (null when none could
  // be had: the text is then read into BUF and dropped).
  bool text_block(char **out, uint64_t cap) {
    *out = static_cast<char *>(take(cap));
    if (*out) return text(*out, cap);
    static thread_local char scratch[1025];
    return text(scratch, cap < sizeof scratch ? cap : sizeof scratch);
  }
  // A text of any length (checked against the protocol's limit).
  bool long_text(char **out) {
    int64_t len;
    if (!KWO_OPSCoreRead(fd, &len, 8, e)) return false;
    if (len < 0 || len > KWO_OPS_MAX_TEXT) return bad();
    *out = static_cast<char *>(take(static_cast<size_t>(len) + 1));
    if (!*out) return skip(static_cast<uint64_t>(len));
    return KWO_OPSCoreRead(fd, *out, len, e);
  }
};

void free_node(KWO_OPSVarNode *n);
void free_list(KWO_OPSVarNode *n) {
  while (n) {
    KWO_OPSVarNode *next = n->next;
    free_node(n);
    n = next;
  }
}
void free_value(KWO_OPSVarNode *n) {
  free(n->display_index);
  free(n->owner_name);
  free(n->value_text);
  free(n->display_value);
  n->display_index = nullptr;
  n->owner_name = nullptr;
  n->value_text = nullptr;
  n->display_value = nullptr;
}
void free_node(KWO_OPSVarNode *n) {
  free_list(n->children);
  free_value(n);
  free(n);
}

void clear_flags(KWO_OPSVarNode *n) {
  for (; n; n = n->next) {
    n->change_flags = 0;
    clear_flags(n->children);
  }
}

bool read_list(Reader &r, int32_t n, KWO_OPSVarNode **out, int depth = 0);

// One node with its subtree; *out stays null when the node could not be
// kept (allocation failure: the node is still read to its end).
bool read_node(Reader &r, KWO_OPSVarNode **out, int depth) {
  if (depth > kMaxDepth) return r.bad();
  KWO_OPSVarNode local{};
  auto *n = static_cast<KWO_OPSVarNode *>(r.take(sizeof(KWO_OPSVarNode)));
  bool kept = n != nullptr;
  if (!kept) n = &local;
  bool ok = [&] {
    if (!r.text(n->name, sizeof n->name) || !r.u8(&n->change_flags)) return false;
    if (n->change_flags & 0x1) {
      uint8_t dims;
      if (!r.u8(&dims)) return false;
      n->n_dims = dims & 0x7f;
      if (n->n_dims > 8) return r.bad();
      if (dims & 0x80) {
        int64_t idx[8] = {};
        if (n->n_dims && !KWO_OPSCoreRead(r.fd, idx, 8 * n->n_dims, r.e)) return false;
        n->display_index = static_cast<int64_t *>(r.take(sizeof idx));
        if (n->display_index) memcpy(n->display_index, idx, sizeof idx);
      }
      if (!KWO_OPSCoreRead(r.fd, &n->handle, 8, r.e) || !r.u8(&n->type) || !r.u8(&n->attributes)) return false;
      if ((n->attributes & 0x4) && !r.text_block(&n->owner_name, 1001)) return false;
      if (!r.long_text(&n->value_text)) return false;
      if (n->n_dims && n->type != 8 && !r.text_block(&n->display_value, 80)) return false;
    }
    if (n->change_flags & 0x2) {
      if (!r.count(&n->child_count)) return false;
      if (!read_list(r, n->child_count, &n->children, depth + 1)) return false;
    }
    return true;
  }();
  if (kept) {
    *out = n;
  } else {
    free_list(local.children);
    free_value(&local);
  }
  return ok;
}

bool read_list(Reader &r, int32_t n, KWO_OPSVarNode **out, int depth) {
  KWO_OPSVarNode **link = out;
  for (int32_t i = 0; i < n; i++) {
    KWO_OPSVarNode *node = nullptr;
    bool ok = read_node(r, &node, depth);
    if (node) {
      *link = node;
      link = &node->next;
    }
    if (!ok) return false;
  }
  return true;
}

// Heap names order by their heap id, all others byte by byte.
long heap_id(const char *name) {
  if (strncmp(name, "<PtrHeapVar", 11) && strncmp(name, "<ObjHeapVar", 11)) return -1;
  return strtol(name + 11, nullptr, 10);
}
int compare(const char *a, const char *b, bool heap) {
  if (heap) {
    long x = heap_id(a), y = heap_id(b);
    if (x >= 0 && y >= 0) return x < y ? -1 : x > y ? 1 : 0;
  }
  return strcmp(a, b);
}


// Folds a received node into the mirror's node of the same name.
void merge_node(KWO_OPSVarNode *m, KWO_OPSVarNode *rx) {
  m->change_flags = rx->change_flags;
  if (rx->change_flags & 0x1) {
    free_value(m);
    m->n_dims = rx->n_dims;
    m->display_index = rx->display_index;
    m->display_value = rx->display_value;
    m->owner_name = rx->owner_name;
    m->type = rx->type;
    m->attributes = rx->attributes;
    m->handle = rx->handle;
    m->value_text = rx->value_text;
    rx->display_index = nullptr;
    rx->display_value = nullptr;
    rx->owner_name = nullptr;
    rx->value_text = nullptr;
  }
  if (!(rx->change_flags & 0x2)) {
    clear_flags(m->children);
  } else {
    int32_t n = 0;
    for (KWO_OPSVarNode *c = m->children; c; c = c->next) n++;
    if ((rx->change_flags & 0x4) || n != rx->child_count) {
      // Replaced children (also a pairwise list of another length).
      free_list(m->children);
      m->children = rx->children;
      m->child_count = rx->child_count;
      rx->children = nullptr;
    } else {
      KWO_OPSVarNode *c = m->children, *d = rx->children;
      rx->children = nullptr;
      while (c && d) {
        KWO_OPSVarNode *dn = d->next;
        d->next = nullptr;
        merge_node(c, d);  // frees d
        c = c->next;
        d = dn;
      }
    }
  }
  free_node(rx);
}

// Merges a received list (already read) into the mirror's list; true when
// something changed.
bool merge_into(KWO_OPSVarNode **head, KWO_OPSVarNode *received, bool heap) {
  bool changed = false;
  KWO_OPSVarNode **link = head;
  KWO_OPSVarNode *cur = *head;
  while (received) {
    KWO_OPSVarNode *rx = received;
    received = rx->next;
    rx->next = nullptr;
    for (;;) {
      int cmp = cur ? compare(rx->name, cur->name, heap) : -1;
      if (cur && cmp == 0) {
        merge_node(cur, rx);
        if (cur->change_flags & 0x3) changed = true;
        link = &cur->next;
        cur = cur->next;
        break;
      }
      if (!cur || cmp < 0) {
        rx->next = cur;
        *link = rx;
        link = &rx->next;
        changed = true;
        break;
      }
      *link = cur->next;
      free_node(cur);
      cur = *link;
      changed = true;
    }
  }
  while (cur) {
    *link = cur->next;
    free_node(cur);
    cur = *link;
    changed = true;
  }
  return changed;
}

void free_frames(StackMirror &s, int from) {
  for (int i = from; i < s.count; i++) {
    free_list(s.frames[i].variables);
    s.frames[i] = KWO_OPSFrame{};
  }
}

void cut(StackMirror &s, int k, bool &changed) {
  if (s.count > k) {
    free_frames(s, k);
    s.count = k;
    changed = true;
  }
}

bool read_frame(Reader &r, KWO_OPSFrame &f, KWO_OPSVarNode **vars) {
  f = KWO_OPSFrame{};
  *vars = nullptr;
  if (!r.i32(&f.level) || !r.u8(&f.flags)) return false;
  if ((f.flags & 0x1) && !r.text(f.routine, sizeof f.routine)) return false;
  if (f.flags & 0x2) {
    if (!r.u8(&f.location_flags)) return false;
    if ((f.location_flags & 0x1) && !r.text(f.file, sizeof f.file)) return false;
    if ((f.location_flags & 0x2) && !r.i32(&f.line)) return false;
  }
  if (f.flags & 0x4) {
    if (!r.count(&f.variable_count)) return false;
    if (!read_list(r, f.variable_count, vars)) return false;
  }
  return true;
}

}  // namespace

void mirror_free(StackMirror &s, ListMirror &sys, ListMirror &heap) {
  free_frames(s, 0);
  free(s.frames);
  s = StackMirror{};
  free_list(sys.first);
  free_list(heap.first);
  sys = ListMirror{};
  heap = ListMirror{};
}

int mirror_read_list(int fd, ListMirror &m, bool heap, KWO_OPSBodyVarList *out, KWO_OPSError *e) {
  Reader r{fd, e};
  uint8_t changed;
  if (!r.u8(&changed)) return 0;
  if (!changed) {
    clear_flags(m.first);
    m.changed = 0;
    *out = KWO_OPSBodyVarList{m.count, 0, 0, m.first};
    return 1;
  }
  int32_t n;
  uint8_t failed;
  if (!r.count(&n) || !r.u8(&failed)) return 0;
  if (failed) {
    free_list(m.first);
    m.first = nullptr;
    m.count = 0;
    m.changed = 1;
    m.send_all = 1;
    *out = KWO_OPSBodyVarList{0, 1, 1, nullptr};
    return 1;
  }
  KWO_OPSVarNode *received = nullptr;
  bool ok = read_list(r, n, &received);
  if (!ok || r.oom) {
    // The mirror is dropped; the next request asks for everything.
    free_list(received);
    free_list(m.first);
    m.first = nullptr;
    m.count = 0;
    m.changed = 1;
    m.send_all = 1;
    *out = KWO_OPSBodyVarList{0, 1, 1, nullptr};
    if (ok) KWO_OPSCoreErrorNosyscode(KWO_OPS_E_NOMEM, e);
    return ok;
  }
  m.changed = merge_into(&m.first, received, heap) ? 1 : 0;
  m.count = n;
  *out = KWO_OPSBodyVarList{m.count, 0, m.changed, m.first};
  return 1;
}

int mirror_read_stack(int fd, StackMirror &s, KWO_OPSBodyStack *out, KWO_OPSError *e) {
  Reader r{fd, e};
  uint8_t changed_byte;
  if (!r.u8(&changed_byte)) return 0;
  if (!changed_byte) {
    for (int i = 0; i < s.count; i++) {
      s.frames[i].flags = 0;
      clear_flags(s.frames[i].variables);
    }
    s.changed = 0;
    *out = KWO_OPSBodyStack{s.count, s.count ? s.frames[s.count - 1].level : 0, 0, 0, s.frames};
    return 1;
  }
  int32_t S, T;
  uint8_t failed;
  auto error_path = [&](bool report_failed) {
    free_frames(s, 0);
    s.count = 0;
    s.changed = 1;
    s.send_all = 1;
    *out = KWO_OPSBodyStack{0, 0, static_cast<uint8_t>(report_failed ? 1 : 0), 1, nullptr};
  };
  if (!r.count(&S) || !r.i32(&T) || !r.u8(&failed)) return error_path(false), 0;
  if (failed) return error_path(true), 1;
  bool changed = false;
  if (S > s.capacity) {
    int cap = s.capacity ? s.capacity : S;
    if (cap < 64) cap = 64;
    while (cap < S) cap *= 2;
    auto *nf = static_cast<KWO_OPSFrame *>(r.take(static_cast<size_t>(cap) * sizeof(KWO_OPSFrame)));
    if (!nf) {
      // The frames are read away; the report counts as failed.
      for (int32_t i = 0; i < S; i++) {
        KWO_OPSFrame scratch;
        KWO_OPSVarNode *vars = nullptr;
        bool ok = read_frame(r, scratch, &vars);
        free_list(vars);
        if (!ok) return error_path(false), 0;
      }
      error_path(true);
      KWO_OPSCoreErrorNosyscode(KWO_OPS_E_NOMEM, e);
      return 1;
    }
    if (s.count) memcpy(nf, s.frames, static_cast<size_t>(s.count) * sizeof(KWO_OPSFrame));
    free(s.frames);
    s.frames = nf;
    s.capacity = cap;
    changed = true;
  }
  // Frames 0 and 1 stay; from index 2 on the frames hold consecutive levels
  // and move so that each keeps its level.
  int F = s.count;
  if (F >= 3 && S >= 3) {
    int L2 = s.frames[2].level, R2 = T - S + 3;
    if (L2 > R2) {
      int sh = L2 - R2;
      if (sh <= S - 2) {
        if (F > S - sh) cut(s, S - sh, changed), F = s.count;
        for (int i = F - 1; i >= 2; i--) s.frames[i + sh] = s.frames[i];
        for (int i = 2; i < 2 + sh; i++) s.frames[i] = KWO_OPSFrame{};
        F += sh;
        s.count = F;
      } else {
        cut(s, 2, changed);
        F = s.count;
      }
      changed = true;
    } else if (L2 < R2) {
      int sh = R2 - L2;
      if (sh < F - 2) {
        for (int i = 2; i < 2 + sh; i++) free_list(s.frames[i].variables);
        for (int i = 2; i + sh < F; i++) s.frames[i] = s.frames[i + sh];
        F -= sh;
        for (int i = F; i < F + sh; i++) s.frames[i] = KWO_OPSFrame{};
        s.count = F;
      } else {
        cut(s, 2, changed);
        F = s.count;
      }
      changed = true;
    }
  }
  if (F > S) cut(s, S, changed), F = s.count;
  if (S > F) {
    for (int i = F; i < S; i++) s.frames[i] = KWO_OPSFrame{};
    changed = true;
  }
  int F0 = F;
  s.count = S;
  for (int idx = S - 1; idx >= 0; idx--) {
    KWO_OPSFrame got;
    KWO_OPSVarNode *vars = nullptr;
    if (!read_frame(r, got, &vars)) {
      free_list(vars);
      error_path(false);
      return 0;
    }
    if (r.oom) {
      // Nothing more is kept; the rest is read away below.
      free_list(vars);
      continue;
    }
    KWO_OPSFrame &m = s.frames[idx];
    if (idx >= F0) {
      m = got;
      m.variables = vars;
      continue;
    }
    m.level = got.level;
    uint8_t flags = got.flags;
    if (flags & 0x1) {
      free_list(m.variables);
      m = got;
      m.variables = vars;
      changed = true;
      continue;
    }
    m.flags = flags;
    if (flags & 0x2) {
      m.location_flags = got.location_flags;
      if (got.location_flags & 0x1) memcpy(m.file, got.file, sizeof m.file);
      if (got.location_flags & 0x2) m.line = got.line;
      changed = true;
    }
    if (flags & 0x4) {
      m.variable_count = got.variable_count;
      if (merge_into(&m.variables, vars, false)) {
        m.flags |= 0x4;
        changed = true;
      } else {
        m.flags &= static_cast<uint8_t>(~0x4);
      }
    } else {
      free_list(vars);
      clear_flags(m.variables);
    }
  }
  if (r.oom) {
    error_path(true);
    KWO_OPSCoreErrorNosyscode(KWO_OPS_E_NOMEM, e);
    return 1;
  }
  s.changed = changed ? 1 : 0;
  *out = KWO_OPSBodyStack{S, T, 0, s.changed, s.frames};
  return 1;
}

}  // namespace kwo_ops
