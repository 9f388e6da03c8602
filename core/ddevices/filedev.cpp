// The output file of the file devices: opening on a protected unit, closing,
// the text channel's back end through the unit table (so every write is
// checked by the file layer: a full disk or a closed pipe is an I/O error,
// never a silently cut file) and the shared HELP,/DEVICE line.
#include "filedev.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

KWO_SFILE *stream_of(int unit) {
  KWO_FILE_UNIT *u = KWO_FileUnit(unit);
  return u ? u->stream : nullptr;
}

int64_t unit_write(int unit, const char *data, int64_t len) {
  KWO_SFILE *s = stream_of(unit);
  if (!s) return 0;
  return KWO_SFileWrite(data, 1, len, s, MSG_IO_LONGJMP, nullptr);
}
void unit_flush(int unit) {
  if (KWO_SFILE *s = stream_of(unit)) KWO_SFileFlush(s, MSG_IO_LONGJMP, nullptr);
}
int64_t unit_tell(int unit) {
  KWO_SFILE *s = stream_of(unit);
  return s ? KWO_SFileTell(s, MSG_IO_LONGJMP, nullptr) : 0;
}
void unit_seek(int unit, int64_t pos) {
  if (KWO_SFILE *s = stream_of(unit)) KWO_SFileSeek(s, pos, SEEK_SET, MSG_IO_LONGJMP, nullptr);
}

// Installed at every open, so that the channel reaches the unit table even
// if another back end was installed meanwhile.
void install_unit_io() {
  static const KWO_POUT_UNIT_IO io = {unit_write, unit_flush, unit_tell, unit_seek};
  KWO_PoutSetUnitIO(&io);
}

}  // namespace

namespace kwo_fd {

void OutFile::init(int wrap, int longest) {
  std::memset(&ctx, 0, sizeof ctx);
  ctx.unit = KWO_LUN_NONE;
  ctx.wrap = wrap;
  ctx.buf = line;
  ctx.buf_len = longest < static_cast<int>(sizeof line) ? longest : static_cast<int>(sizeof line);
}

namespace {
// The device's file is the unit just opened: kept open by the device (CLOSE
// and FREE_LUN refuse it), written from its first column.
void take_unit(OutFile &f, KWO_GR_DEVICE *dev, int unit) {
  KWO_FileSetClose(unit, 0);
  f.unit = unit;
  f.open = true;
  f.ctx.unit = unit;
  f.ctx.column = 0;
  dev->unit = unit;
}
}  // namespace

void open_file(OutFile &f, KWO_GR_DEVICE *dev, const char *name) {
  install_unit_io();
  int unit = 0;
  try {
    unit = KWO_FileOpenUnitBasic(f.unit > 0 ? f.unit : KWO_LUN_NONE, name ? name : "",
                                 KWO_FA_READ | KWO_FA_WRITE | KWO_FA_NEW, 0, MSG_IO_LONGJMP, nullptr);
  } catch (...) {
    // The unit kept from the file closed for this one would stay reserved
    // for good: give it back, as the device is left without a file.
    if (f.unit > 0) {
      KWO_MSG_ERRSTATE quiet{};
      KWO_FileCloseUnit(f.unit, 2, nullptr, MSG_SUPPRESS, &quiet);
      f.unit = 0;
    }
    throw;
  }
  take_unit(f, dev, unit);
}

bool try_open_file(OutFile &f, KWO_GR_DEVICE *dev, const char *name, KWO_MSG_ERRSTATE *err) {
  install_unit_io();
  const int unit = KWO_FileOpenUnitBasic(KWO_LUN_NONE, name ? name : "", KWO_FA_READ | KWO_FA_WRITE | KWO_FA_NEW, 0,
                                         MSG_SUPPRESS, err);
  if (unit <= 0) return false;
  take_unit(f, dev, unit);
  return true;
}

void open_device_file(OutFile &f, KWO_GR_DEVICE *dev, const char *name, void (*close)(bool), void (*at_exit)()) {
  if (f.open) {
    close(false);
  } else {
    f.unit = KWO_LUN_NONE;
    KWO_ExitRegister(at_exit);
  }
  open_file(f, dev, name);
}

void close_at_exit(void (*close)(bool)) {
  try {
    close(true);
  } catch (...) {
  }
}

std::string text(const KWO_STRING &s) { return s.slen > 0 && s.s ? std::string(s.s, static_cast<size_t>(s.slen)) : ""; }

void close_file(OutFile &f, KWO_GR_DEVICE *dev, bool release) {
  if (!f.open) return;
  f.open = false;
  dev->unit = 0;
  const int unit = f.unit;
  f.ctx.column = 0;
  if (release) f.unit = 0;
  KWO_FileSetClose(unit, 1);
  KWO_FileCloseUnit(unit, release ? 2 : 0, nullptr, MSG_IO_LONGJMP, nullptr);
}

void abandon_file(OutFile &f, KWO_GR_DEVICE *dev) {
  const int unit = f.unit;
  const bool was_open = f.open;
  f.open = false;
  f.unit = 0;
  f.ctx.column = 0;
  dev->unit = 0;
  if (!was_open || unit <= 0) return;
  KWO_FileSetClose(unit, 1);
  KWO_MSG_ERRSTATE quiet{};
  KWO_FileCloseUnit(unit, 2, nullptr, MSG_SUPPRESS, &quiet);
}

void raw(OutFile &f, const void *data, size_t len) {
  if (len) KWO_PoutRaw(f.unit, static_cast<const char *>(data), static_cast<int>(len));
}

bool try_raw(OutFile &f, const void *data, size_t len, KWO_MSG_ERRSTATE *err) {
  if (!len) return true;
  KWO_SFILE *s = stream_of(f.unit);
  if (!s) return false;
  const auto n = static_cast<KWO_MEMINT>(len);
  return KWO_SFileWrite(data, 1, n, s, MSG_SUPPRESS, err) == n;
}

bool try_flush(OutFile &f, KWO_MSG_ERRSTATE *err) {
  KWO_SFILE *s = stream_of(f.unit);
  return s && KWO_SFileFlush(s, MSG_SUPPRESS, err);
}

KWO_LONG64 tell(OutFile &f) { return KWO_PoutTell(&f.ctx); }
void seek(OutFile &f, KWO_LONG64 pos) { KWO_PoutSeek(&f.ctx, pos); }

bool seekable(OutFile &f) {
  KWO_SFILE *s = stream_of(f.unit);
  KWO_ULONG64 a = 0, b = 0;
  long long fd = -1;
  if (s && KWO_SFileGetHandle(s, 1, &a, &b))
    fd = static_cast<long long>(a);
  else if (s && KWO_SFileGetHandle(s, 2, &a, &b))
    fd = static_cast<long long>(a);
  return fd >= 0 && lseek(static_cast<int>(fd), 0, SEEK_CUR) >= 0;
}

void flush(OutFile &f) {
  if (f.open) KWO_FileFlushUnit(f.unit);
}

std::string default_name(const char *ext) { return std::string("kwo.") + ext; }

void char_size_keyword(KWO_VARIABLE *v, KWO_GR_DEVICE *dev) {
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, TYP_LONG);
  const KWO_MEMINT n = (t->flags & VAR_ARRAY) ? t->value.arr->n_elts : 1;
  if (n != 2) {
    if (t != v) KWO_Deltmp(t);
    KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, "SET_CHARACTER_SIZE", 2);
  }
  const KWO_LONG *p = reinterpret_cast<const KWO_LONG *>(t->value.arr->data);
  dev->x_ch_size = p[0];
  dev->y_ch_size = p[1];
  if (t != v) KWO_Deltmp(t);
}

void store_long(KWO_VARIABLE *v, KWO_LONG value) {
  KWO_ALLTYPES a{};
  a.l = value;
  KWO_StoreScalar(v, TYP_LONG, &a);
}

void help_line(const std::string &s) {
  KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, s.c_str(), static_cast<uint32_t>(s.size()));
}

void help_file_line(const OutFile &f) {
  const char *name = f.open ? KWO_FileUnitName(f.unit) : nullptr;
  help_line(std::string("    File: ") + (name ? name : "<none>"));
}

namespace {
KWO_LONG whole(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<KWO_LONG>(std::clamp(std::trunc(static_cast<double>(v)), -2147483648.0, 2147483647.0));
}
}  // namespace

KWO_LONG text_x(const KWO_GR_PT *p) { return whole(p->f.x); }
KWO_LONG text_y(const KWO_GR_PT *p) { return whole(p->f.y); }

}  // namespace kwo_fd
