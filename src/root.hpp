// Root finding for the inversions of the library: volume from pressure (geometric
// bracketing away from V0, then bisection) and temperature from thermal pressure
// (a two-sided logarithmic scan around the reference temperature). Written once,
// generic over the function; no state, no allocation.
//
// A function here takes a double and returns Result<double>; an error of the
// function ends the search at once and reaches the caller unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "error.hpp"

namespace molvarine::root {

using error::EosError;

inline constexpr double kEpsilon = 2.220446049250313e-16;        // 2^-52
inline constexpr double kResidualFactor = 1.7763568394002505e-15;  // 2^-49
inline constexpr int kBisectionLimit = 256;
inline constexpr double kCheckTolerance = 1e-8;
inline constexpr double kStartTolerance = 1e-10;

// Bisects [a, b] (a < b) whose residuals fa = f(a) - target and fb = f(b) - target
// the caller has already computed. A bracket end with an exactly zero residual is
// the root itself: bisecting towards it would only walk away from it when both ends
// fall in the non-negative class.
template <class F>
Result<double> bisect_bracket(F&& f, double target, double a, double fa, double b, double fb,
                              double xtol, double ftol) {
    if (fa * fb > 0.0) return fail(EosError::bracketing_failed());
    if (fa == 0.0) return a;
    if (fb == 0.0) return b;
    const bool a_non_negative = fa >= 0.0;
    for (int i = 0; i < kBisectionLimit; ++i) {
        const double half = (b - a) * 0.5;
        const double mid = a + half;
        MOLVARINE_TRY(f_mid, f(mid));
        const double fm = f_mid - target;
        if (std::fabs(fm) <= ftol) return mid;
        if (std::fabs(mid) * 1e-14 + xtol >= half) return mid;
        if ((fm >= 0.0) != a_non_negative) {
            b = mid;
        } else {
            a = mid;
        }
    }
    return fail(EosError::convergence_failed());
}

// The final acceptance test: re-evaluates f at x, strictly relative to the target.
template <class F>
Result<double> check_residual(F&& f, double target, double x) {
    MOLVARINE_TRY(fx, f(x));
    if (std::fabs(fx - target) > kCheckTolerance * std::max(std::fabs(target), 1.0)) {
        return fail(EosError::convergence_failed());
    }
    return x;
}

// The volume at which the pressure function reaches target_pressure, searched from
// reference_volume: compression probes shrink by 0.8 down to 1e-14 V0, expansion
// probes grow by 1.05 for at most 160 evaluations.
template <class F>
Result<double> solve_volume_function(F&& f, double target_pressure, double reference_volume) {
    const double target = target_pressure;
    const double v0 = reference_volume;
    if (!is_finite(target)) return fail(EosError::invalid_state("pressure", error::reason::finite));
    if (!is_positive_finite(v0)) {
        return fail(EosError::invalid_state("reference volume", error::reason::positive_finite));
    }
    MOLVARINE_TRY(p0, f(v0));
    const double d0 = p0 - target;
    if (std::fabs(d0) <= kStartTolerance * std::max({std::fabs(target), std::fabs(p0), 1.0})) {
        return v0;
    }

    constexpr int kProbeLimit = 160;
    double a = 0.0, fa = 0.0, b = 0.0, fb = 0.0;
    if (d0 < 0.0) {
        // Pressure too low: compress. The bracket's upper end is V0 itself.
        const double floor = 1e-14 * v0;
        double v = 0.8 * v0;
        bool found = false;
        for (int n = 1; floor < v; ++n) {
            MOLVARINE_TRY(p, f(v));
            const double d = p - target;
            if (d >= 0.0) {
                a = v, fa = d, b = v0, fb = d0;
                found = true;
                break;
            }
            if (n == kProbeLimit) break;
            v = v * 0.8;
        }
        if (!found) return fail(EosError::bracketing_failed());
    } else {
        // Pressure too high: expand.
        const double ceiling = 1e4 * v0;
        double v = 1.05 * v0;
        bool found = false;
        for (int n = 1; v < ceiling; ++n) {
            MOLVARINE_TRY(p, f(v));
            const double d = p - target;
            if (d <= 0.0) {
                a = v0, fa = d0, b = v, fb = d;
                found = true;
                break;
            }
            if (n == kProbeLimit) break;
            v = v * 1.05;
        }
        if (!found) return fail(EosError::outside_invertible_range());
    }

    const double xtol = std::max(v0 * kEpsilon, 1e-14);
    const double ftol = std::max(std::fabs(target), 1.0) * kResidualFactor;
    MOLVARINE_TRY(x, bisect_bracket(f, target, a, fa, b, fb, xtol, ftol));
    return check_residual(f, target, x);
}

// The inversion an isothermal model provides: its own pressure, started at its V0.
template <class Model>
Result<double> solve_volume(const Model& model, double pressure) {
    return solve_volume_function([&model](double v) { return model.pressure(v); }, pressure,
                                 model.reference_volume());
}

// The temperature at which f(T) = target, searched on both sides of T0 with probes
// T0 0.8^k and T0 1.25^k (equal steps in ln T); the root nearest T0 in |ln(T/T0)|
// among those bracketed in the first iteration that brackets any.
template <class F>
Result<double> solve_temperature_function(F&& f, double target, double t0) {
    if (!is_finite(target)) return fail(EosError::invalid_state("pressure", error::reason::finite));
    MOLVARINE_CHECK(check_temperature(t0));
    MOLVARINE_TRY(f0, f(t0));
    const double r0 = f0 - target;
    if (std::fabs(r0) <= kStartTolerance * std::max({std::fabs(target), std::fabs(f0), 1.0})) {
        return t0;
    }

    struct Bracket {
        double a, ra, b, rb;
    };
    constexpr int kIterationLimit = 160;
    const double t_min = 1e-14 * t0;
    const double t_max = 1e8 * t0;
    double t_lo = t0, r_lo = r0, t_hi = t0, r_hi = r0;
    bool lo_open = true, hi_open = true;
    std::array<Bracket, 2> brackets{};
    std::size_t count = 0;

    for (int iteration = 0; iteration < kIterationLimit && count == 0; ++iteration) {
        if (lo_open) {
            const double t = std::max(0.8 * t_lo, t_min);
            MOLVARINE_TRY(ft, f(t));
            const double r = ft - target;
            if (r_lo * r <= 0.0) brackets[count++] = {t, r, t_lo, r_lo};
            lo_open = t > t_min;
            t_lo = t, r_lo = r;
        }
        if (hi_open) {
            const double t = std::min(1.25 * t_hi, t_max);
            MOLVARINE_TRY(ft, f(t));
            const double r = ft - target;
            if (r_hi * r <= 0.0) brackets[count++] = {t_hi, r_hi, t, r};
            hi_open = t < t_max;
            t_hi = t, r_hi = r;
        }
        if (count == 0 && !lo_open && !hi_open) break;
    }
    if (count == 0) return fail(EosError::outside_invertible_range());

    const double xtol = std::max(t0, 1.0) * kEpsilon;
    const double ftol = std::max(std::fabs(target), 1.0) * kResidualFactor;
    std::array<double, 2> candidates{};
    for (std::size_t i = 0; i < count; ++i) {
        const Bracket& br = brackets[i];
        MOLVARINE_TRY(root, bisect_bracket(f, target, br.a, br.ra, br.b, br.rb, xtol, ftol));
        candidates[i] = root;
    }
    double chosen = candidates[0];
    double distance = std::fabs(std::log(chosen / t0));
    for (std::size_t i = 1; i < count; ++i) {
        const double d = std::fabs(std::log(candidates[i] / t0));
        if (d < distance) chosen = candidates[i], distance = d;
    }
    return check_residual(f, target, chosen);
}

}  // namespace molvarine::root
