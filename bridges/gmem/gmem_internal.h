// What the language routines of the module need from the segment library
// beyond its C exports: a checked view of a segment's variable and the
// listing of the mapped segments.
#ifndef KWO_GMEM_INTERNAL_H
#define KWO_GMEM_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "kwo/gmem.h"

namespace kwo_gmem {

// A segment's variable after every header field was checked against the
// mapped size. Numeric array data points into the segment; string data
// (scalar text or array descriptors and texts) points into `copy`, taken
// before it was checked so that a writer cannot change it afterwards.
struct Decoded {
  int type = 0;                 // 0: nothing written (UNDEFINED)
  int n_dim = 0;
  int64_t dims[8] = {};
  int64_t n_elts = 0;
  int64_t elt_size = 0;
  unsigned char value[16] = {};
  const unsigned char *data = nullptr;
  int64_t data_length = 0;
  std::vector<unsigned char> copy;
  // String array: per element its length and the offset of its text in copy.
  std::vector<std::pair<int32_t, int64_t>> strings;
};

// Reads the segment of NAME into D: 0 on success, else -1 with the last
// error set (status written to ST when given).
KWO_EXPORT int decode(const char *name, Decoded &d, KWO_GMEM_ReadStatus *st);

// One listing line per mapped segment (hidden ones only when VERBOSE).
std::vector<std::string> info_lines(bool verbose);

// A fresh temporary of the interpreter holding the decoded value (never
// pointing into the segment); errors long-jump like any allocation.
KWO_EXPORT KWO_VARIABLE *make_value(Decoded &d);

// memcpy, split over threads for large copies.
KWO_EXPORT void copy_bytes(void *dst, const void *src, size_t n);

// Creates and maps (as its creator) a transfer segment "_GMEM$<pid>$<n>"
// of SIZE bytes whose name nobody holds: its name, or "" with the last
// error set when none could be made.
KWO_EXPORT std::string new_transfer_segment(int64_t size);

// The statement prefix with which a worker maps a transfer segment.
KWO_EXPORT std::string worker_map_statement(const std::string &name, int64_t size);

// Element size of a type code, 0 for a type segments cannot hold.
int64_t element_size(int64_t type);

}  // namespace kwo_gmem

#endif
