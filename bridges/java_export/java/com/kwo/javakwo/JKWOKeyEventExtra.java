package com.kwo.javakwo;

/** Where the mouse pointer was in the component when a key event happened. */
public final class JKWOKeyEventExtra {
  private final int x, y;

  public JKWOKeyEventExtra(int x, int y) {
    this.x = x;
    this.y = y;
  }

  public int getX() {
    return x;
  }

  public int getY() {
    return y;
  }
}
