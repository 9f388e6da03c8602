// EXECUTE: a statement held in a string is compiled into an execute buffer
// chained to the running frame and runs in that frame as if it were part of
// its routine. The buffer ends at its OP_END (value 1), when an error inside
// it is recovered at its frame (value 0), or when its frame goes away.
// Also the value attributes (x.LENGTH and its siblings).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/interp_int.h"
#include "objects/heap_int.h"
#include "runtime/depth_guard.h"
#include "runtime/exec_int.h"

namespace {

// While set, unwinding to the main frame keeps its execute buffers (an
// EXECUTE recovery or a native caller's clean-up is in charge of them).
int g_keep_buffers = 0;

struct KeepBuffers {
  KeepBuffers() { g_keep_buffers++; }
  ~KeepBuffers() { g_keep_buffers--; }
};

// Buffers whose value is dropped when they end (breakpoint conditions).
std::vector<KWO_EXEC_BUFFER *> g_discard;

// Answers whether b was marked to drop its value, forgetting the mark.
bool take_discard(KWO_EXEC_BUFFER *b) {
  auto it = std::find(g_discard.begin(), g_discard.end(), b);
  if (it == g_discard.end()) return false;
  g_discard.erase(it);
  return true;
}

UCHAR *start(KWO_VARIABLE *str, UCHAR *resume, int quiet_compile, bool quiet_exec, bool discard,
             KWO_VARIABLE **&sp);

bool in_code(KWO_EXEC_BUFFER *b, const UCHAR *p) { return p >= b->code && p < b->code + sizeof b->code; }

// Where the operands of a buffer's statement begin: a segment pushed for the
// statement starts at its base.
KWO_VARIABLE **statement_base(KWO_EXEC_BUFFER *b) {
  return KWO_InterpStackCurrent != b->segment ? KWO_InterpStackCurrent->base : b->sp;
}

// Pops the segments pushed above seg; nothing when seg is no longer on the
// chain (the base segment was replaced while the statement was stopped).
void pop_segments_to(KWO_INTERP_STACK *seg) {
  KWO_INTERP_STACK *s = KWO_InterpStackCurrent;
  while (s && s != seg) s = s->prev;
  if (!s) return;
  while (KWO_InterpStackCurrent != seg) KWO_InterpStackPop();
}

// Clears the evaluating flag of a breakpoint at the resume point.
void breakpoint_resumed(KWO_FRAME *f, UCHAR *resume) {
  if (!f->routine || !f->routine->code) return;
  PROBLK *r = f->routine;
  if (resume >= r->code && resume < r->code + r->code_len) KWO_DebugBreakpointFind(r, (int)(resume - r->code));
}

// Gives a buffer of frame f back: a CATCH or ON_IOERROR its statement set
// ends with it (it would resume in freed code).
void free_buffer(KWO_FRAME *f, KWO_EXEC_BUFFER *b) {
  kwo_frame_handlers_end(f, b->code, b->code + sizeof b->code);
  KWO_MemFree(b);
}

// Drops the frame's newest buffer, pushes the EXECUTE's value and answers the
// resume point. The statement's temporaries and segments go first.
UCHAR *finish(KWO_FRAME *f, KWO_VARIABLE **&sp, int value) {
  KWO_EXEC_BUFFER *b = f->exec_buffers;
  pop_segments_to(b->segment);
  sp = b->sp;
  KWO_TempPoolPopTo(&b->level);
  KWO_InterpRefDepth = b->ref_depth;
  f->exec_buffers = b->prev;
  f->statement = b->statement;
  UCHAR *resume = b->resume;
  bool discard = take_discard(b);
  free_buffer(f, b);
  if (!discard) *++sp = KWO_GettmpInt((KWO_INT)value);
  KWO_InterpSP = sp;
  breakpoint_resumed(f, resume);
  return resume;
}

// Frees every buffer of a frame; pop_levels also releases their temporaries
// and segments (the frame stays).
void close_all(KWO_FRAME *f, bool pop_levels) {
  KWO_EXEC_BUFFER *oldest = f->exec_buffers;
  if (!oldest) return;
  while (oldest->prev) oldest = oldest->prev;
  if (pop_levels) {
    pop_segments_to(oldest->segment);
    KWO_TempPoolPopTo(&oldest->level);
    f->statement = oldest->statement;
  }
  while (KWO_EXEC_BUFFER *b = f->exec_buffers) {
    f->exec_buffers = b->prev;
    take_discard(b);
    free_buffer(f, b);
  }
}

KWO_VARIABLE *execute_called_dynamically(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argv;
  (void)argk;
  KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, "EXECUTE",
              "EXECUTE cannot be called through CALL_FUNCTION.");
  return nullptr;
}

KWO_SYSFUN_DEF2 execute_functions[] = {
    {(KWO_SYSRTN_GENERIC)execute_called_dynamically, "EXECUTE", 1, 3, 0, nullptr},
};

// ---- value attributes ----
enum Attr { A_TYPE, A_LENGTH, A_TNAME, A_TYPENAME, A_TYPECODE, A_NDIM, A_DIM, A_TYPESIZE, A_COUNT };
const char *const kAttrNames[A_COUNT] = {"TYPE", "LENGTH", "TNAME", "TYPENAME", "TYPECODE", "NDIM", "DIM", "TYPESIZE"};
KWO_IDENT *g_attr_ids[A_COUNT];

int attr_index(KWO_IDENT *id) {
  KWO_VarAttrInit();
  if (!id) return -1;
  for (int i = 0; i < A_COUNT; i++)
    if (g_attr_ids[i] == id) return i;
  // Identifiers are made upper case; a name made another way still matches.
  for (int i = 0; i < A_COUNT; i++)
    if (!strcasecmp(id->name, kAttrNames[i])) return i;
  return -1;
}

}  // namespace

// ---- hooks of the interpreter loop and the frames ----

UCHAR *kwo_execute_op(UCHAR *ins, KWO_VARIABLE **&sp) {
  KWO_InterpSP = sp;
  if (KWO_InterpDisabledFeatures & 0x1) KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, "EXECUTE", "EXECUTE");
  bool multi = ins[0] == OP_EXECUTE;
  int n = multi ? kwo_code_u16(ins, 2) : 1;
  if (multi && n != 2 && n != 3) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "BAD EXECUTE2 opcode parameter");
    n = 1;
  }
  UCHAR *next = ins + (multi ? 4 : 1);
  KWO_LONG quiet_exec = 0, quiet_compile = 0;
  if (n == 3) {
    quiet_exec = KWO_LongScalar(sp[0]);
    kwo_op::free_if_temp(sp[0]);
    sp--;
  }
  if (n >= 2) {
    quiet_compile = KWO_LongScalar(sp[0]);
    kwo_op::free_if_temp(sp[0]);
    sp--;
  }
  KWO_VARIABLE *str = *sp--;
  KWO_InterpSP = sp;
  return start(str, next, (int)quiet_compile, quiet_exec != 0, false, sp);
}

UCHAR *kwo_execute_condition(UCHAR *ins, KWO_VARIABLE *statement, KWO_VARIABLE **&sp) {
  KWO_InterpSP = sp;
  return start(statement, ins, 0, false, true, sp);
}

namespace {

// Compiles str into a new buffer of the current frame and answers its first
// instruction; the statement resumes at resume. A statement that does not
// compile answers resume at once (with INT 0 pushed unless discarded).
UCHAR *start(KWO_VARIABLE *str, UCHAR *resume, int quiet_compile, bool quiet_exec, bool discard,
             KWO_VARIABLE **&sp) {
  UCHAR *code = nullptr;
  KWO_ExecuteCompile(str, &code, quiet_compile);
  kwo_op::free_if_temp(str);
  if (!code) {
    if (discard) {
      breakpoint_resumed(KWO_FrameCurrent, resume);
    } else {
      *++sp = KWO_GettmpInt(0);
    }
    KWO_InterpSP = sp;
    return resume;
  }
  KWO_FRAME *f = KWO_FrameCurrent;
  KWO_EXEC_BUFFER *b = f->exec_buffers;
  b->sp = sp;
  b->segment = KWO_InterpStackCurrent;
  b->frame = f;
  b->ref_depth = KWO_InterpRefDepth;
  b->quiet = (UCHAR)quiet_exec;
  b->resume = resume;
  if (discard) g_discard.push_back(b);
  b->statement = f->statement;
  std::memset(&b->level, 0, sizeof b->level);
  KWO_TempPoolPush(&b->level);
  PROBLK *r = f->routine ? f->routine : &KWO_MainProgram;
  int64_t depth = std::max<int64_t>(KWO_MainProgram.stack_need, r->stmt_stack_need) + 2;
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg && seg->limit - sp < depth) sp = KWO_InterpStackNew(sp, depth, MSG_LONGJMP, 1, 0);
  KWO_InterpSP = sp;
  return code;
}

}  // namespace

bool kwo_execute_running(KWO_FRAME *f) {
  KWO_EXEC_BUFFER *b = f->exec_buffers;
  return b && in_code(b, f->statement);
}

UCHAR *kwo_execute_finish(UCHAR *ins, KWO_VARIABLE **&sp) {
  KWO_FRAME *f = KWO_FrameCurrent;
  KWO_EXEC_BUFFER *b = f->exec_buffers;
  KWO_EXEC_BUFFER *owner = b;
  while (owner && !in_code(owner, ins)) owner = owner->prev;
  if (!owner) return nullptr;
  if (owner != b || b->frame != f) KWO_Message(KWO_M_EXECUTE_BADFRAME, MSG_LONGJMP);
  int value = 1;
  if (sp != statement_base(b)) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "Execute sp bad");
    value = 0;
  }
  return finish(f, sp, value);
}

UCHAR *kwo_execute_recover(KWO_FRAME *f, KWO_VARIABLE **&sp) {
  {
    KeepBuffers keep;
    sp = KWO_InterpUnwindTo(f, sp);
  }
  return finish(f, sp, 0);
}

KWO_VARIABLE **kwo_execute_return_base(KWO_FRAME *f) {
  return kwo_execute_running(f) ? statement_base(f->exec_buffers) : nullptr;
}

void kwo_execute_frame_gone(KWO_FRAME *f, KWO_VARIABLE **result) {
  if (result && *result) {
    auto *at = reinterpret_cast<UCHAR *>(*result);
    for (KWO_EXEC_BUFFER *b = f->exec_buffers; b; b = b->prev)
      if (in_code(b, at)) {
        KWO_VARIABLE *t = KWO_Gettmp();
        KWO_VarCopy(*result, t);
        *result = t;
        break;
      }
  }
  close_all(f, false);
}

void kwo_execute_unwound(KWO_FRAME *target) {
  if (!g_keep_buffers && target == KWO_FrameMain) close_all(target, true);
}


extern "C" {

KWO_VARIABLE *KWO_ExecuteCompile(KWO_VARIABLE *str, UCHAR **code_out, int quiet) {
  *code_out = nullptr;
  if (str->type != TYP_STRING) KWO_MessageVE_REQSTR(str, MSG_LONGJMP);
  if (str->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(str, MSG_LONGJMP);
  KWO_MEMINT len = str->value.str.slen;
  if (len >= 32767) KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, "Execute function");
  if (len > 0 && kwo_exec::refuse_nul(str->value.str.s, (size_t)len, nullptr, 0,
                                      MSG_RET | (quiet ? KWO_MSG_ATTR_NOPRINT : 0)))
    return nullptr;
  // The command line being worked on stays intact for the executive.
  struct SavedLine {
    std::string text{KWO_ExecCmdBuf, strnlen(KWO_ExecCmdBuf, sizeof KWO_ExecCmdBuf - 1)};
    int len = KWO_ExecCmdLen, pos = KWO_ExecCmdPos;
    ~SavedLine() {
      std::memcpy(KWO_ExecCmdBuf, text.data(), text.size());
      KWO_ExecCmdBuf[text.size()] = 0;
      KWO_ExecCmdLen = len;
      KWO_ExecCmdPos = pos;
      KWO_CompileState.flags &= ~0x10000u;
    }
  } saved;
  size_t n = std::min<size_t>((size_t)len, KWO_CMDBUF_SIZE);
  if (n) std::memcpy(KWO_ExecCmdBuf, str->value.str.s, n);
  KWO_ExecCmdBuf[n] = 0;
  // A string holds the whole statement: a "$" continuation at its end would
  // take the next line of the command input, so it continues with nothing.
  size_t last = n;
  while (last && (KWO_ExecCmdBuf[last - 1] == ' ' || KWO_ExecCmdBuf[last - 1] == '\t')) last--;
  if (last && KWO_ExecCmdBuf[last - 1] == '$') {
    unsigned char before = last > 1 ? (unsigned char)KWO_ExecCmdBuf[last - 2] : ' ';
    if (!std::isalnum(before) && before != '_' && before != '$') KWO_ExecCmdBuf[last - 1] = ' ';
  }
  KWO_ExecCmdLen = (int)n;
  KWO_ExecCmdPos = 0;
  std::unique_ptr<KWO_EXEC_BUFFER, int (*)(void *)> b(
      static_cast<KWO_EXEC_BUFFER *>(KWO_MemAlloc(sizeof(KWO_EXEC_BUFFER), "execute buffer", MSG_LONGJMP)),
      KWO_MemFree);
  std::memset(b.get(), 0, offsetof(KWO_EXEC_BUFFER, code));
  // Quiet compile counts errors without showing them.
  if (quiet) KWO_CompileState.flags |= 0x10000u;
  else KWO_CompileState.flags &= ~0x10000u;
  int cap = KWO_EXEC_BUFFER_CODE_SIZE;
  KWO_CompileState.loop_band = -1;  // the driver numbers an EXECUTE string's loops apart
  UCHAR *code = KWO_CompileCommandLine(b->code, &cap, quiet == 2 ? 1 : 2);
  if (!code) return nullptr;  // the buffer is freed on the way out
  KWO_FRAME *f = KWO_FrameCurrent;
  b->prev = f->exec_buffers;
  b->frame = f;
  KWO_FrameCold(f)->exec_buffers = b.release();
  *code_out = code;
  return str;
}

// ---- value attributes ----

void KWO_VarAttrInit(void) {
  if (g_attr_ids[0]) return;
  for (int i = 0; i < A_COUNT; i++) g_attr_ids[i] = KWO_IdentHash(kAttrNames[i], 0, 0, MSG_LONGJMP, nullptr);
}

int KWO_VarAttrIsKnown(KWO_IDENT *id) { return attr_index(id) >= 0 ? 1 : 0; }

KWO_VARIABLE *KWO_VarAttrGet(KWO_VARIABLE *v, KWO_IDENT *id) {
  int which = attr_index(id);
  if (which < 0) return nullptr;
  bool arr = (v->flags & VAR_NOT_SCALAR) != 0;
  switch (which) {
    case A_LENGTH:
      if (arr) return KWO_GettmpLong64(v->value.arr->n_elts);
      return KWO_GettmpLong(v->type == TYP_UNDEFINED ? 0 : 1);
    case A_TNAME:
      return KWO_StrToSTRING(KWO_TYPE_PLAIN_NAME(v->type));
    case A_TYPENAME: {
      KWO_VARIABLE *argv[1] = {v};
      return KWO_Typename(1, argv);
    }
    case A_TYPE:
    case A_TYPECODE:
      return KWO_GettmpLong((KWO_LONG)v->type);
    case A_NDIM:
      return KWO_GettmpLong(arr ? v->value.arr->n_dim : 0);
    case A_DIM:
      return KWO_MakeSizeResult(KWO_SIZE_FORM_DIMENSIONS, 0, v->type, v->flags, arr ? v->value.arr : nullptr,
                                nullptr);
    default:
      return KWO_GettmpLong(v->type == TYP_STRING ? 0 : KWO_TypeSizeFunc(v->type));
  }
}

// ---- calls from native code ----

namespace {
// The built-in a call by name runs, with the current built-in and frame it
// found: the routine running is that built-in while both are still so (a
// routine it calls back, or a built-in that one calls, changes them).
struct NativeBuiltin {
  KWO_SYSFUN_DEF2 *routine = nullptr;
  KWO_SYSFUN_DEF2 *outer = nullptr;
  KWO_FRAME *frame = nullptr;
};
NativeBuiltin g_native_builtin;

struct NativeBuiltinScope {
  NativeBuiltin saved = g_native_builtin;
  explicit NativeBuiltinScope(KWO_SYSFUN_DEF2 *r) {
    g_native_builtin = {r, KWO_InterpCurrentSysrtn(), KWO_FrameCurrent};
  }
  ~NativeBuiltinScope() { g_native_builtin = saved; }
};

// The interpreter state a call from native code keeps for its caller.
struct CallState {
  KWO_SYSFUN_DEF2 *sysrtn = KWO_InterpCurrentSysrtn();
  int32_t function_call = KWO_InterpFunctionCall;
  KWO_VARIABLE **sp = KWO_InterpSP;
  KWO_INTERP_STACK *segment = KWO_InterpStackCurrent;
  KWO_FRAME *frame = KWO_FrameCurrent;
  KWO_UINT run_state = KWO_InterpRunState;

  // Makes room for a routine of the given depth with argc arguments.
  void reserve(PROBLK *r, int argc) {
    KWO_INTERP_STACK *s = KWO_InterpStackCurrent;
    int64_t need = (r ? r->stack_need : 0) + argc + 2;
    if (s && s->limit < KWO_InterpSP + need) KWO_InterpSP = KWO_InterpStackNew(KWO_InterpSP, need, MSG_LONGJMP, 1, 1);
  }
  // After an error or a stop: the frames of the call go (the native
  // caller's recovery point is in charge now), then the common restore.
  // Every frame above the caller's belongs to this call, also those entered
  // from native code inside it: their native callers have returned already.
  void unwind() {
    if (KWO_FrameCurrent == frame) return;
    for (KWO_FRAME *f = KWO_FrameCurrent; f && f != frame; f = KWO_FrameCaller(f)) f->native_entry = 0;
    KWO_FRAME *saved_target = KWO_InterpUnwindTarget;
    KeepBuffers keep;
    try {
      KWO_InterpSP = KWO_InterpUnwindTo(frame, KWO_InterpSP);
    } catch (kwo::LongJump &) {
      // an error while unwinding: the frames that remain are left as they are
    }
    KWO_InterpUnwindTarget = saved_target;
  }
  void restore() {
    while (KWO_InterpStackCurrent && KWO_InterpStackCurrent != segment) KWO_InterpStackPop();
    kwo_interp_set_sysrtn(sysrtn);
    KWO_InterpFunctionCall = function_call;
    KWO_InterpSP = sp;
  }
};

// Temporaries among the arguments stay the caller's: while the call runs
// they are passed as plain variables, so that no frame takes them over.
struct ArgGuard {
  KWO_VARIABLE **argv;
  int argc;
  std::vector<bool> was_temp;
  ArgGuard(KWO_VARIABLE **v, int n) : argv(v), argc(v ? n : 0), was_temp((size_t)(v ? n : 0)) {
    for (int i = 0; i < argc; i++) {
      was_temp[(size_t)i] = argv[i] && (argv[i]->flags & VAR_TEMPORARY);
      if (was_temp[(size_t)i]) argv[i]->flags = (UCHAR)(argv[i]->flags & ~VAR_TEMPORARY);
    }
  }
  ~ArgGuard() {
    for (int i = 0; i < argc; i++)
      if (was_temp[(size_t)i]) argv[i]->flags |= VAR_TEMPORARY;
  }
};

// Runs the executive in call mode. A call that came back with its routine
// still on the frame chain was halted there (a STOP, a breakpoint, an
// interrupt) and abandoned: its frames go and the call fails like an error,
// whose text is the stop's report (printed already, so not again). The
// routine starts a release level of its own: the objects it drops go at
// once, not when the native code's work that called it is done.
void run_call_record(KWO_CALL_RECORD *rec, CallState &st) {
  ArgGuard guard(rec->argv, rec->argc);
  kwo_heap::UserCodeScope user_code;
  char *strings[1] = {reinterpret_cast<char *>(rec)};
  KWO_Executive(KWO_EXEC_CALL, 1, strings);
  if (KWO_FrameCurrent != st.frame) {
    kwo_stop_report_error();
    KWO_InterpRunState = st.run_state;  // the stop ends with the call
    st.unwind();
    if (rec->result && (rec->result->flags & VAR_TEMPORARY)) KWO_Deltmp(rec->result);
    rec->result = nullptr;
    throw kwo::LongJump{kwo::JUMP_ERROR | KWO_MSG_ATTR_NOTRACE};
  }
}

// The compiled routine of that name; a name seen but never compiled has none.
PROBLK *compiled_routine(KWO_RBTREE *tree, KWO_IDENT *id) {
  auto *r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(tree, id));
  return r && r->code ? r : nullptr;
}

}  // namespace

void KWO_InterpCallFromSysproc(KWO_CALL_RECORD *rec) {
  CallState st;
  if (!rec->routine)
    rec->routine = KWO_RoutineFindOrCreate(rec->name, rec->is_function ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures);
  try {
    kwo::NativeCall reentry;
    st.reserve(rec->routine, rec->argc);
    run_call_record(rec, st);
  } catch (kwo::LongJump &) {
    st.unwind();
    st.restore();
    throw;
  }
  st.restore();
}

int KWO_CallRoutineByStringEx(const char *name, KWO_VARIABLE **result_out, int argc, KWO_VARIABLE **argv, char *argk,
                              int host_flag, int procedure_fallback) {
  static int marker;
  void *prev_target = KWO_MessageSJE(&marker);
  CallState st;
  bool fallback = false;
  try {
    kwo::NativeCall reentry;
    KWO_IDENT *id = KWO_IdentHash(name ? name : "", 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
    bool want_fn = result_out != nullptr;
    PROBLK *user = compiled_routine(want_fn ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures, id);
    KWO_SYSFUN_DEF2 *sys = user ? nullptr : KWO_SysRtnLookup(want_fn ? 1 : 0, id);
    if (want_fn && !user && !sys && procedure_fallback) {
      user = compiled_routine(KWO_RBtreeUserProcedures, id);
      if (!user) sys = KWO_SysRtnLookup(0, id);
      if (!user && !sys) {
        // Not compiled yet: its file on the path says whether it is a
        // function or a procedure, so it is compiled now, before the call
        // (the call as a function alone would refuse a procedure).
        int found = 0;
        if (kwo_routine_compile_file(id, 3, 0, 0, &found)) KWO_Message(KWO_M_CANT_CONTINUE, MSG_LONGJMP);
        user = compiled_routine(KWO_RBtreeUserFunctions, id);
        if (!user) {
          user = compiled_routine(KWO_RBtreeUserProcedures, id);
          fallback = user != nullptr;
        }
        // A file that defines neither is not compiled a second time.
        if (!user && found) KWO_Message(KWO_M_UFUNC_UNDEF, MSG_LONGJMP, id->name);
      } else {
        fallback = true;
      }
    }
    bool as_function = want_fn && !fallback;
    if (KWO_InterpRunState == KWO_RUN_STEP && host_flag) KWO_InterpRunState = KWO_RUN_STEPOVER;
    if (sys) {
      if (sys->flags & KWO_SYSFUN_DEF_F_NOTDONE) sys = KWO_SysRtnResolveStub(sys, as_function ? 1 : 0);
      // An undefined _EXTRA passes no keywords (the caller keeps its cells).
      std::vector<KWO_VARIABLE *> kept;
      if (argk && !(sys->flags & KWO_SYSFUN_DEF_F_KEYWORDS)) {
        kept.assign(argv, argv + argc);
        if (!kwo_argk_drop_undefined_extra(kept.data(), &argc, &argk, nullptr))
          KWO_Message(KWO_M_KEYWORD_ILLEGAL, MSG_LONGJMP);
        argv = kept.data();
      }
      int npos = KWO_ArgkPositionalCount(argk, argc);
      if (npos < (int)sys->arg_min || npos > (int)sys->arg_max)
        KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, sys->name);
      NativeBuiltinScope running(sys);
      if (as_function) {
        KWO_VARIABLE *r = reinterpret_cast<KWO_SYSRTN_FUN>(sys->funct_addr)(argc, argv, argk);
        *result_out = r ? r : KWO_GettmpInt(0);
      } else {
        reinterpret_cast<KWO_SYSRTN_PRO>(sys->funct_addr)(argc, argv, argk);
      }
    } else {
      if (!user)  // unknown: an empty record the executive compiles on demand or reports
        user = KWO_RoutineFindOrCreate(id, as_function ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures);
      KWO_CALL_RECORD rec;
      std::memset(&rec, 0, sizeof rec);
      rec.is_function = as_function ? 1 : 0;
      rec.argc = argc;
      rec.name = id;
      rec.routine = user;
      rec.argv = argv;
      rec.argk = argk;
      st.reserve(user, argc);
      run_call_record(&rec, st);
      st.restore();
      if (as_function) *result_out = rec.result ? rec.result : KWO_GettmpInt(0);
    }
    KWO_InterpRunState = st.run_state;
    if (fallback) {
      *result_out = KWO_GettmpNULL();
    }
  } catch (kwo::LongJump &j) {
    st.unwind();
    st.restore();
    KWO_InterpRunState = st.run_state;
    KWO_MessageSJE(prev_target);
    if (prev_target) throw;
    // The host gets the jump code without the interpreter's own report bit.
    return j.code & ~kwo::JUMP_LEFT_NATIVE_CALL;
  }
  KWO_MessageSJE(prev_target);
  return 0;
}

int KWO_CallRoutineByString(const char *name, KWO_VARIABLE **result_out, int argc, KWO_VARIABLE **argv, char *argk,
                            int host_flag) {
  return KWO_CallRoutineByStringEx(name, result_out, argc, argv, argk, host_flag, 0);
}

}  // extern "C"

KWO_SYSFUN_DEF2 *kwo_native_builtin() {
  const NativeBuiltin &n = g_native_builtin;
  return n.routine && n.outer == KWO_InterpCurrentSysrtn() && n.frame == KWO_FrameCurrent ? n.routine : nullptr;
}

extern "C" void kwo_register_execute_routines(void) {
  KWO_SysRtnAdd(execute_functions, 1, (int)(sizeof execute_functions / sizeof execute_functions[0]));
}
