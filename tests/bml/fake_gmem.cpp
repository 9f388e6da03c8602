// A stand-in for the segment library with its nine entry points, found
// beside the test program before the real one: it refuses to initialise
// while FAKE_GMEM_REFUSE is set and maps every segment without making one.
#include <kwo/gmem.h>

#include <cstdlib>

extern "C" {
KWO_EXPORT int KWO_GMEM_Initialize(const KWO_GMEM_InitRecord *) { return std::getenv("FAKE_GMEM_REFUSE") ? -1 : 0; }
KWO_EXPORT int KWO_GMEM_Release(void) { return 0; }
KWO_EXPORT int KWO_GMEM_MapSegment(const char *, int64_t, int, int) { return 0; }
KWO_EXPORT int KWO_GMEM_UnmapSegment(const char *, int) { return 0; }
KWO_EXPORT int KWO_GMEM_WriteVar(const char *, KWO_VARIABLE *, int, int, KWO_GMEM_ReadStatus *) { return -1; }
KWO_EXPORT KWO_VARIABLE *KWO_GMEM_ReadVar(const char *, int, KWO_GMEM_ReadStatus *) { return nullptr; }
KWO_EXPORT KWO_VARIABLE *KWO_GMEM_GetTempVar(const char *, KWO_GMEM_ReadStatus *) { return nullptr; }
KWO_EXPORT int KWO_GMEM_CleanupTempVars(const char *) { return 0; }
KWO_EXPORT const char *KWO_GMEM_GetLastError(void) { return "the fake refuses"; }
}
