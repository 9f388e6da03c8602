// Floating-point exceptions: the processor's sticky flags turned into the
// system's math-error bits, accumulated in one word and reported as messages.
#include <fenv.h>

#include "kwo/interp.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "runtime/runtime_int.h"

namespace {

unsigned g_math_word = 0;  // accumulated math-error bits (main thread only)
int g_trap_mode = 0;       // 1 while trapping on all but inexact
int g_except_level = 1;

const struct {
  unsigned bit;
  const char *text;
} kReportOrder[] = {
    {0x1, "Integer divide by 0"},       {0x10, "Floating divide by 0"},
    {0x20, "Floating underflow"},       {0x40, "Floating overflow"},
    {0x80, "Floating illegal operand"}, {0x2, "Integer overflow"},
    {0x4, "Signaling Not a Number"},    {0x8, "Infinity - Infinity"},
    {0x100, "Infinity / Infinity"},     {0x200, "Zero / Zero"},
    {0x400, "Infinity times 0"},        {0x800, "Unordered compare"},
    {0x1000, "Square root of a negative"}, {0x2000, "Conversion to integer error"},
};

void apply_mode() {
  fesetenv(FE_DFL_ENV);
  if (g_trap_mode) {
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW | FE_UNDERFLOW);
  } else {
    fedisableexcept(FE_ALL_EXCEPT);
  }
}

// Reads and clears this thread's status; inexact alone maps to nothing.
int read_processor() {
  int st = fetestexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  int bits = 0;
  if (st & FE_INVALID) bits |= 0x80;
  if (st & FE_DIVBYZERO) bits |= 0x10;
  if (st & FE_OVERFLOW) bits |= 0x40;
  if (st & FE_UNDERFLOW) bits |= 0x20;
  if (bits) apply_mode();  // a reset of the unit also resets its modes
  return bits;
}

}  // namespace

extern "C" {

int KWO_ExceptReadFPE(void) { return read_processor(); }

void KWO_ExceptAddFPE(int bits) { g_math_word |= static_cast<unsigned>(bits) & 0xFFFF; }

int KWO_ExceptClearFPE(int keep) {
  int bits = (read_processor() | static_cast<int>(g_math_word)) & 0xFFFF;
  if (keep) g_math_word = static_cast<unsigned>(bits);
  return bits;
}

int KWO_ExceptCheckFPE(int report, int traceback, int clear, int mask) {
  g_math_word |= static_cast<unsigned>(read_processor());
  int bits = static_cast<int>(g_math_word & 0xFFFF);
  if (clear) g_math_word &= ~static_cast<unsigned>(mask);
  int hit = mask & bits;
  if (!report || !hit) return hit;
  for (const auto &r : kReportOrder)
    if (hit & static_cast<int>(r.bit)) KWO_Message(KWO_M_MATHERROR_DETECTED, MSG_RET, r.text);
  if (traceback) KWO_Traceback("Detected at", KWO_MSG_ATTR_NOINFOFLAG);
  return hit;
}

void KWO_FPESetTrapping(int trap) {
  g_trap_mode = trap ? 1 : 0;
  apply_mode();
}

int KWO_ExceptSetLevel(int level) {
  g_except_level = level;
  int flag = level == 2;
  KWO_InterpCheckFPE = static_cast<KWO_UINT>(flag);
  return flag;
}

int *KWO_ExceptLevelAddr(void) { return &g_except_level; }

}  // extern "C"
