// Smooth scrolling as wheel steps: the deltas of GDK_SCROLL_SMOOTH events
// are summed per window and each whole step sent once.
#pragma once

#include <cmath>

namespace kg {

// Adds a smooth event's vertical delta to what the window kept and answers
// the whole steps it completes (positive away from the user, GDK's negative
// delta); the fraction stays kept, with its sign, for the next event.
inline int wheel_steps(double *kept, double delta_y) {
  if (!std::isfinite(delta_y)) return 0;
  // Bounded so that a wild delta cannot overflow the step count.
  const double sum = std::fmax(-1e6, std::fmin(1e6, *kept + delta_y));
  const double whole = std::trunc(sum);
  *kept = sum - whole;
  return -static_cast<int>(whole);
}

}  // namespace kg
