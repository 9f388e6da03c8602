// Method bodies and keywords shared by the font and symbol classes.
#include <algorithm>
#include <cmath>

#include "og_palette_util.h"
#include "og_symbol_util.h"

namespace og_sym {

// Runs property calls for two classes by parsing the arguments against a keyword table into a call
// record, then passing that record to the class's property list. Setting ends by raising what the
// record collected, while getting answers the requested outputs and builds the ALL structure only
// when asked.
void set_property(const KWO_OG_TABLE *table, const KWO_OG_PROP *props, KWO_HEAPVAR *s, int argc, KWO_VARIABLE *argv[],
                  char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, table, argc, argv, argk, KWO_OG_SET, plain);
  KWO_ogApply(&call, s, props);
  KWO_ogRaise(&call, MSG_LONGJMP);
}

void get_property(const KWO_OG_TABLE *table, const KWO_OG_PROP *props, const char *const *all_tags, KWO_HEAPVAR *s,
                  int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_ogAnswer(&call, s, props);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, s, all_tags), all);
}

float thick_of(KWO_VARIABLE *v) {
  const float t = static_cast<float>(KWO_DoubleScalar(v));
  // NaN is tested first because std::clamp would let it through: both of its comparisons are
  // false. So 12 gives 10 and -1 gives 0.
  return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 10.0f);
}

int set_name(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  KWO_ogStoreText(og::str(s, "NAME"), og::text_of(v).c_str());
  return 1;
}
KWO_VARIABLE *get_name(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_StrToSTRING(KWO_ogText(og::str(s, "NAME")));
}

}  // namespace og_sym
