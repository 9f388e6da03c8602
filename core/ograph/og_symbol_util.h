// Shared by the font and symbol classes: their method bodies over a
// keyword table, the keywords both have, and the symbol's restore step.
#pragma once

#include "og_util.h"

namespace og_sym {

// The first use of a symbol restored from a save file (its private heap
// variables survive collection again); answers the symbol.
KWO_HEAPVAR *settle(KWO_HEAPVAR *s);

// SETPROPERTY: the given keywords applied in list order, a recorded
// refusal raised at the end.
void set_property(const KWO_OG_TABLE *table, const KWO_OG_PROP *props, KWO_HEAPVAR *s, int argc, KWO_VARIABLE *argv[],
                  char *argk);
// GETPROPERTY: the given outputs and the ALL structure of the tags.
void get_property(const KWO_OG_TABLE *table, const KWO_OG_PROP *props, const char *const *all_tags, KWO_HEAPVAR *s,
                  int argc, KWO_VARIABLE *argv[], char *argk);
// Makes the class's keyword table and registers its methods.
template <size_t NF, size_t NP>
KWO_OG_TABLE *register_class(const char *cls, const KWO_OG_PROP *props, KWO_SYSFUN_DEF2 (&functions)[NF],
                             KWO_SYSFUN_DEF2 (&procedures)[NP]) {
  const KWO_OG_PROP *lists[] = {props};
  KWO_OG_TABLE *t = KWO_ogTableMake(cls, lists, 1);
  og::register_table(cls, t);
  KWO_ogAddMethods(functions, 1, static_cast<int>(NF));
  KWO_ogAddMethods(procedures, 0, static_cast<int>(NP));
  return t;
}

// Keywords both classes have: a thickness kept within 0..10 (NaN as 0),
// and NAME (UVALUE is og_attr's).
float thick_of(KWO_VARIABLE *v);
int set_name(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *);
KWO_VARIABLE *get_name(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *);

}  // namespace og_sym
