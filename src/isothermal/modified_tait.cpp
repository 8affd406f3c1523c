/*
 * Builds the modified Tait model from V0, K0, K0' and K0'', deriving a, b and c once in create.
 * Pressure and bulk modulus both go through state, which checks the volume and forms t = (1 + b
 * P)^(-c). A t that is not positive and finite is reported as a domain error before any logarithm
 * is taken.
 */
#include "isothermal/modified_tait.hpp"

#include <cmath>

#include "isothermal/validators.hpp"

namespace molvarine::isothermal {

namespace {

using error::EosError;
namespace reason = error::reason;

struct State {
    double x;  // V/V0
    double t;  // (x + a - 1)/a = (1 + b P)^(-1/c), positive exactly inside the domain
};

Result<State> state(const ModifiedTait& m, double volume) {
    MOLVARINE_CHECK(check_volume(volume));
    const double x = volume / m.v0;
    const double t = (x + m.a - 1.0) / m.a;
    if (!is_positive_finite(t)) return fail(EosError::invalid_state("volume", reason::tait_domain));
    return State{x, t};
}

}  // namespace

Result<ModifiedTait> ModifiedTait::create(double v0, double k0, double k0_prime, double k0_double_prime) {
    if (auto e = detail::check_reference_k0_double_prime(v0, k0, k0_prime, k0_double_prime)) return fail(*e);
    const double k = k0 * k0_double_prime;
    const double d1 = k0_prime * k0_prime + k0_prime - k;
    const double s = 1.0 + k0_prime;
    const double d2 = k + s;
    // Exact zeros only: a denominator merely close to zero gives a valid, if extreme, model.
    if (d1 == 0.0 || s == 0.0 || d2 == 0.0) {
        return fail(EosError::invalid_parameter("K0_prime/K0_double_prime", reason::tait_singular));
    }
    // With K0 = 100, K0' = 4, K0'' = -0.04: k = -4, d1 = 24, s = 5, d2 = 1, so a = 5, b = 0.048, c
    // = 1/24, and a b c = 0.01.
    const double a = s / d2;
    const double b = k0_prime / k0 - k0_double_prime / s;
    const double c = d2 / d1;
    return ModifiedTait{v0, k0, k0_prime, k0_double_prime, a, b, c};
}

Result<double> ModifiedTait::pressure(double volume) const {
    MOLVARINE_TRY(s, state(*this, volume));
    // Solves t = (1 + b P)^(-c) for P; at V = V0, x = t = 1, so P = 0 and the bulk modulus is K0.
    return finite_result(std::expm1(-std::log(s.t) / c) / b);
}

Result<double> ModifiedTait::bulk_modulus(double volume) const {
    MOLVARINE_TRY(s, state(*this, volume));
    return finite_result(k0 * s.x * std::exp(std::log(s.t) * (-1.0 / c - 1.0)));
}

}  // namespace molvarine::isothermal
