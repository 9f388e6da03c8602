#include "devservices/truetype.h"

#include "kwo.h"

extern "C" double tt_gr1Text(KWO_GR_PT_FLT *, KWO_GR_ATTR *, KWO_GR_TEXT *, const char *) {
  KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_LONGJMP, "TrueType");
  return 0.0;
}
