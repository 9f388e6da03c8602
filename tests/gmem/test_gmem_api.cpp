// The C interface of the segment library as the bridge layer uses it: in-place
// and copied reads, temporary copies, the status record, and the teardown
// that removes the segments the process created.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kwo/gmem.h"

namespace {

// Walks one shared memory segment through mapping, writes, in-place and copied reads, refused
// writes, unmapping and release in a single test, so later checks depend on the state earlier
// calls left behind. FloatArray wraps a plain float buffer as the array cell those writes take,
// and the /dev/shm lookup shows whether the segment's name outlives each teardown step. The
// process id in the name keeps concurrent runs of the test apart.
std::string scratch(const char *what) { return "KWOTAPI" + std::to_string(getpid()) + what; }

bool exists(const std::string &name) {
  struct stat st;
  return stat(("/dev/shm/" + name).c_str(), &st) == 0;
}

// A FLOAT vector cell over caller memory.
struct FloatArray {
  KWO_VARIABLE var{};
  KWO_ARRAY arr{};
  explicit FloatArray(float *data, int64_t n) {
    arr.elt_len = 4;
    arr.n_elts = n;
    // Size in bytes, not elements: 10 floats give 40, 200 floats give 800.
    arr.arr_len = 4 * n;
    arr.n_dim = 1;
    arr.dim[0] = n;
    arr.data = reinterpret_cast<UCHAR *>(data);
    var.type = TYP_FLOAT;
    var.flags = VAR_ARRAY;
    // var points into this same object, so a copied FloatArray would still refer to the arr of the
    // original. The float buffer is borrowed and must outlive the cell.
    var.value.arr = &arr;
  }
};

TEST(GmemApi, InPlaceAndCopiedReads) {
  std::string name = scratch("A");
  ASSERT_EQ(KWO_GMEM_Initialize(nullptr), 0);
  ASSERT_EQ(KWO_GMEM_MapSegment(name.c_str(), 400, 0, 0), 0) << KWO_GMEM_GetLastError();
  EXPECT_EQ(KWO_GMEM_MapSegment(name.c_str(), 400, 0, 0), -1);
  // Names match without regard to case: the lower-case spelling is refused as already mapped, and
  // the write through it below is read back under the upper-case name.
  std::string lower = name;
  for (char &c : lower) c = static_cast<char>(tolower(c));
  EXPECT_EQ(KWO_GMEM_MapSegment(lower.c_str(), 400, 0, 0), -1);
  EXPECT_STREQ(KWO_GMEM_GetLastError(), "Cannot remapped a global memory segment that already exists.");

  float data[10];
  for (int i = 0; i < 10; i++) data[i] = static_cast<float>(i) - 0.5f;
  FloatArray fa(data, 10);
  KWO_GMEM_ReadStatus st{};
  ASSERT_EQ(KWO_GMEM_WriteVar(lower.c_str(), &fa.var, 0, KWO_GMEM_ORDER_LITTLE, &st), 0);
  KWO_VARIABLE *in_place = KWO_GMEM_ReadVar(name.c_str(), 1, &st);
  ASSERT_NE(in_place, nullptr);
  EXPECT_EQ(in_place->type, TYP_FLOAT);
  // The cell read back carries VAR_DYNAMIC although the one written had only VAR_ARRAY.
  EXPECT_EQ(in_place->flags, VAR_ARRAY | VAR_DYNAMIC);
  ASSERT_EQ(in_place->value.arr->n_elts, 10);
  EXPECT_EQ(memcmp(in_place->value.arr->data, data, sizeof data), 0);
  KWO_VARIABLE *copy = KWO_GMEM_GetTempVar(name.c_str(), &st);
  ASSERT_NE(copy, nullptr);
  // A later write shows through the in-place view, not through the copy.
  data[0] = 99.0f;
  ASSERT_EQ(KWO_GMEM_WriteVar(name.c_str(), &fa.var, 0, 0, nullptr), 0);
  EXPECT_EQ(reinterpret_cast<float *>(in_place->value.arr->data)[0], 99.0f);
  EXPECT_EQ(reinterpret_cast<float *>(copy->value.arr->data)[0], -0.5f);
  // The copy is compared before this call because cleanup ends the temporary copies. An empty name
  // is accepted here, while an unknown one fails.
  EXPECT_EQ(KWO_GMEM_CleanupTempVars(name.c_str()), 0);
  EXPECT_EQ(KWO_GMEM_CleanupTempVars(""), 0);
  EXPECT_EQ(KWO_GMEM_CleanupTempVars("nosuch"), -1);
  EXPECT_STREQ(KWO_GMEM_GetLastError(), "Unknown global memory segment.");

  // Status records: too big, refused type, not scalar, undefined.
  float big[200] = {};
  FloatArray fb(big, 200);
  // 200 floats need 800 bytes and the segment was mapped with 400.
  EXPECT_EQ(KWO_GMEM_WriteVar(name.c_str(), &fb.var, 0, 0, &st), -1);
  EXPECT_EQ(st.status, KWO_GMEM_TOO_BIG);
  EXPECT_EQ(st.needed_size, 800);
  // After an oversized write, a read yields the needed byte count as a scalar in place of the
  // data, and the status still says too big.
  KWO_VARIABLE *needed = KWO_GMEM_ReadVar(name.c_str(), 0, &st);
  ASSERT_NE(needed, nullptr);
  EXPECT_EQ(needed->type, TYP_ULONG64);
  EXPECT_EQ(needed->value.ul64, 800u);
  EXPECT_EQ(st.status, KWO_GMEM_TOO_BIG);
  KWO_VARIABLE ptr{};
  ptr.type = TYP_POINTER;
  EXPECT_EQ(KWO_GMEM_WriteVar(name.c_str(), &ptr, 0, 0, &st), -1);
  EXPECT_EQ(st.status, KWO_GMEM_UNSUPPORTED_TYPE);
  EXPECT_EQ(st.type, TYP_POINTER);
  EXPECT_EQ(KWO_GMEM_ReadVar(name.c_str(), 0, &st), nullptr);
  EXPECT_EQ(st.type, TYP_POINTER);
  // The array's 40 bytes would fit; it is refused because the third argument, 1, asks for a
  // scalar.
  EXPECT_EQ(KWO_GMEM_WriteVar(name.c_str(), &fa.var, 1, 0, &st), -1);
  EXPECT_EQ(st.status, KWO_GMEM_NOT_SCALAR);
  EXPECT_EQ(KWO_GMEM_WriteVar(name.c_str(), nullptr, 0, 0, &st), -1);
  EXPECT_STREQ(KWO_GMEM_GetLastError(), "KWO variable reference is NULL.");
  // A zeroed cell counts as undefined and is a valid write: the read returns a cell, not the null
  // that follows a refused type.
  KWO_VARIABLE undef{};
  EXPECT_EQ(KWO_GMEM_WriteVar(name.c_str(), &undef, 0, 0, &st), 0);
  KWO_VARIABLE *u = KWO_GMEM_ReadVar(name.c_str(), 0, &st);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->type, TYP_UNDEFINED);

  // A scalar string comes back as a copy.
  KWO_VARIABLE s{};
  static char text[] = "it's";
  s.type = TYP_STRING;
  s.value.str = KWO_STRING{4, 0, text};
  EXPECT_EQ(KWO_GMEM_WriteVar(name.c_str(), &s, 1, 0, &st), 0);
  KWO_VARIABLE *r = KWO_GMEM_ReadVar(name.c_str(), 1, &st);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value.str.slen, 4);
  EXPECT_STREQ(r->value.str.s, "it's");

  // Names: empty, too long.
  EXPECT_EQ(KWO_GMEM_MapSegment("", 10, 0, 0), -1);
  EXPECT_STREQ(KWO_GMEM_GetLastError(), "Global memory segment name is NULL or empty.");
  EXPECT_EQ(KWO_GMEM_MapSegment(std::string(1001, 'A').c_str(), 10, 0, 0), -1);
  EXPECT_STREQ(KWO_GMEM_GetLastError(),
               "Length of global memory segment name exceeds maximum length for KWO variable names.");

  // Unmapping without DESTROY keeps the name; releasing removes what this process created.
  EXPECT_EQ(KWO_GMEM_UnmapSegment(name.c_str(), 0), 0);
  EXPECT_TRUE(exists(name));
  // The segment is already unmapped here, so release has to remove the name without a live
  // mapping; the check that it still exists must come first.
  EXPECT_EQ(KWO_GMEM_Release(), 0);
  EXPECT_FALSE(exists(name));
}

}  // namespace
