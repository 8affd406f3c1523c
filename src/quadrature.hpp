// Definite integrals without a closed form (Debye function, Grueneisen integrals,
// cold Helmholtz energy): composite adaptive Simpson over 32 equal panels, each
// refined by recursive halving with Richardson correction. Every caller integrates
// with the same fixed panels, tolerances and depth. No state, no allocation.
//
// An integrand takes a double and returns Result<double>. Its error ends the whole
// integration at once and is returned unchanged; a value that is not finite ends it
// with NonFiniteResult.
#pragma once

#include <cmath>

#include "error.hpp"

namespace molvarine::quadrature {

inline constexpr int kPanels = 32;
inline constexpr double kPanelFraction = 0.03125;  // 1 / kPanels
inline constexpr double kRelativeTolerance = 1e-10;
inline constexpr double kAbsoluteTolerance = 1e-10;
inline constexpr unsigned kDepth = 24;
inline constexpr double kAcceptance = 15.0;
inline constexpr double kRichardson = 15.0;

namespace detail {
// One integrand sample: the integrand's error unchanged, a non-finite value as
// NonFiniteResult.
template <class F>
Result<double> sample(F& f, double x) {
    Result<double> y = f(x);
    if (!y) return y;
    return finite_result(*y);
}
}  // namespace detail

// Refines the Simpson estimate `whole` of [a, b] whose samples fa, fm, fb are known.
// At depth 0 the estimate is accepted whatever its discrepancy: a jump inside the
// interval still yields a finite value.
template <class F>
Result<double> adaptive_simpson(F&& f, double a, double b, double fa, double fm, double fb, double whole,
                                double tolerance, unsigned depth) {
    const double m = (b - a) * 0.5 + a;
    const double wl = m - a;
    const double wr = b - m;
    const double lm = wl * 0.5 + a;
    MOLVARINE_TRY(flm, detail::sample(f, lm));
    const double rm = wr * 0.5 + m;
    MOLVARINE_TRY(frm, detail::sample(f, rm));
    const double left = wl * ((fa + 4.0 * flm) + fm) / 6.0;
    const double right = wr * ((fm + 4.0 * frm) + fb) / 6.0;
    const double sum = left + right;
    const double discrepancy = sum - whole;
    // A NaN discrepancy fails the test and recurses (or, at depth 0, is accepted and
    // then reported as non-finite).
    if (std::fabs(discrepancy) <= kAcceptance * tolerance || depth == 0) {
        return finite_result(sum + discrepancy / kRichardson);
    }
    MOLVARINE_TRY(left_value, adaptive_simpson(f, a, m, fa, flm, fm, left, tolerance * 0.5, depth - 1));
    MOLVARINE_TRY(right_value, adaptive_simpson(f, m, b, fm, frm, fb, right, tolerance * 0.5, depth - 1));
    return finite_result(left_value + right_value);
}

// The integral of f from a to b (either order). Equal bounds give 0 without any
// evaluation of f.
template <class F>
Result<double> integrate(F&& f, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) {
        return fail(error::EosError::invalid_state("integration bounds", error::reason::finite));
    }
    if (a == b) return 0.0;
    if (a > b) {
        MOLVARINE_TRY(flipped, integrate(f, b, a));
        return -flipped;
    }
    const double h = (b - a) * kPanelFraction;
    double total = 0.0;
    for (int i = 0; i < kPanels; ++i) {
        const double xl = static_cast<double>(i) * h + a;
        // The last panel ends at b itself, whatever the rounding of i h + a.
        const double xr = i == kPanels - 1 ? b : xl + h;
        const double w = xr - xl;
        const double xm = w * 0.5 + xl;
        MOLVARINE_TRY(fl, detail::sample(f, xl));
        MOLVARINE_TRY(fm, detail::sample(f, xm));
        MOLVARINE_TRY(fr, detail::sample(f, xr));
        // The panel estimate itself is not tested for finiteness.
        const double s = w * ((fl + 4.0 * fm) + fr) / 6.0;
        const double tolerance = (kRelativeTolerance * std::fabs(s) + kAbsoluteTolerance) * kPanelFraction;
        MOLVARINE_TRY(value, adaptive_simpson(f, xl, xr, fl, fm, fr, s, tolerance, kDepth));
        total = total + value;
    }
    return finite_result(total);
}

}  // namespace molvarine::quadrature
