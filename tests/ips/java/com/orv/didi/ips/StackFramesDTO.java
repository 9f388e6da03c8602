package com.orv.didi.ips;

public class StackFramesDTO implements IKWOStackFrameContainer {
  public int count, changed;
  public final java.util.List<Object> frames = new java.util.ArrayList<>();

  public void setSizes(int count, int changed, int unused) {
    this.count = count;
    this.changed = changed;
  }
}
