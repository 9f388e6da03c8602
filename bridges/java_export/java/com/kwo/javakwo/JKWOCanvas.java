package com.kwo.javakwo;

import java.awt.AWTEvent;
import java.awt.Canvas;
import java.awt.Graphics;
import java.awt.Toolkit;
import java.awt.event.KeyEvent;
import java.awt.event.MouseEvent;

/**
 * A canvas that shows a language object and hands its mouse, key, wheel,
 * resize and expose events to the object's event methods (OnMouseDown,
 * OnKeyboard, OnResize, ...), with y measured upwards from the bottom edge.
 * Events reach the object once it is made (createObject). A failing event
 * method does not stop the canvas: its error goes to the error listener
 * (standard error by default).
 */
public class JKWOCanvas extends Canvas {
  private static final long serialVersionUID = 1L;

  /** Receives the failures of the object's event methods. */
  public interface ErrorListener {
    void eventFailed(AWTEvent event, JKWOException error);
  }

  private final transient JKWOPAL object;
  private transient ErrorListener errorListener = (e, x) -> System.err.println("JKWOCanvas: " + x.getMessage());
  private int mouseX, mouseY;

  public JKWOCanvas(JKWOPAL object) {
    this.object = object;
    enableEvents(AWTEvent.MOUSE_EVENT_MASK | AWTEvent.MOUSE_MOTION_EVENT_MASK | AWTEvent.MOUSE_WHEEL_EVENT_MASK
        | AWTEvent.KEY_EVENT_MASK | AWTEvent.COMPONENT_EVENT_MASK);
    setFocusable(true);
  }

  public JKWOPAL getObject() {
    return object;
  }

  public void setErrorListener(ErrorListener l) {
    errorListener = l;
  }

  /** The X11 window of the canvas (0 until it is displayed). */
  public long getWindowHandle() {
    return JKWOJAWT.getWindowHandle(this);
  }

  /** Whether Caps Lock is on (false where the toolkit cannot tell). */
  public boolean isCapsLocked() {
    try {
      return Toolkit.getDefaultToolkit().getLockingKeyState(KeyEvent.VK_CAPS_LOCK);
    } catch (UnsupportedOperationException e) {
      return false;
    }
  }

  @Override
  protected void processEvent(AWTEvent e) {
    if (e instanceof MouseEvent) {
      mouseX = ((MouseEvent) e).getX();
      mouseY = ((MouseEvent) e).getY();
    }
    // Events before the object exists (or after it is gone) have no receiver.
    if (object.getObjVariableName() != null) {
      JKWOKeyEventExtra extra = e instanceof KeyEvent ? new JKWOKeyEventExtra(mouseX, mouseY) : null;
      try {
        object.onEvent(e, extra);
      } catch (JKWOException x) {
        if (errorListener != null) errorListener.eventFailed(e, x);
      }
    }
    super.processEvent(e);
  }

  /** The object paints the whole canvas: no clearing first. */
  @Override
  public void update(Graphics g) {
    paint(g);
  }

  @Override
  public void paint(Graphics g) {
    if (object.getObjVariableName() == null) return;
    // The picture reaches the window over another connection to the X
    // server: what the toolkit drew so far (the erased background) must
    // arrive first, or it covers the picture.
    Toolkit.getDefaultToolkit().sync();
    try {
      object.onExpose(this);
    } catch (JKWOException x) {
      if (errorListener != null) errorListener.eventFailed(null, x);
    }
  }
}
