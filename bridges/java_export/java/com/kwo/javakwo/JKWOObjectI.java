package com.kwo.javakwo;

/**
 * A Java object that stands for an object of the language. Passed as an
 * argument it becomes an object reference to that object; a cookie below 1
 * passes the null object.
 */
public interface JKWOObjectI {
  long getCookie();
}
