// What the leak checker of the sanitizer build is told to ignore: memory that
// libraries we call keep until the process ends, on purpose.
#if defined(__SANITIZE_ADDRESS__)
// fontconfig's tables (it is never finalised); OSMesa keeps state per
// context made current, not freed with the context.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libOSMesa.so\n"; }
#endif
