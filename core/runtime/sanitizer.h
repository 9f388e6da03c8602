// Whether AddressSanitizer instruments this build (KWO_ASAN defined): g++
// says so by a macro, clang before 17 only by a feature test.
#pragma once
#if defined(__SANITIZE_ADDRESS__)
#define KWO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KWO_ASAN 1
#endif
#endif
