// State of the running transfer and the helpers shared by the transfer driver
// and its free-format engines; not exported.
#pragma once
#include <string>

#include "kwo/strings.h"
#include "kwo/units.h"

namespace kwo_io {

// The transfer engine's view of a logical unit, refreshed from the unit
// table (kwo/units.h) whenever a transfer looks the unit up.
struct Unit {
  int number;
  KWO_FILE_UNIT *rec;  // the unit record
  KWO_SFILE *stream;   // null for the terminal units, which use the terminal
  int flags;           // KWO_UNIT_FLAGS
  bool tty;       // a terminal
  bool more;      // paged output
  bool gui;       // graphical host log
  bool xdr;
  bool f77;
  bool save_restore;
  bool readable;
  bool writable;
  KWO_MEMINT width;  // record width
  const char *name;  // file name for messages
};
// The view of an open unit; null when it is closed or out of range.
Unit *unit_find(int unit);
int terminal_columns();

struct State {
  uint32_t flags;
  KWO_MEMINT leaves_left;
  KWO_MEMINT values;      // values of all arguments (structures tag by tag)
  // current item
  KWO_VARIABLE *var;      // cell describing the item (tag cell inside structures)
  KWO_VARIABLE *arg;      // the argument being transferred
  UCHAR *data;
  KWO_MEMINT elt_size;
  KWO_MEMINT n_elts;
  int level;              // structure nesting of the item (0: an argument)
  bool writing_struct;
  int unit;
  Unit *u;
  bool tty;
  KWO_MEMINT width;
  KWO_IO_INPUT_CB in_cb;
  KWO_ULONG64 in_data;
  KWO_IO_OUTPUT_CB out_cb;
  KWO_ULONG64 out_data;
  KWO_STRING *prompt;
  bool newline;
  bool stdio_non_finite;
  bool implied;
  bool prompt_written;
  bool record_emitted;
  bool record_read;       // an input record was read in this transfer
  KWO_MEMINT transfer_count;
  const char *format;     // explicit format text of the request
  KWO_CAL_NAMES cal;      // calendar names of the request
};

extern State g_state;

// Appends text to the record buffer.
void put(const char *text, KWO_MEMINT len);
inline void put(const char *text) { put(text, (KWO_MEMINT)__builtin_strlen(text)); }
// Ends the record (line feed in newline mode, output callback).
void end_record();
// Reads the next input record for element elt_index of the current item.
void read_record(KWO_MEMINT elt_index);
// File description of the transfer's unit for messages.
const char *unit_file_name();

// Plain decimal text (blanks, sign, digits, point, E or D exponent, trailing
// blanks) converted exactly as strtod would; false for anything else.
bool parse_real_fast(const std::string &text, double *d);

// printf text of a finite double for conversion conv (e E f F g G) with
// width, precision (-1: 6) and the '+', '-', '0' and '#' flags, as
// snprintf writes it; false when it cannot (the caller uses snprintf).
bool format_real(std::string &out, double d, char conv, int width, int prec, bool plus, bool minus, bool zero,
                 bool alt);

}  // namespace kwo_io
