#include "Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

Spring::Spring(double response, double dampingFraction)
    : m_omega(2 * std::numbers::pi / std::max(response, 1e-6)), m_zeta(std::max(dampingFraction, 0.0))
{
}

double Spring::progress(double seconds) const
{
    if (seconds <= 0) {
        return 0;
    }
    const double t = seconds;
    const double decay = std::exp(-m_zeta * m_omega * t);
    if (m_zeta < 1) {
        const double damped = m_omega * std::sqrt(1 - m_zeta * m_zeta);
        return 1 - decay * (std::cos(damped * t) + (m_zeta * m_omega / damped) * std::sin(damped * t));
    }
    if (m_zeta == 1) {
        return 1 - decay * (1 + m_omega * t);
    }
    // Overdamped: the sum of two decaying exponentials.
    const double root = m_omega * std::sqrt(m_zeta * m_zeta - 1);
    const double fast = -m_zeta * m_omega - root;
    const double slow = -m_zeta * m_omega + root;
    return 1 - (fast * std::exp(slow * t) - slow * std::exp(fast * t)) / (fast - slow);
}

double Spring::settlingSeconds(double tolerance) const
{
    // The envelope of the deviation bounds it from above; step along it and confirm on the curve,
    // since an underdamped spring crosses 1 and comes back.
    const double step = 0.001;
    double last = 0;
    for (double t = step; t < 10; t += step) {
        if (std::abs(1 - progress(t)) > tolerance) {
            last = t;
        }
        if (t - last > 0.5) {
            break;
        }
    }
    return last + step;
}
