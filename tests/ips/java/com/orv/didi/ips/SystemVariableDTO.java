package com.orv.didi.ips;

public class SystemVariableDTO implements IKWOVariableContainer {
  public final java.util.List<Object> variables = new java.util.ArrayList<>();
}
