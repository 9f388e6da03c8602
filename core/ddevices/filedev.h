// What the file devices (PS, HP, PCL, CGM) share: the output file on a
// protected logical unit, the text channel that writes through the unit
// table, and the HELP,/DEVICE file line.
#pragma once
#include <string>

#include "kwo.h"
#include "kwo/dgraphics.h"

namespace kwo_fd {

// One device's output file. unit is -100 before the first open, the number
// kept for reuse after a close that opens another file, 0 after a final
// close. The text channel writes through the unit (wrap and longest line as
// the device sets them).
struct OutFile {
  int unit = KWO_LUN_NONE;
  bool open = false;
  KWO_POUT_CONTEXT ctx{};
  char line[512]{};
  void init(int wrap, int longest);
};

// Opens name on the file's unit (a fresh unit when none is kept), protects
// it against CLOSE and FREE_LUN and shows it in dev->unit. A failure is the
// file layer's message and unwinds; the file stays closed.
void open_file(OutFile &f, KWO_GR_DEVICE *dev, const char *name);
// As open_file on a fresh unit, but a failure only fills err (with the
// system error) and answers false, for a device that reports it itself.
bool try_open_file(OutFile &f, KWO_GR_DEVICE *dev, const char *name, KWO_MSG_ERRSTATE *err);
// Opens name for a device: a file already open is finished with
// close(false), which keeps its unit for the new file; otherwise the
// device's exit handler is registered (registering twice is harmless).
void open_device_file(OutFile &f, KWO_GR_DEVICE *dev, const char *name, void (*close)(bool), void (*at_exit)());
// Calls close(true) for an exit handler: a file that cannot be completed
// when the session ends has already been reported.
void close_at_exit(void (*close)(bool));
// The text of a string keyword ("" when undefined or empty).
std::string text(const KWO_STRING &s);
// Lifts the protection and closes the unit; release gives the number back.
void close_file(OutFile &f, KWO_GR_DEVICE *dev, bool release);
// Gives up a file whose completion failed (the error already raised):
// closes its unit quietly and gives the number back.
void abandon_file(OutFile &f, KWO_GR_DEVICE *dev);
// Raw bytes, the file position and positioning of the file's unit.
void raw(OutFile &f, const void *data, size_t len);
// Raw bytes and a flush to the file that only fill err (with the system
// error) on failure and answer false.
bool try_raw(OutFile &f, const void *data, size_t len, KWO_MSG_ERRSTATE *err);
bool try_flush(OutFile &f, KWO_MSG_ERRSTATE *err);
KWO_LONG64 tell(OutFile &f);
void seek(OutFile &f, KWO_LONG64 pos);
// Whether the unit's file can be positioned (a pipe cannot).
bool seekable(OutFile &f);
void flush(OutFile &f);
// "kwo.<ext>" in the current directory.
std::string default_name(const char *ext);
// The "    File: name" line of HELP,/DEVICE ("<none>" when closed).
void help_file_line(const OutFile &f);
// SET_CHARACTER_SIZE: exactly two values into X_CH_SIZE and Y_CH_SIZE.
void char_size_keyword(KWO_VARIABLE *v, KWO_GR_DEVICE *dev);
// Stores a LONG scalar into an output keyword's variable.
void store_long(KWO_VARIABLE *v, KWO_LONG value);
// One line of HELP,/DEVICE output.
void help_line(const std::string &s);
// A text start point arrives in float device coordinates: its whole device
// position (truncated; a non-finite coordinate is 0).
KWO_LONG text_x(const KWO_GR_PT *p);
KWO_LONG text_y(const KWO_GR_PT *p);

}  // namespace kwo_fd
