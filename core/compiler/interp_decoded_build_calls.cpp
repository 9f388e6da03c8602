// The translation of calls into decoded entries.
#include "compiler/interp_decoded_builder.h"

namespace kwo_decoded {
namespace build {

// OP_CALL: the kind of call site, its side record, and "x = f(...)".
void Builder::call(UCHAR *p, int32_t off, int32_t next) {
  uint32_t cflags = kwo_code_u32(p, KWO_OFF_CALL_FLAGS);
  int tail = kwo_code_i16(p, KWO_OFF_CALL_TAIL);
  CallSide s{};
  s.argc = kwo_code_u16(p, KWO_OFF_CALL_ARGC);
  s.fn = (cflags & KWO_CALL_FUNCTION) != 0;
  s.resume = p + KWO_LEN_CALL_HEADER + tail;
  DKind k = K_CALL_GEN;
  if ((cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_RESOLVED | KWO_CALL_LIFECYCLE)) ==
          KWO_CALL_METHOD &&
      tail == 0 && s.argc > 0) {
    k = K_METHOD;
  } else if ((cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_SYSTEM)) == KWO_CALL_SYSTEM) {
    s.sysrtn = static_cast<KWO_SYSFUN_DEF2 *>(kwo_code_ptr(p, KWO_OFF_CALL_RTN));
    bool in_order = s.sysrtn != nullptr;
    if (in_order && tail > 0) {
      if (s.argc >= 256) {
        in_order = false;
      } else {
        UCHAR *perm = p + KWO_OFF_CALL_PERM;
        for (int i = 0; in_order && i < s.argc; i++) in_order = perm[i] == i;
        if (in_order) s.argk = reinterpret_cast<char *>(perm + s.argc);
      }
    }
    if (in_order) k = K_SYSCALL;
  } else if (!(cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_SYSTEM))) {
    s.callee = static_cast<PROBLK *>(kwo_code_ptr(p, KWO_OFF_CALL_RTN));
    s.planned = tail != 0;
    if (s.callee) k = K_CALL;
  }
  int32_t e = emit(k, p);
  map_below(e, pic_.size());
  (void)off;
  // The call takes its arguments; the picture below them stays (a call
  // writes out its arguments alone).
  int n = (int)pic_.size() - s.argc;
  pic_.resize((size_t)n);
  uint32_t dest = slot_word((uint32_t)n);
  call_next_ = next;
  if (s.fn) {
    uint32_t w;
    int32_t after;
    if (store_after(next, &w, &after)) {
      dest = w;
      call_next_ = after;
    } else {
      push_slot();
    }
  }
  note_local(dest);
  side_call(e, s);
  calls_.back().msite = {};
  call_dest_.push_back(dest);
}

}  // namespace build
}  // namespace kwo_decoded
