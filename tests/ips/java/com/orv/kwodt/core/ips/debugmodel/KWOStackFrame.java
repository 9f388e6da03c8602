package com.orv.kwodt.core.ips.debugmodel;

public class KWOStackFrame implements com.orv.didi.ips.IKWOVariableContainer {
  public String routine, file;
  public int line, level, flags;
  public final java.util.List<KWOVariable> variables = new java.util.ArrayList<>();
}
