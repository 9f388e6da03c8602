// libFuzzer target over object graphics and their save files. An input is
// a 4-byte little-endian length, that many bytes of statements (one a
// line) and the rest a save file of a scene: the file is restored, the
// statements run on what it held (their own objects too), and every view,
// scene and view group then restored or made is drawn into a small buffer
// and a vector writer, every graphic queried, and all destroyed. Errors and
// damaged-file reports are the normal outcome; sanitizer reports, crashes,
// hangs and a session left unusable are the findings. Seeds are scenes of
// every class with statements over their methods (ograph_seeds.py).
// Inputs are mutated mostly by the save file's structure (save_mutator.h),
// else byte by byte, the statements or the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_session.h"
#include "save_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace {

// After the statements: every live object (restored or made) is drawn,
// queried and destroyed, each statement on its own (one that fails does not
// keep the others from running).
const char *const kAfter[] = {
    "kwo_o = obj_valid(/cast)",
    "kwo_b = obj_new('KWOgrBuffer', dimensions = [16, 12]) & kwo_c = obj_new('KWOgrClipboard', dimensions = [16, 12])",
    "for kwo_i = 0, n_elements(kwo_o) - 1 do if obj_isa(kwo_o[kwo_i], 'KWOgrView') or obj_isa(kwo_o[kwo_i], "
    "'KWOgrScene') or obj_isa(kwo_o[kwo_i], 'KWOgrViewGroup') then kwo_b->draw, kwo_o[kwo_i]",
    "for kwo_i = 0, n_elements(kwo_o) - 1 do if obj_isa(kwo_o[kwo_i], 'KWOgrView') then kwo_c->draw, kwo_o[kwo_i], "
    "filename = 'v.eps', /vector, /postscript",
    "for kwo_i = 0, n_elements(kwo_o) - 1 do if obj_isa(kwo_o[kwo_i], 'KWOgrGraphic') then kwo_o[kwo_i]->getproperty, "
    "xrange = kwo_x, yrange = kwo_y, color = kwo_k",
    "for kwo_i = 0, n_elements(kwo_o) - 1 do if obj_isa(kwo_o[kwo_i], 'KWOgrSrcDest') then kwo_o[kwo_i]->draw, "
    "obj_new('KWOgrView')",
    "kwo_b->getproperty, image_data = kwo_img",
    "obj_destroy, kwo_o & heap_gc",
};

// The parts of an input: the statements' length word, the statements, the file.
struct Parts {
  std::vector<uint8_t> text, file;
};
Parts split(const uint8_t *data, size_t size) {
  uint32_t n = 0;
  if (size >= 4) std::memcpy(&n, data, 4);  // little-endian on every machine this runs on
  const size_t head = size >= 4 ? 4 : size;
  const size_t text_len = n < size - head ? n : size - head;
  return {std::vector<uint8_t>(data + head, data + head + text_len),
          std::vector<uint8_t>(data + head + text_len, data + size)};
}

// Bytes mutated by libFuzzer's own mutators, with room to grow.
void mutate_bytes(std::vector<uint8_t> &b, size_t room) {
  const size_t was = b.size();
  b.resize(was + room);
  b.resize(LLVMFuzzerMutate(b.data(), was, b.size()));
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
  Parts p = split(data, size);
  std::mt19937 rng(seed);
  const unsigned kind = rng() % 8;
  if (kind == 0) mutate_bytes(p.text, 64);
  else if (kind == 1 || !kwo_fuzz::mutate_save(p.file, static_cast<uint32_t>(rng()))) mutate_bytes(p.file, 64);
  const uint32_t n = static_cast<uint32_t>(p.text.size());
  if (4 + p.text.size() + p.file.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, &n, 4);
  std::copy(p.text.begin(), p.text.end(), data + 4);
  std::copy(p.file.begin(), p.file.end(), data + 4 + p.text.size());
  return 4 + p.text.size() + p.file.size();
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  kwo_fuzz::start(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kwo_fuzz::reset();
  const Parts p = split(data, size);
  std::string text(p.text.begin(), p.text.end());
  {
    std::ofstream out(kwo_fuzz::work_dir() + "/scene.sav", std::ios::binary);
    out.write(reinterpret_cast<const char *>(p.file.data()), static_cast<std::streamsize>(p.file.size()));
  }
  std::vector<std::string> lines{"restore, 'scene.sav'"};
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  lines.insert(lines.end(), std::begin(kAfter), std::end(kAfter));
  for (const std::string &l : lines) kwo_fuzz::run({l});
  kwo_fuzz::check_usable();
  return 0;
}
