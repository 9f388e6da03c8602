// The interpreter loop's constant operands: aligned copies of the constant
// cells in the instruction stream. Not exported.
#pragma once
#include <cstdint>
#include <cstring>

#include "compiler/interp_int.h"

namespace kwo_interp {

// Constant cells live inside the (unaligned) instruction stream; operands
// are handed on as aligned copies, refreshed when the code at that address
// changed (a routine compiled again). The copies are owned by a map (their
// addresses stay fixed while they are on the stack); a small direct-mapped
// table in front of it finds the copy of a recently pushed constant.
__attribute__((noinline, visibility("hidden"))) KWO_VARIABLE *const_cell_slow(UCHAR *cell);

// Each file that pushes constants has its own table (the copies are the
// map's): the compiler then knows that no store made elsewhere reaches it.
namespace {

struct ConstFront {
  const UCHAR *key;
  KWO_VARIABLE *copy;
};
ConstFront g_const_front[1024];

inline KWO_VARIABLE *const_cell(UCHAR *cell) {
  if ((reinterpret_cast<uintptr_t>(cell) & 7) == 0) return reinterpret_cast<KWO_VARIABLE *>(cell);
  ConstFront &fe = g_const_front[(reinterpret_cast<uintptr_t>(cell) >> 3) & 1023];
  if (fe.key == cell) {
    if (std::memcmp(fe.copy, cell, sizeof(KWO_VARIABLE)) != 0) std::memcpy(fe.copy, cell, sizeof(KWO_VARIABLE));
    return fe.copy;
  }
  KWO_VARIABLE *copy = const_cell_slow(cell);
  fe = {cell, copy};
  return copy;
}

}  // namespace
}  // namespace kwo_interp
