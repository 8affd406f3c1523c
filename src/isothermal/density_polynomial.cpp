#include "isothermal/density_polynomial.hpp"

#include <cmath>

#include "isothermal/validators.hpp"

namespace molvarine::isothermal {

namespace {

using error::EosError;
namespace reason = error::reason;

constexpr int kBisectionLimit = 256;
// Bisection stops once the bracket is at most 2^-48 of its midpoint.
constexpr double kRelativeWidth = 3.552713678800501e-15;

// The cubic by Horner's rule.
double cubic(const DensityPolynomial3& m, double rho) {
    return ((m.c3 * rho + m.c2) * rho + m.c1) * rho + m.c0;
}

// dP/drho by Horner's rule.
double slope(const DensityPolynomial3& m, double rho) { return (3.0 * m.c3 * rho + 2.0 * m.c2) * rho + m.c1; }

struct State {
    double rho;
    double sigma;  // dP/drho
};

Result<State> state(const DensityPolynomial3& m, double volume) {
    MOLVARINE_CHECK(check_volume(volume));
    const double rho = m.rho0 * m.v0 / volume;
    const double sigma = slope(m, rho);
    if (sigma <= 0.0) return fail(EosError::outside_invertible_range());
    if (!is_finite(rho)) return fail(EosError::non_finite_result());
    return State{rho, sigma};
}

}  // namespace

Result<DensityPolynomial3> DensityPolynomial3::create(double v0, double rho0, double c0, double c1, double c2,
                                                      double c3) {
    if (auto e = detail::check_positive_parameter("V0", v0)) return fail(*e);
    if (auto e = detail::check_positive_parameter("rho0", rho0)) return fail(*e);
    if (!is_finite(c0)) return fail(EosError::invalid_parameter("c0", reason::finite));
    if (!is_finite(c1)) return fail(EosError::invalid_parameter("c1", reason::finite));
    if (!is_finite(c2)) return fail(EosError::invalid_parameter("c2", reason::finite));
    if (!is_positive_finite(c3)) return fail(EosError::invalid_parameter("c3", reason::positive_finite));
    if (!(c2 >= 0.0 && (3.0 * c3 * rho0 + 2.0 * c2) * rho0 + c1 > 0.0)) {
        return fail(EosError::invalid_parameter("density polynomial", reason::density_polynomial_stability));
    }
    return DensityPolynomial3{c0, c1, c2, c3, v0, rho0};
}

Result<double> DensityPolynomial3::pressure(double volume) const {
    MOLVARINE_TRY(s, state(*this, volume));
    return finite_result(((c3 * s.rho + c2) * s.rho + c1) * s.rho + c0);
}

Result<double> DensityPolynomial3::bulk_modulus(double volume) const {
    MOLVARINE_TRY(s, state(*this, volume));
    return finite_result(s.rho * s.sigma);
}

Result<double> DensityPolynomial3::volume(double pressure) const {
    if (!is_finite(pressure)) return fail(EosError::invalid_state("pressure", reason::finite));

    // Lower end: the stability limit (positive root of the slope, written without
    // cancellation) when c1 < 0, else zero density.
    double rho_lo = 0.0;
    if (c1 < 0.0) rho_lo = -2.0 * c1 / (2.0 * c2 + std::sqrt(4.0 * c2 * c2 - 12.0 * c1 * c3));
    if (cubic(*this, rho_lo) >= pressure) return fail(EosError::outside_invertible_range());

    // Upper end: double from rho0 until the cubic reaches the target.
    double rho_hi = rho0;
    while (pressure > cubic(*this, rho_hi)) {
        rho_hi = rho_hi * 2.0;
        if (std::isinf(rho_hi)) return fail(EosError::bracketing_failed());
    }

    for (int i = 0; i < kBisectionLimit; ++i) {
        const double width = rho_hi - rho_lo;
        const double mid = width * 0.5 + rho_lo;
        if (mid * kRelativeWidth >= width) return finite_result(rho0 * v0 / mid);
        // A NaN value falls to the upper side with the equal and greater ones.
        if (cubic(*this, mid) < pressure) {
            rho_lo = mid;
        } else {
            rho_hi = mid;
        }
    }
    return fail(EosError::convergence_failed());
}

}  // namespace molvarine::isothermal
