#pragma once
// The snapping one-pole step of the output gain, phase, pan and threshold smoothers.

#include <cmath>

// One step of a one-pole smoother toward target, snapping to it within tolerance.
// In single precision x + coef * (target - x) stops moving once the step is below half
// an ulp of x, which for slow smoothers can happen before the tolerance is reached; a
// step that leaves x unchanged therefore counts as arrival too, or x would never
// equal its target (and the processor would never go to sleep).
inline float smoothToward(float x, float target, float coef, float tolerance) {
    const float next = x + coef * (target - x);
    if (next == x || std::fabs(target - next) < tolerance) return target;
    return next;
}
