package com.kwo.javakwo;

/**
 * An array of the language around a Java array: a primitive array
 * (byte[], short[], int[], long[], float[], double[], boolean[], char[]),
 * a String array, or an array of JKWOObjectI objects, nested for more than
 * one dimension (at most eight). A null value passes as a null object
 * reference. Whether a[i0][i1] is the language's element (i0, i1) or its
 * element (i1, i0) is chosen by the argument's PARMFLAG_CONVMAJORITY flag.
 */
public final class JKWOArray {
  private final Object value;

  public JKWOArray(Object value) {
    this.value = value;
  }

  public Object getValue() {
    return value;
  }

  @Override
  public String toString() {
    return value == null ? "null" : value.getClass().getSimpleName();
  }
}
