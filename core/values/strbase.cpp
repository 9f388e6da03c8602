// Bounded copies and appends of NUL-terminated text into fixed-size buffers.
// They never allocate and never issue messages.
#include <cctype>
#include <cstring>
#include <strings.h>

#include "kwo/values.h"

namespace {

// Copies and appends text so that a buffer of nonzero size ends in a NUL after a copy. The two
// templates serve both char and char16_t, and sizes count characters, not bytes. The copy
// templates report truncation as 1, while strlcpy and the appends return the full length wanted,
// so a result of at least size means the text was cut.
template <typename C>
size_t text_len(const C *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

template <typename C>
int bcopy_impl(C *dst, const C *src, size_t size) {
  if (size == 0) return 1;
  size_t i = 0;
  for (; i + 1 < size; ++i) {
    dst[i] = src[i];
    if (!src[i]) return 0;
  }
  dst[i] = 0;
  return src[i] ? 1 : 0;
}

template <typename C>
size_t lcat_impl(C *dst, const C *src, size_t size) {
  size_t dlen = 0;
  while (dlen < size && dst[dlen]) ++dlen;
  size_t slen = text_len(src);
  // No NUL within size: dst is left untouched.
  if (dlen == size) return size + slen;
  size_t i = 0;
  // With size 5, "abc" plus "de" stores "abcd" and returns 5, which tells the caller that text was
  // lost.
  while (dlen + i + 1 < size && src[i]) {
    dst[dlen + i] = src[i];
    ++i;
  }
  dst[dlen + i] = 0;
  return dlen + slen;
}

}  // namespace

extern "C" {

KWO_EXPORT size_t KWO_StrBase_strlcpy(char *dst, const char *src, size_t size) {
  size_t slen = std::strlen(src);
  if (size) {
    // One place stays reserved for the NUL; size is nonzero here, so size - 1 cannot wrap.
    size_t n = slen < size - 1 ? slen : size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return slen;
}

KWO_EXPORT size_t KWO_StrBase_strlcat(char *dst, const char *src, size_t size) { return lcat_impl(dst, src, size); }

KWO_EXPORT int KWO_StrBase_strbcopy(char *dst, const char *src, size_t size) { return bcopy_impl(dst, src, size); }

KWO_EXPORT int KWO_StrBase_wcsbcopy(char16_t *dst, const char16_t *src, size_t size) {
  return bcopy_impl(dst, src, size);
}

KWO_EXPORT size_t KWO_StrBase_wcslcat(char16_t *dst, const char16_t *src, size_t size) {
  return lcat_impl(dst, src, size);
}

KWO_EXPORT char *KWO_StrBase_strcasestr(const char *text, const char *pattern) {
  // An empty pattern finds nothing here, unlike in the C library's strcasestr.
  if (!*pattern) return nullptr;
  int first = std::tolower(static_cast<unsigned char>(*pattern));
  size_t plen = std::strlen(pattern);
  for (const char *p = text; *p; ++p) {
    if (std::tolower(static_cast<unsigned char>(*p)) != first) continue;
    if (strncasecmp(p, pattern, plen) == 0) return const_cast<char *>(p);
  }
  return nullptr;
}

}  // extern "C"
