// ASSOC records: a file variable is an array description tied to a unit;
// record n is one whole array of its type and dimensions at offset + n times
// the record length.
#include <cstdint>
#include <cstring>

#include "files/units_int.h"
#include "kwo.h"
#include "kwo/msgcodes.h"
#include "runtime/longjump.h"

namespace {

KWO_ARRAY *file_array(KWO_VARIABLE *var) { return var->type == TYP_STRUCT ? var->value.s.arr : var->value.arr; }

KWO_MEMINT record_length(KWO_VARIABLE *var) {
  KWO_ARRAY *a = file_array(var);
  if ((a->flags & KWO_A_FILE_PACKED) && var->type == TYP_STRUCT) return a->n_elts * var->value.s.sdef->data_length;
  return a->arr_len;
}

// Positions the unit at the record.
void seek_record(KWO_VARIABLE *var, KWO_LONG64 record) {
  KWO_ARRAY *a = file_array(var);
  int unit = a->file_unit;
  // A record number so large that its position does not fit must not wrap
  // round to a record inside the file: it stands beyond any file's end.
  KWO_LONG64 step = 0, pos = 0;
  if (__builtin_mul_overflow(record, static_cast<KWO_LONG64>(record_length(var)), &step) ||
      __builtin_add_overflow(static_cast<KWO_LONG64>(a->cb_arg), step, &pos))
    pos = record < 0 ? INT64_MIN : INT64_MAX;
  if (record < 0 || pos < 0) {
    KWO_FILE_UNIT *r = KWO_FileUnit(unit);
    char buf[KWO_MSG_FILENAME_BUFLEN];
    KWO_MessageFileName(KWO_M_FILE_NEGPOINT, unit, r->name, buf);
    KWO_MessageSyscode2(KWO_M_FILE_NEGPOINT, KWO_MSG_SYSCODE_NONE, 0, MSG_IO_LONGJMP, nullptr,
                        static_cast<long long>(pos), buf);
  }
  KWO_FileSetPtr(unit, pos, 0, MSG_IO_LONGJMP);
}

// Records needing conversion or unpacking go through an unformatted transfer.
bool needs_transfer(KWO_VARIABLE *var, int extra_flags) {
  KWO_FILE_UNIT *r = KWO_FileUnit(file_array(var)->file_unit);
  return (file_array(var)->flags & KWO_A_FILE_PACKED) ||
         (r->flags & (KWO_UF_SWAP_ENDIAN | KWO_UF_VAX_FLOAT | extra_flags));
}

void transfer(int unit, KWO_VARIABLE *value, bool write) {
  KWO_IO_REQUEST req;
  std::memset(&req, 0, sizeof req);
  req.argc = 1;
  req.argv = &value;
  req.unit = unit;
  // WRITEU / READU; the record is read into a temporary.
  req.flags = write ? 0x601u : (0x500u | KWO_IO_F_NO_PROMPT);
  req.in_cb = KWO_IOReadRecordUnit;
  req.out_cb = KWO_IOWriteRecordUnit;
  req.rethrow = 1;
  KWO_IOTransfer(&req);
}

// Same layout: the same definition, or equal tags at equal offsets.
bool same_layout(KWO_STRUCTDEF *a, KWO_STRUCTDEF *b) {
  if (a == b) return true;
  if (a->ntags != b->ntags || a->length != b->length) return false;
  for (int i = 0; i < a->ntags; i++) {
    const KWO_STRUCTDEF_TAG &x = a->tags[i], &y = b->tags[i];
    if (x.offset != y.offset || x.var.type != y.var.type || (x.var.flags & VAR_ARRAY) != (y.var.flags & VAR_ARRAY))
      return false;
    if (x.var.type == TYP_STRUCT && !same_layout(x.var.value.s.sdef, y.var.value.s.sdef)) return false;
    if ((x.var.flags & VAR_ARRAY) && x.var.type != TYP_STRUCT && x.var.value.arr->arr_len != y.var.value.arr->arr_len)
      return false;
  }
  return true;
}

struct TempGuard {
  KWO_VARIABLE *v;
  ~TempGuard() {
    if (v) KWO_Deltmp(v);
  }
};

}  // namespace

extern "C" {

KWO_VARIABLE *KWO_MakeFileVar(int type, KWO_StructDefPtr sdef, int n_dim, const KWO_MEMINT *dims,
                              KWO_MEMINT elt_len, int unit, KWO_LONG64 offset, int aflags) {
  KWO_VARIABLE *tmp = KWO_Gettmp();
  // No data: the record offset stands in the data pointer and the callback word.
  KWO_ARRAY *a = KWO_MakeArray(n_dim, dims, nullptr, elt_len);
  a->flags = static_cast<UCHAR>(aflags | KWO_A_FILE);
  a->file_unit = static_cast<short>(unit);
  a->data = reinterpret_cast<UCHAR *>(static_cast<uintptr_t>(offset));
  a->cb_arg = static_cast<KWO_ULONG64>(offset);
  tmp->type = static_cast<UCHAR>(type);
  tmp->value.arr = a;
  tmp->flags |= VAR_FILE | VAR_DYNAMIC;
  if (type == TYP_STRUCT) {
    tmp->flags |= VAR_STRUCT;
    tmp->value.s.sdef = sdef;
    KWO_StructDefAddRef(sdef);
  }
  return tmp;
}

KWO_VARIABLE *KWO_AssocRead(KWO_VARIABLE *var, KWO_LONG64 record) {
  KWO_ARRAY *a = file_array(var);
  int unit = a->file_unit;
  kwo_units::ensure_status(MSG_IO_LONGJMP, unit, KWO_FE_RANDOM, nullptr);
  KWO_VARIABLE *res;
  char *data;
  if (var->type == TYP_STRUCT)
    data = KWO_MakeTempStruct(var->value.s.sdef, a->n_dim, a->dim, &res, 1);
  else
    data = KWO_MakeTempArray(var->type, a->n_dim, a->dim, KWO_ARR_INI_ZERO, &res);
  TempGuard guard{res};
  seek_record(var, record);
  if (needs_transfer(var, KWO_UF_COMPRESS)) {
    transfer(unit, res, false);
  } else {
    KWO_FILE_UNIT *r = KWO_FileUnit(unit);
    KWO_MEMINT want = a->n_elts;
    KWO_MEMINT got = KWO_SFileRead(data, a->elt_len, want, r->stream, MSG_IO_LONGJMP, nullptr);
    if (got < want) KWO_MessageFileError(KWO_M_FILE_EOF, unit, r->name, MSG_IO_LONGJMP);
  }
  guard.v = nullptr;
  return res;
}

void KWO_AssocWrite(KWO_VARIABLE *var, KWO_LONG64 record, KWO_VARIABLE *value) {
  if (!(value->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOSCALAR(value, MSG_LONGJMP);
  if (value->flags & VAR_FILE) KWO_MessageVE_NOFILE(value, MSG_LONGJMP);
  KWO_ARRAY *a = file_array(var);
  int unit = a->file_unit;
  kwo_units::ensure_status(MSG_IO_LONGJMP, unit, KWO_FE_RANDOM | KWO_FE_WRITE, nullptr);
  KWO_VARIABLE *v = value;
  if (var->type != TYP_STRUCT) {
    if (value->type == TYP_STRUCT)
      KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(var), KWO_VarName(value));
    if (value->type != var->type) v = KWO_VarTypeConvert(value, var->type);
  } else if (value->type != TYP_STRUCT || !same_layout(var->value.s.sdef, value->value.s.sdef)) {
    KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(var), KWO_VarName(value));
  }
  TempGuard guard{v != value ? v : nullptr};
  seek_record(var, record);
  if (needs_transfer(var, 0)) {
    transfer(unit, v, true);
    return;
  }
  KWO_ARRAY *va = file_array(v);
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  KWO_SFileWrite(va->data, va->elt_len, va->n_elts, r->stream, MSG_IO_LONGJMP, nullptr);
}

}  // extern "C"
