package com.orv.kwodt.core.ips.debugmodel;

public class KWOVariable implements com.orv.didi.ips.IKWOVariableContainer {
  public String name, value;
  public int type, flags;
  public final java.util.List<KWOVariable> children = new java.util.ArrayList<>();
}
