// State of the running transfer and the helpers shared by the transfer driver
// and its free-format engines; not exported.
#pragma once
#include "kwo/strings.h"

namespace kwo_io {

// The least unit layer the transfer engine needs: the terminal units
// 0 (standard input), -1 (standard output) and -2 (standard error). The logical
// unit table replaces it; until then every other unit is not open.
struct Unit {
  int number;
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
Unit *unit_find(int unit);
int terminal_columns();

struct State {
  uint32_t flags;
  KWO_MEMINT leaves_left;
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

}  // namespace kwo_io
