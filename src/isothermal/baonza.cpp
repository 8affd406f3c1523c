#include "isothermal/baonza.hpp"

#include <cmath>

#include "isothermal/validators.hpp"

namespace molvarine::isothermal {

namespace {

using error::EosError;
namespace reason = error::reason;

// beta = 0.85 and the doubles that arithmetic gives for 1 - beta, 1/(1 - beta) and
// beta/(1 - beta).
constexpr double kBeta = 0.85;
constexpr double kOneMinusBeta = 0.15000000000000002;
constexpr double kInverseOneMinusBeta = 6.666666666666666;
constexpr double kBetaOverOneMinusBeta = 5.666666666666666;

// Integrating dV/V = -dP/K with K = K0 (1 + P/A)^beta gives
// (P + A)^(1 - beta) = A^(1 - beta) - (1 - beta) ln(V/V0) / C with C = A^beta / K0.
// The left side is t; it must stay positive (t = 0 is the pseudospinodal).
struct State {
    double a;  // pseudospinodal pressure magnitude A
    double c;  // A^beta / K0
    double t;  // (P + A)^(1 - beta)
};

Result<State> state(const Baonza& m, double volume) {
    MOLVARINE_CHECK(check_volume(volume));
    const double a = kBeta * m.k0 / m.k0_prime;
    const double c = std::pow(a, kBeta) / m.k0;
    const double d = std::pow(a, kOneMinusBeta);
    const double t = d - kOneMinusBeta * std::log(volume / m.v0) / c;
    if (!is_positive_finite(t)) return fail(EosError::invalid_state("volume", reason::baonza_domain));
    return State{a, c, t};
}

}  // namespace

Result<Baonza> Baonza::create(double v0, double k0, double k0_prime) {
    if (auto e = detail::check_reference(v0, k0)) return fail(*e);
    if (auto e = detail::check_positive_parameter("K0_prime", k0_prime)) return fail(*e);
    return Baonza{v0, k0, k0_prime};
}

Result<double> Baonza::pressure(double volume) const {
    MOLVARINE_TRY(s, state(*this, volume));
    return finite_result(std::pow(s.t, kInverseOneMinusBeta) - s.a);
}

Result<double> Baonza::bulk_modulus(double volume) const {
    MOLVARINE_TRY(s, state(*this, volume));
    return finite_result(std::pow(s.t, kBetaOverOneMinusBeta) / s.c);
}

Result<Baonza> Baonza::with_pressure_derivative_shift(double shift) const {
    return create(v0, k0, shift + k0_prime);
}

}  // namespace molvarine::isothermal
