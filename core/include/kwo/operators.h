/* Binary and unary operators, thread splitting of element-wise work, subscripts, concatenation, increment and decrement. */
#ifndef KWO_OPERATORS_H
#define KWO_OPERATORS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
