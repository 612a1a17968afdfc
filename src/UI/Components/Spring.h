#pragma once

// A damped spring released from rest at 0 towards 1, described the way designers give springs: the
// response (the period of the undamped oscillation, in seconds) and the damping fraction (1 settles
// without overshoot, less overshoots a little). `progress` is where the spring stands after a
// time; an animation maps it onto its start and end values, so it may go slightly past 1.
class Spring {
public:
    Spring(double response, double dampingFraction);

    double progress(double seconds) const;
    // The time after which the spring stays within `tolerance` of 1: the length of an animation
    // that ends on it without a visible jump.
    double settlingSeconds(double tolerance = 0.001) const;

private:
    double m_omega; // the undamped angular frequency, 2π / response
    double m_zeta;  // the damping fraction
};
