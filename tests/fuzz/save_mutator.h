// Structure-aware mutation of save files for the object-graphics fuzz
// target: the file is read as its record chain (signature, records of a
// type and a body, the end record), and a mutation changes what the reader
// trusts: the heap ids of heap records and the ids their values name, array
// descriptors (dimensions, counts, element sizes, flags), type and flag
// words, string lengths, whole records (duplicated, dropped, moved or
// relabelled) or the file's length. The chain is written back with its
// offsets right, so that the reader meets the damage rather than a broken
// chain (but for truncation, which breaks it on purpose).
#ifndef KWO_FUZZ_SAVE_MUTATOR_H
#define KWO_FUZZ_SAVE_MUTATOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kwo_fuzz {

struct SaveRecord {
  uint32_t type;
  std::vector<uint8_t> body;
};

// The records of a plain save file up to its end record (false when the
// signature or the chain cannot be followed from the start).
bool read_records(const uint8_t *p, size_t n, std::vector<SaveRecord> *out);
// The file of the records: signature, each record with its header, the end record.
std::vector<uint8_t> write_records(const std::vector<SaveRecord> &recs);
// One structure-aware mutation of the file chosen by seed; false when the
// file has no chain to work on (the caller mutates its bytes instead).
bool mutate_save(std::vector<uint8_t> &file, uint32_t seed);

}  // namespace kwo_fuzz

#endif
