// The byte stream under unformatted transfers and the unit attributes that
// shape the file representation; not exported.
#pragma once
#include "kwo/strings.h"

namespace kwo_unf {

// Unit attributes seen by the unformatted engines.
enum : int {
  A_SWAP = 0x1,      // byte order swapped
  A_VAX = 0x2,       // reals in VAX F and D form
  A_XDR = 0x4,
  A_F77 = 0x8,       // Fortran f77 sequential records
  A_RAWIO = 0x10,    // short reads are not errors
  A_SAVERES = 0x20,  // strings preceded by their descriptor
};

// A unit's byte stream. read answers the bytes read (fewer at end of file,
// -1 on error); write answers 1 on success. Seekable streams give tell, seek
// and size; others leave them null.
struct Stream {
  void *ctx;
  KWO_MEMINT (*read)(void *ctx, void *buf, KWO_MEMINT n);
  int (*write)(void *ctx, const void *buf, KWO_MEMINT n);
  KWO_FILEINT (*tell)(void *ctx);
  int (*seek)(void *ctx, KWO_FILEINT pos);
  KWO_FILEINT (*size)(void *ctx);
  int attrs;
};

// Converts n elements of the type in place: direction 0 host to file, 1 file to host.
void data_conv(int direction, int type, void *data, KWO_MEMINT n, int attrs);

// Replaces the stream of every unit (null restores the units' own streams);
// lets the engines run over memory.
void set_stream_override(Stream *s);

// Runs unformatted engine 0 (read), 1 (write), 2 (XDR read) or 3 (XDR write).
void run_engine(int index);

}  // namespace kwo_unf
