// A 10^4 x 10^4 VT_R4 SAFEARRAY converted with the majority flag into a FLOAT
// array record and back, as the COM parameter layer does for an argument and
// a result. Prints the best of three seconds per direction.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pal/convert.h"

using namespace kwo_com;

namespace {
void *alloc(int, int size) { return std::calloc(1, (size_t)size); }
void release(int, void *b) { std::free(b); }
int hvid(int, int) { return -1; }
const char *err(int *) { return ""; }
const BmlMemory kMem{alloc, release, hvid, err};
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int main(int argc, char **argv) {
  const uint32_t n = argc > 1 ? (uint32_t)std::atoi(argv[1]) : 10000;
  SAFEARRAYBOUND b[2] = {{n, 0}, {n, 0}};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_R4;
  v.parray = SafeArrayCreate(VT_R4, 2, b);
  if (!v.parray) return 1;
  auto *data = static_cast<float *>(v.parray->pvData);
  for (uint64_t i = 0; i < (uint64_t)n * n; i++) data[i] = (float)(i % 1000003);
  double best_in = 1e9, best_out = 1e9;
  for (int round = 0; round < 3; round++) {
    ConvertCall c{&kMem, 1};
    uint32_t flag = PARMFLAG_CONVMAJORITY;
    KWO_VARIABLE rec{};
    double t0 = now();
    if (!SafeArrayToVariable(c, &v, &rec, &flag)) return 2;
    double t1 = now();
    VARIANT back;
    VariantInit(&back);
    if (!VariableToVariant(c, &rec, &back, &flag)) return 3;
    double t2 = now();
    best_in = t1 - t0 < best_in ? t1 - t0 : best_in;
    best_out = t2 - t1 < best_out ? t2 - t1 : best_out;
    if (std::memcmp(back.parray->pvData, data, (size_t)n * n * 4) != 0) return 4;  // the round trip is exact
    const float *a = reinterpret_cast<const float *>(rec.value.arr->data);
    if (a[1] != data[n]) return 5;  // element (1, 0) of the buffer is array element 1
    VariantClear(&back);
    KWO_VARIABLE *one[1] = {&rec};
    ReleaseArguments(c, 1, one);
  }
  std::printf("to_array %.4f\nto_safearray %.4f\n", best_in, best_out);
  VariantClear(&v);
  return 0;
}
