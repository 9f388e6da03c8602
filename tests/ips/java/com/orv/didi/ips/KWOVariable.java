package com.orv.didi.ips;

/** Value holder: the kind set last and its value as a text. */
public class KWOVariable {
  public String kind = "none", text = "";

  public static KWOVariable createKWOVariable() {
    return new KWOVariable();
  }

  private void set(String k, Object v) {
    kind = k;
    text = String.valueOf(v);
  }

  public void setByte(byte v) { set("byte", v & 0xFF); }
  public void setInt(short v) { set("int", v); }
  public void setUint(short v) { set("uint", v & 0xFFFF); }
  public void setLong(int v) { set("long", v); }
  public void setUlong(int v) { set("ulong", Integer.toUnsignedString(v)); }
  public void setLong64(long v) { set("long64", v); }
  public void setUlong64(long v) { set("ulong64", Long.toUnsignedString(v)); }
  public void setFloat(float v) { set("float", v); }
  public void setDouble(double v) { set("double", v); }
  public void setString(String v) { set("string", v); }
  public void setUnsupportedType(int t) { set("unsupported", t); }
}
