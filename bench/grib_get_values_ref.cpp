// The reference for bench/grib_bench.sh: ecCodes' own decoding of the data
// values of the first message of a file with codes_get_double_array,
// repeated N times, into one buffer allocated once or (with "fresh") into a
// new buffer each time, as a routine returning a new array must; prints the
// mean time in seconds.
// Usage: grib_get_values_ref FILE N [fresh]
#include <eccodes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) return 2;
  bool fresh = argc == 4 && std::strcmp(argv[3], "fresh") == 0;
  FILE *f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  int err = 0;
  codes_handle *h = codes_handle_new_from_file(nullptr, f, PRODUCT_GRIB, &err);
  if (!h) return 1;
  size_t n = 0;
  codes_get_size(h, "values", &n);
  std::vector<double> v(n);
  double sum = 0;
  int reps = std::atoi(argv[2]);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    size_t len = n;
    std::unique_ptr<double[]> own(fresh ? new double[n] : nullptr);
    double *d = fresh ? own.get() : v.data();
    if (codes_get_double_array(h, "values", d, &len) != 0) return 1;
    sum += d[len - 1];
  }
  auto t1 = std::chrono::steady_clock::now();
  std::printf("%.6f %zu %g\n", std::chrono::duration<double>(t1 - t0).count() / reps, n, sum);
  codes_handle_delete(h);
  std::fclose(f);
  return 0;
}
