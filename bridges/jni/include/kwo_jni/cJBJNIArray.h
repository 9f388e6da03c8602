// Conversion between the flat data of language arrays (first index fastest,
// up to eight dimensions) and Java arrays (nested for more than one
// dimension), in either element order.
#ifndef KWO_JNI_CJBJNIARRAY_H
#define KWO_JNI_CJBJNIARRAY_H

#include <jni.h>

#include <cstdint>

#include "kwo_jni/cJBJNI.h"

class cJBJNIArray {
 public:
  // true: Java a[i0]..[in-1] is language element (i0, .., in-1); false: the
  // flat data is in Java's own order (last index fastest).
  static const bool CONVOLVEMAJORITY = true;
  static const bool DONOT_CONVOLVEMAJORITY = false;

#define KWO_JB_ARRAY_DECL(T)                                                                           \
  static jobject createJNI##T##Array(JNIEnv *env, bool order, int count, int nDims, const int64_t *dims, \
                                     const void *data, int type, int u1, int u2, int stride, int offset, int u3);
  KWO_JB_ARRAY_DECL(Boolean)
  KWO_JB_ARRAY_DECL(Byte)
  KWO_JB_ARRAY_DECL(Char)
  KWO_JB_ARRAY_DECL(Short)
  KWO_JB_ARRAY_DECL(Int)
  KWO_JB_ARRAY_DECL(Long)
  KWO_JB_ARRAY_DECL(Float)
  KWO_JB_ARRAY_DECL(Double)
#undef KWO_JB_ARRAY_DECL
  // type 7: data is an array of char* texts; type 11: of jobject references.
  static jobject createJNIStringOrObjectArray(JNIEnv *env, bool order, int count, int nDims, const int64_t *dims,
                                              const void *data, int type, int u1, int u2, int stride, int offset,
                                              int u3);
  static bool mustKWOValBeConverted(int type, char letter, int javaSize);

  static int64_t GetArrayLengths(JNIEnv *env, jobject array, const char *sig, int64_t *dims);
  static void *GetArrayNatives(JNIEnv *env, bool order, void *dest, jobject array, int64_t count, char letter,
                               int nDims, const int64_t *dims);
  static jobject *GetArrayObjects(JNIEnv *env, bool order, jobject *dest, jobject array, int64_t count, int nDims,
                                  const int64_t *dims, int kind);
};

#endif
