/* Text orientation of the annotation layer: the orthonormal frame of a
 * text's baseline and up direction, the rotation that turns the default
 * frame (baseline +X, up +Y) into it, and the default up direction of a
 * baseline. Matrices are 4x4 doubles, row by row, applied to row vectors. */
#ifndef KWO_OANNOTATION_H
#define KWO_OANNOTATION_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* b and u: three floats, or three doubles with is_double. Answers 1, or 0
 * (with a message and the default frame) when the vectors are parallel. */
KWO_EXPORT int igTextOrthoFrame(const void *baseline, const void *updir, int is_double, int on_glass, double b_out[3],
                                double u_out[3]);
KWO_EXPORT void igTextOrientationMatrix(const void *baseline, const void *updir, int is_double, int on_glass,
                                        double m_out[16]);
KWO_EXPORT void igTextDefaultUpdir(const float baseline[3], float updir_out[3]);
KWO_EXPORT void igMatrixAxisRotation(double x, double y, double z, double angle, double m_out[16]);
KWO_EXPORT void igMatrixSnapZero(double m[16]);

/* An axis laid out on a destination within a view: the size of the union
 * of its label and title ranges into out (zero when no text has a range).
 * axis, dest and view are the heap records of the objects. */
KWO_EXPORT void igAxisTextDimensions(KWO_HEAPVAR *axis, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, double out[3]);

KWO_END_DECLS

#endif
