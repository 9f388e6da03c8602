package com.orv.kwodt.core.ips;

/** The natives of the session library. */
public class IPS_Access {
  public native void IPS_RegisterJava(Object workbench);
  public native void IPS_Start(String[] args);
  public native int IPS_Stop();
  public native void IPS_ExecuteString(String statement, boolean hidden, boolean notify, boolean wait);
  public native boolean IPS_IsQueueEmpty();
  public native com.orv.didi.ips.KWOVariable IPS_GetVar(String name);
  public native int IPS_AnswerReadIOLine(String line);
  public native int IPS_AnswerGetKeyboard(com.orv.didi.ips.KeyboardEvent event);
  public native void IPS_GetRecallHistory(Object receiver);
  public native void IPS_GetPreferences(Object receiver);
  public native void IPS_SetPreferences(Object source);
}
