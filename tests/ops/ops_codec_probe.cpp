// Drives the OPS framing layer for the codec test: "encode" writes a fixed
// sequence of items on standard output (compared with a Python struct
// oracle); "decode ITEM..." reads the items named on the command line from
// standard input and prints one line per item: "ok <value>" or
// "err <code> <text>"; reading stops at the first failure.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwo/ops.h"

namespace {

// Zeroes the whole variable before setting the type, so assigning a fresh one between writes also
// drops the previous item's flags and value. The caller then fills the union member that belongs
// to the type.
KWO_VARIABLE scalar(int type) {
  KWO_VARIABLE v{};
  v.type = static_cast<UCHAR>(type);
  return v;
}

// The order of the writes is part of the test: adding, dropping or moving one changes the bytes
// the oracle is compared with. Ordinary writes share e, which is checked once at the end (exit 1);
// exit 2 means one of the two refusal checks did not hold.
int encode() {
  KWO_OPSError e{};
  int fd = 1;
  KWO_OPSCoreWriteString(fd, "", 0, &e);
  KWO_OPSCoreWriteString(fd, "abc", 3, &e);
  KWO_VARIABLE v = scalar(TYP_BYTE);
  v.value.c = 255;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_INT);
  v.value.i = -2;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_LONG);
  v.value.l = INT32_MIN;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_FLOAT);
  v.value.f = 1.5f;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_DOUBLE);
  // Negative zero compares equal to 0.0, so only its sign bit in the written bytes tells the two
  // apart.
  v.value.d = -0.0;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_COMPLEX);
  v.value.cmp = {1.0f, -2.0f};
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_STRING);
  static char text[] = "it's \"q\"";
  v.value.str = KWO_STRING{static_cast<int32_t>(strlen(text)), 0, text};
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_DCOMPLEX);
  v.value.dcmp = {3.0, 4.0};
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_UINT);
  v.value.ui = 65535;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_ULONG);
  v.value.ul = UINT32_MAX;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_LONG64);
  v.value.l64 = INT64_MIN;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_ULONG64);
  v.value.ul64 = UINT64_MAX;
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  v = scalar(TYP_UNDEFINED);
  KWO_OPSCoreWriteKWOVariable(fd, &v, &e);
  // Values that cannot travel go as undefined with error 28 recorded.
  KWO_OPSError w{};
  v = scalar(TYP_POINTER);
  // The refusal is recorded in w, because in e it would turn the final result into 1. The call
  // must still return 1, since the undefined item is written in place of the value.
  int r = KWO_OPSCoreWriteKWOVariable(fd, &v, &w);
  if (r != 1 || w.code != KWO_OPS_E_MARSHAL) return 2;
  v = scalar(TYP_FLOAT);
  // The same type went out as a scalar above, so here the array flag alone has to cause the
  // refusal.
  v.flags = VAR_ARRAY;
  // Without this reset the second check could pass on the code left by the pointer case.
  w = {};
  r = KWO_OPSCoreWriteKWOVariable(fd, &v, &w);
  if (r != 1 || w.code != KWO_OPS_E_MARSHAL) return 2;
  KWO_OPSCoreWriteKWOVariable(fd, nullptr, &e);
  KWO_OPSServerSendResponseCode(fd, KWO_OPS_RSP_STMT_DONE, &e);
  KWO_OPSServerSendResponseErrstate(fd, 0, 0, 0, &e);
  KWO_OPSServerSendResponseErrstate(fd, 9, 1, 32, &e);
  return e.code == 0 ? 0 : 1;
}

void print_var(const KWO_VARIABLE &v) {
  switch (v.type) {
    case TYP_UNDEFINED: printf("ok undefined\n"); break;
    case TYP_BYTE: printf("ok byte %u\n", v.value.c); break;
    case TYP_INT: printf("ok int %d\n", v.value.i); break;
    case TYP_UINT: printf("ok uint %u\n", v.value.ui); break;
    case TYP_LONG: printf("ok long %d\n", v.value.l); break;
    case TYP_ULONG: printf("ok ulong %u\n", v.value.ul); break;
    case TYP_LONG64: printf("ok long64 %lld\n", static_cast<long long>(v.value.l64)); break;
    case TYP_ULONG64: printf("ok ulong64 %llu\n", static_cast<unsigned long long>(v.value.ul64)); break;
    // The suffix follows the sign bit, not a comparison with zero: -0.0 gets " neg", and so does
    // an ordinary negative such as -1.5.
    case TYP_FLOAT: printf("ok float %g%s\n", v.value.f, std::signbit(v.value.f) ? " neg" : ""); break;
    case TYP_DOUBLE: printf("ok double %g%s\n", v.value.d, std::signbit(v.value.d) ? " neg" : ""); break;
    case TYP_COMPLEX: printf("ok complex %g %g\n", v.value.cmp.r, v.value.cmp.i); break;
    case TYP_DCOMPLEX: printf("ok dcomplex %g %g\n", v.value.dcmp.r, v.value.dcmp.i); break;
    case TYP_STRING: printf("ok string %d [%s]\n", v.value.str.slen, v.value.str.s); break;
    default: printf("ok type %d\n", v.type);
  }
}

// A failed read is a result, not a failure of the probe: it prints its "err" line and still exits
// 0. Exit 2 is kept for an unknown item name.
int decode(int argc, char **argv) {
  // Passed by address to the variable-length readers, which may set it, and released once after
  // the loop. Each result is printed before the next item is read.
  char *strbuf = nullptr;
  for (int i = 2; i < argc; i++) {
    std::string item = argv[i];
    KWO_OPSError e{};
    int ok = 0;
    if (item.rfind("string:", 0) == 0) {
      uint64_t cap = strtoull(item.c_str() + 7, nullptr, 10);
      // The reader is offered exactly cap bytes. The string keeps its own terminator behind them,
      // so the strlen below stays in bounds even when all cap bytes are filled.
      std::string buf(cap, '\0');
      ok = KWO_OPSCoreReadString(0, buf.data(), cap, &e);
      if (ok) printf("ok %zu [%s]\n", strlen(buf.c_str()), buf.c_str());
    } else if (item == "varlen") {
      uint64_t len = 0;
      ok = KWO_OPSCoreReadStringVarLen(0, &len, &strbuf, &e);
      // With a length of 0 the buffer is not looked at, as it may still be null or hold an earlier
      // item's text.
      if (ok) printf("ok %llu [%s]\n", static_cast<unsigned long long>(len), len ? strbuf : "");
    } else if (item == "var") {
      KWO_VARIABLE v;
      ok = KWO_OPSCoreReadKWOVariable(0, &v, &strbuf, &e);
      if (ok) print_var(v);
    } else if (item == "tail") {
      // Two error records are needed: t receives the state carried in the stream, e tells whether
      // reading it worked. A tail that reports an error is therefore still an "ok" line.
      KWO_OPSError t{};
      ok = KWO_OPSCoreReadErrstate(0, &t, &e);
      if (ok) printf("ok tail %d %d %u\n", t.code, t.sys_kind, t.sys_value);
    } else if (item.rfind("answer:", 0) == 0) {
      ok = KWO_OPSServerReadAnswerResponseCode(0, atoi(item.c_str() + 7), &e);
      if (ok) printf("ok answer\n");
    } else {
      fprintf(stderr, "unknown item %s\n", item.c_str());
      return 2;
    }
    if (!ok) {
      printf("err %d %s\n", e.code, KWO_OPSGetErrorString(&e));
      break;
    }
  }
  free(strbuf);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "encode") == 0) return encode();
  if (argc >= 2 && strcmp(argv[1], "decode") == 0) return decode(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "texts") == 0) {
    for (int c : {0, 9, 24, 28, 29, -1}) {
      KWO_OPSError e{c, 0, 0};
      printf("%d %s|%d\n", c, KWO_OPSGetErrorString(&e), KWO_OPSFatalError(&e));
    }
    int answered = 0;
    // Prints the codes that need an answer on one line. The counter is 0 for the first hit, so
    // only later ones get a space in front.
    for (int r = -1; r <= 46; r++)
      if (KWO_OPSCoreResponseNeedsAnswer(r)) printf("%s%d", answered++ ? " " : "", r);
    printf("\n");
    return 0;
  }
  fprintf(stderr, "usage: ops_codec_probe encode | decode ITEM... | texts\n");
  return 2;
}
