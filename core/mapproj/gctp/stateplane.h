// State-plane zone records of the cartographic library (code 2).
#pragma once

#include <cstdint>

namespace kwo::gctp {

constexpr int kStatePlaneZones = 134;

// One zone: its code, its projection (1 transverse Mercator, 2 Lambert
// conformal conic, 3 polyconic, 4 oblique Mercator, 0 not defined for the
// datum) and a, e² and P1..P7 (angles as ±DDDMMSS.SS, lengths in metres).
struct StatePlaneZone {
  int16_t zone;
  int16_t type;
  double values[9];
};

extern const StatePlaneZone kStatePlaneNAD27[kStatePlaneZones];
extern const int32_t kStatePlaneCodesNAD27[kStatePlaneZones];
extern const StatePlaneZone kStatePlaneNAD83[kStatePlaneZones];
extern const int32_t kStatePlaneCodesNAD83[kStatePlaneZones];

}  // namespace kwo::gctp
