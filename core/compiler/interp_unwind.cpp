// Error recovery of the interpreter loop: a jump out of the loop unwinds the
// frames to the CATCH, ON_ERROR, ON_IOERROR or EXECUTE handler in charge, or
// hands the error to a native caller, or leaves the activation.
#include "compiler/interp_act.h"
#include "compiler/interp_int.h"
#include "objects/heap_fast.h"
#include "runtime/msg_int.h"

namespace kwo_interp {

namespace {

// Frames from the current one towards the main frame.
KWO_FRAME *on_error_target(KWO_FRAME *cur) {
  int mode = KWO_FrameOnError(cur);
  if (mode == 1) return KWO_FrameMain;
  if (mode == 2) {
    // The first caller whose mode is not 2, or the last frame. The caller of
    // a frame of mode 2 that has none of its own has mode 2 too (a mode of
    // its own, or its caller's 2 or 3), so the chain is looked up only above
    // a frame that set its own: once for each such frame.
    KWO_FRAME *f = cur;
    while (KWO_FRAME *c = KWO_FrameCaller(f)) {
      int m = c->on_error_own ? c->on_error_own - 1 : f->on_error_own ? KWO_FrameOnError(c) : 2;
      f = c;
      if (m != 2) break;
    }
    return f;
  }
  return cur;
}

// Handles an error jump (code 2). Answers Next::Run with a.pc/a.sp set to
// continue, or Next::Leave with *result set.
Next recover_error(Act &a, int code, UCHAR **result) {
  a.attr_mode = false;
  KWO_KWCleanupAll();
  set_sysrtn(nullptr);
  KWO_FRAME *cur = KWO_FrameCurrent;
  KWO_FRAME *exec_frame = nullptr, *catch_frame = nullptr;
  for (KWO_FRAME *f = cur; f; f = KWO_FrameCaller(f)) {
    if (f->exec_buffers && kwo_execute_running(f)) { exec_frame = f; break; }
    if (f->stop_here) break;
    if (f->catch_var) { catch_frame = f; break; }
  }
  // The ON_ERROR target is looked for only when no EXECUTE or CATCH takes
  // the error: finding it walks the callers, which for an error caught at
  // every level of a deep recursion would make the unwinding quadratic.
  KWO_FRAME *target = exec_frame || catch_frame ? nullptr : on_error_target(cur);
  int extra_opt = (code & KWO_MSG_ATTR_REISSUE) ? 0x2 : 0;
  bool quiet = (code & KWO_MSG_ATTR_NOTRACE) != 0;
  // An error that left routines called from native code is reported where
  // it happened (the saved traceback) and then where execution halted.
  const bool left_native = (code & kwo::JUMP_LEFT_NATIVE_CALL) != 0;
  auto report_halt = [&]() {
    if (quiet) return;
    if (left_native) {
      KWO_Traceback("Error occurred at:", 0x8000003);
      KWO_Traceback("Execution halted at:", 0x8000005);
    } else {
      KWO_Traceback("Execution halted at:", 0x8000005 | extra_opt);
    }
  };
  for (KWO_FRAME *f = cur; f; f = KWO_FrameCaller(f)) {
    if (f == exec_frame) {
      KWO_TempPoolControl(2);
      a.pc = kwo_execute_recover(f, a.sp);
      return Next::Run;
    }
    if (f->stop_here && f != target) {
      report_halt();
      break;
    }
    if (f == catch_frame) {
      a.sp = KWO_InterpUnwindTo(f, a.sp);
      KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
      KWO_VARIABLE *cv = f->catch_var;
      KWO_ALLTYPES val{};
      val.l = es ? es->global_code : 0;  // !ERROR_STATE.CODE: unique across blocks
      KWO_StoreScalar(cv, TYP_LONG, &val);
      KWO_TempPoolControl(2);
      KWO_InterpRefDepth = f->ref_depth;
      a.sp = f->sp_base;
      a.pc = f->catch_resume;
      return Next::Run;
    }
    // A routine called from native code (an INIT run by OBJ_NEW, a compare
    // function) hands the error to its native caller, which reports it at
    // its own level. Its own frame goes too: the native caller resumes at its
    // own level. The frames being left are kept as the error's traceback
    // (unless an earlier level or a reissue already keeps one), so that the
    // report can name the routine and line where the error happened.
    if (f->native_entry) {
      if (!(code & (KWO_MSG_ATTR_REISSUE | kwo::JUMP_LEFT_NATIVE_CALL))) kwo_msg_save_traceback();
      f->native_entry = 0;
      a.sp = KWO_InterpUnwindTo(f, a.sp);
      KWO_VARIABLE **base = f->sp_base;
      UCHAR *pc = nullptr;
      // The failed statement's temporaries (a message's argument, say) go
      // quietly, as on every other error path.
      KWO_TempPoolControl(2);
      KWO_FrameReturn(&pc, a.sp, 1);
      KWO_InterpSP = base;
      throw kwo::LongJump{code | kwo::JUMP_LEFT_NATIVE_CALL};
    }
    if (f == target) {
      KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
      if (es && es->msg[0]) KWO_UicbRuntimeError(es->msg);
      if (KWO_FrameOnError(cur) == 1) {
        if (!quiet) KWO_Traceback("Error occurred at:", 0x8000001 | (left_native ? 0x2 : extra_opt));
        a.sp = KWO_InterpUnwindTo(f, a.sp);
        if (!quiet) KWO_Traceback("Execution halted at:", 0x8000004);
      } else {
        a.sp = KWO_InterpUnwindTo(f, a.sp);
        report_halt();
      }
      break;
    }
  }
  KWO_FRAME *f = KWO_FrameCurrent;
  *result = f->statement;
  KWO_TempPoolControl(2);
  KWO_InterpSP = f->sp_base;
  if (!f->stop_here) {
    KWO_FrameCold(f)->stop_point = *result;
    f->stop_statement = f->statement;
  }
  return Next::Leave;
}

}  // namespace

Next recover_jump(Act &a, const kwo::LongJump &j, UCHAR **result) {
  // The unwinding below may release objects whose CLEANUP fails: that
  // error gives way to the one recovered here.
  kwo_heap::ErrorRecovery recovering;
  int kind = j.kind();
  if (kind == kwo::JUMP_ERROR || kind == kwo::JUMP_IO_ERROR) {
    KWO_FRAME *cf = KWO_FrameCurrent;
    if (kind == kwo::JUMP_IO_ERROR) {
      a.attr_mode = false;
      KWO_KWCleanupAll();
      set_sysrtn(nullptr);
      KWO_InterpRefDepth = cf->ref_depth;
      if (cf->on_ioerror && !cf->stop_here && !cf->exec_buffers) {
        a.sp = cf->sp_base;
        KWO_TempPoolControl(2);
        a.pc = cf->on_ioerror;
        return Next::Run;
      }
    }
    return recover_error(a, j.code, result);
  }
  if (kind == kwo::JUMP_RETALL) {
    KWO_FRAME *cf = KWO_FrameCurrent;
    if (!cf->native_entry) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "RETALL longjmp out of callback");
      *result = nullptr;
      return Next::Leave;
    }
    cf->native_entry = 0;
    throw kwo::LongJump{kwo::JUMP_RETALL_NATIVE};
  }
  if (kind == kwo::JUMP_RETALL_NATIVE) {
    KWO_KWCleanupAll();
    KWO_FRAME *t = KWO_InterpUnwindTarget ? KWO_InterpUnwindTarget : KWO_FrameMain;
    a.sp = KWO_InterpUnwindTo(t, a.sp);
    a.sp = KWO_FrameCurrent->sp_base;
    KWO_TempPoolControl(2);
    KWO_InterpRefDepth = KWO_FrameCurrent->ref_depth;
    *result = leave(a, KWO_FrameCurrent->resume, false);
    return Next::Leave;
  }
  KWO_Message(KWO_M_INTERR, MSG_RET, "Unknown global jump in interpreter()");
  KWO_InterpUnwindTo(nullptr, nullptr);
  *result = nullptr;
  return Next::Leave;
}

}  // namespace kwo_interp
