// Token helpers shared by the scanner, parser and grammar actions.
#pragma once
#include <cstring>

#include "kwo/compiler.h"

// An identifier or function-name token keeps its upper-case text and its
// identifier entry in the value area.
static inline void kwo_tok_set_name(KWO_TOKEN *tk, const char *text, KWO_IDENT *id) {
  std::memcpy(tk->value.bytes, &text, sizeof text);
  std::memcpy(tk->value.bytes + 8, &id, sizeof id);
}
static inline const char *kwo_tok_name(const KWO_TOKEN *tk) {
  const char *t;
  std::memcpy(&t, tk->value.bytes, sizeof t);
  return t;
}
static inline KWO_IDENT *kwo_tok_ident(const KWO_TOKEN *tk) {
  KWO_IDENT *id;
  std::memcpy(&id, tk->value.bytes + 8, sizeof id);
  return id;
}
