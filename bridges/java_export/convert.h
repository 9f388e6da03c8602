// Values and events between the Java classes of com.kwo.javakwo and the
// records of the bridge layer. Every block of a converted record comes from
// KWO_BML_AllocateMemory of the wrapper's cookie, so the transaction that
// holds it frees what the converter does not free itself.
#ifndef KWO_JAVAKWOB_CONVERT_H
#define KWO_JAVAKWOB_CONVERT_H

#include <jni.h>
#include <kwo/bml.h>

namespace javakwob {

// Bit of a conversion flag word: arrays in the language's index order (Java
// a[i0][i1] is the language's element (i0, i1)); without it the Java nesting
// is the reverse of the language's dimensions.
constexpr int kConvMajority = 0x4000;

// Finds the Java classes and members the conversions use; throws cJBExcept
// when one is missing.
void InitConversion(JNIEnv *env);
void ReleaseConversion(JNIEnv *env);

// Hands a failure text to JKWOPAL.setLastError (defined by the natives).
void ReportError(JNIEnv *env, const char *text);

// One Java value to a record. *out stays null for values that are not of a
// JKWO class (the conversion still counts as done). When sig is given it
// receives the JNI signature of an array's Java type (a buffer of the JNI
// layer's memory hooks, freed with cJBJNI::freeMemory). False on failure,
// after the text went to ReportError.
bool JavaToRecord(JNIEnv *env, int cookie, jobject value, int flags, KWO_VARIABLE **out, char **sig);

// A record as a new local reference of the matching JKWO class; null for
// types without one. sig, when given, names the Java array type to create.
jobject RecordToJava(JNIEnv *env, const KWO_VARIABLE *v, int flags, const char *sig);

// Frees what JavaToRecord made for one record (element data and texts stay
// with the transaction).
void FreeRecord(int cookie, KWO_VARIABLE *v);

// An argument list: records[i] from args[i] with flags[i]; sigs (optional)
// receives one signature per argument. On failure everything made so far
// is freed and false returned.
bool ArgsToRecords(JNIEnv *env, int cookie, jobjectArray args, int argc, const int *flags, KWO_VARIABLE ***records,
                   char ***sigs);
void FreeRecords(int cookie, KWO_VARIABLE **records, int argc, char **sigs);

// An AWT event of a component as a window event; false when it has no
// window-event form. extra is the JKWOKeyEventExtra of a key event.
bool EventToBML(JNIEnv *env, jobject event, jobject extra, KWO_BML_Event *out);
// Width and height of a java.awt.Component.
void ComponentSize(JNIEnv *env, jobject component, int *width, int *height);

}  // namespace javakwob
#endif
