package com.kwo.javakwo;

/** Where the core library libkwo.so of this installation lives. */
public final class EBUtilities {
  static {
    System.loadLibrary("kwo_ebutil");
  }

  private EBUtilities() {}

  /**
   * The folder (with a trailing "/") that holds the file (null: libkwo.so):
   * beside the program, beside the loaded core or bridge libraries, else
   * KWO_BIN_DIR. Empty when it is found nowhere.
   */
  public static native String nativeQueryKWOLibraryLocation(String file);
}
