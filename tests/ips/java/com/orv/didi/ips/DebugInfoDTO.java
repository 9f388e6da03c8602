package com.orv.didi.ips;

public class DebugInfoDTO {
  public int line, lineA, lineB, code;
  public String file;

  public DebugInfoDTO(int line, int lineA, int lineB, int code, String file) {
    this.line = line;
    this.lineA = lineA;
    this.lineB = lineB;
    this.code = code;
    this.file = file;
  }
}
