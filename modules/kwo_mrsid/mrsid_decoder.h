// The MrSID decoder the class KWOFFMRSID reads images through: the image
// reader's operations the class needs (open, size, bands, sample type,
// magnification limits, dimensions at a magnification, decoding a scene,
// metadata and the geographic coordinate). No decoder is built in: the
// vendor's decoding library is closed, so `g_reader_factory` stays null and
// every open fails as an invalid file. A decoder is plugged in by setting
// the factory.
#ifndef KWO_MRSID_DECODER_H
#define KWO_MRSID_DECODER_H

#include <cstdint>
#include <memory>
#include <string>

namespace kwo_mrsid {

// A rectangle of the image at one magnification: the upper-left corner
// (x to the right, y downward from the top row), its size in pixels.
struct Scene {
  int32_t x, y, width, height;
  double magnification;
};

struct GeoCoord {
  double x, y, x_res, y_res;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Opens the file: 0 on success, else the decoder's status code.
  virtual int initialize(const std::string &file) = 0;
  // Sample type code: 1, 2 8-bit unsigned; 3 16-bit unsigned; 4 16-bit
  // signed; 5 32-bit unsigned; 6 32-bit signed; 7 float; 8 double; else 0.
  virtual int data_type() const = 0;
  virtual int num_bands() const = 0;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  virtual double min_magnification() const = 0;
  virtual double max_magnification() const = 0;
  // The image size at a magnification: 0 on success.
  virtual int dims_at_magnification(double mag, uint32_t *width, uint32_t *height) const = 0;
  // Decodes a scene into one plane per band (planes[b] holds the scene's
  // width x height samples of band b, top row first). Throws on failure.
  virtual void read(const Scene &scene, void *const *planes) = 0;
  // The scalar 16-bit value of a metadata record; false when absent.
  virtual bool metadata_u16(const char *key, uint16_t *value) const = 0;
  virtual GeoCoord geo_coord() const = 0;
};

using ReaderFactory = std::unique_ptr<Reader> (*)();

// The decoder in use; null when none is available.
extern ReaderFactory g_reader_factory;

}  // namespace kwo_mrsid

#endif
