/*
 * Evaluates the Hugoniot of a linear Us–up relation and formats it for debugging. Every
 * volume-based method goes through compression, which gives eta, and most then go through
 * denominator, which gives 1 - s eta; each step returns its own error early, before any closed
 * form is evaluated through finite_result. The particle-velocity methods instead check up and
 * build Us = c0 + s up. volume(pressure) inverts the pressure branch in closed form.
 * hugoniot_quantity turns a name into an enumerator and evaluate sends that enumerator to one
 * method, so a new quantity needs an entry in both.
 */
#include "hugoniot.hpp"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace molvarine::hugoniot {

namespace {

using error::EosError;
namespace reason = error::reason;

// The common entry of the volume operations: 0 < V <= V0; returns eta = 1 - V/V0.
Result<double> compression(const LinearUsUpHugoniot& h, double volume) {
    // Positivity is checked before the upper bound, so a NaN, zero or negative volume reports
    // positive_finite and never hugoniot_volume. V = V0 is accepted and gives eta = 0, the
    // reference state.
    if (!is_positive_finite(volume)) return fail(EosError::invalid_state("volume", reason::positive_finite));
    if (volume > h.v0) return fail(EosError::invalid_state("volume", reason::hugoniot_volume));
    return 1.0 - volume / h.v0;
}

// The denominator 1 - s eta of the shock velocity, positive below the singular compression.
Result<double> denominator(const LinearUsUpHugoniot& h, double eta) {
    // With s = 1.5 the denominator reaches zero at eta = 2/3, that is V = V0/3. Any smaller volume
    // is refused here, not turned into an infinite or negative shock velocity.
    const double d = 1.0 - h.s * eta;
    if (d <= 0.0) return fail(EosError::outside_invertible_range());
    return d;
}

Result<double> shock_pressure(const LinearUsUpHugoniot& h, double eta, double d) {
    // Substituting Us = c0/d and up = eta c0/d into P - P0 = rho0 Us up gives rho0 c0^2 eta / d^2.
    // At eta = 0 the result is exactly P0.
    return finite_result(eta * (h.rho0 * h.c0 * h.c0) / (d * d) + h.p0);
}

Result<double> check_particle_velocity(double up) {
    // Finiteness is tested first because NaN < 0 is false. A non-finite up is an invalid
    // parameter, while a finite negative one is an invalid state.
    if (!is_finite(up)) return fail(EosError::invalid_parameter("particle_velocity", reason::finite));
    if (up < 0.0) return fail(EosError::invalid_state("particle_velocity", reason::non_negative));
    return up;
}

}  // namespace

// Each check returns on its first failure, so this order decides which error a caller sees when
// several parameters are bad.
Result<LinearUsUpHugoniot> LinearUsUpHugoniot::create(double v0, double rho0, double c0, double s, double p0) {
    if (!is_positive_finite(v0)) return fail(EosError::invalid_parameter("V0", reason::positive_finite));
    if (!is_positive_finite(rho0)) return fail(EosError::invalid_parameter("rho0", reason::positive_finite));
    if (!is_positive_finite(c0)) return fail(EosError::invalid_parameter("c0", reason::positive_finite));
    if (!is_positive_finite(s)) return fail(EosError::invalid_parameter("s", reason::positive_finite));
    if (!is_finite(p0)) return fail(EosError::invalid_parameter("P0", reason::finite));
    return LinearUsUpHugoniot{v0, rho0, c0, s, p0};
}

Result<double> LinearUsUpHugoniot::shock_velocity(double volume) const {
    MOLVARINE_TRY(eta, compression(*this, volume));
    MOLVARINE_TRY(d, denominator(*this, eta));
    return finite_result(c0 / d);
}

Result<double> LinearUsUpHugoniot::particle_velocity(double volume) const {
    MOLVARINE_TRY(eta, compression(*this, volume));
    MOLVARINE_TRY(d, denominator(*this, eta));
    return finite_result(eta * c0 / d);
}

Result<double> LinearUsUpHugoniot::pressure(double volume) const {
    MOLVARINE_TRY(eta, compression(*this, volume));
    MOLVARINE_TRY(d, denominator(*this, eta));
    return shock_pressure(*this, eta, d);
}

Result<double> LinearUsUpHugoniot::density(double volume) const {
    MOLVARINE_TRY(eta, compression(*this, volume));
    // Density needs no denominator, so the singular-compression test is repeated here inline. The
    // result equals rho0 / (1 - eta).
    if (s * eta >= 1.0) return fail(EosError::outside_invertible_range());
    return finite_result(v0 * rho0 / volume);
}

Result<double> LinearUsUpHugoniot::tangent_modulus(double volume) const {
    MOLVARINE_TRY(eta, compression(*this, volume));
    MOLVARINE_TRY(d, denominator(*this, eta));
    // At eta = 0 this is rho0 c0^2, the reference value. It grows without bound as d = 1 - s eta
    // approaches zero.
    return finite_result((1.0 - eta) * rho0 * c0 * c0 * (s * eta + 1.0) / (d * d * d));
}

// Rankine–Hugoniot energy: e - e0 = (P + P0)/2 (1/rho0 - 1/rho).
Result<double> LinearUsUpHugoniot::specific_internal_energy_change(double volume) const {
    MOLVARINE_TRY(eta, compression(*this, volume));
    if (s * eta >= 1.0) return fail(EosError::outside_invertible_range());
    // At V = V0, rho equals rho0 and p equals P0, so the energy change is zero.
    MOLVARINE_TRY(rho, finite_result(v0 * rho0 / volume));
    MOLVARINE_TRY(d, denominator(*this, eta));
    MOLVARINE_TRY(p, shock_pressure(*this, eta, d));
    return finite_result((1.0 / rho0 - 1.0 / rho) * ((p0 + p) * 0.5));
}

Result<double> LinearUsUpHugoniot::volume_from_particle_velocity(double particle_velocity) const {
    MOLVARINE_TRY(up, check_particle_velocity(particle_velocity));
    MOLVARINE_TRY(us, finite_result(s * up + c0));
    // Us > 0 for any up >= 0, but up/Us approaches 1/s, so s < 1 can make V non-positive. For
    // example, s = 0.5, c0 = 1 and up = 4 give Us = 3 and V = -V0/3, which is refused.
    const double v = (1.0 - up / us) * v0;
    if (!is_positive_finite(v)) return fail(EosError::outside_invertible_range());
    return v;
}

Result<double> LinearUsUpHugoniot::pressure_from_particle_velocity(double particle_velocity) const {
    MOLVARINE_TRY(up, check_particle_velocity(particle_velocity));
    MOLVARINE_TRY(us, finite_result(s * up + c0));
    // P = P0 + rho0 Us up, without going through a volume.
    return finite_result(up * (us * rho0) + p0);
}

Result<double> LinearUsUpHugoniot::shock_velocity_from_particle_velocity(double particle_velocity) const {
    MOLVARINE_TRY(up, check_particle_velocity(particle_velocity));
    return finite_result(up * s + c0);
}

// The compression branch inverted for a pressure: with x = (P - P0) / (rho0 c0^2),
// eta = 1 - V/V0 is the smaller root of x (1 - s eta)^2 = eta, taken in the
// rationalised form 2x / (sqrt(1 + 4 s x) + 1 + 2 s x), free of cancellation.
// Pressures so large that an intermediate overflows have no representable state:
// they are outside the invertible range, never V0.
Result<double> LinearUsUpHugoniot::volume(double pressure) const {
    if (!is_finite(pressure)) return fail(EosError::invalid_parameter("pressure", reason::finite));
    // A pressure below P0 is refused outright; it is not taken as an expanded state.
    if (pressure < p0) return fail(EosError::outside_invertible_range());
    const double x = (pressure - p0) / (rho0 * c0 * c0);
    // x overflows when P - P0 is huge or rho0 c0^2 is tiny. Such an x is reported as outside the
    // range, not passed into the root.
    if (!is_finite(x)) return fail(EosError::outside_invertible_range());
    double eta = 0.0;
    // Skipping the root at x = 0 returns exactly V0 for P = P0.
    if (x != 0.0) {
        const double four_s_x = 4.0 * s * x;
        const double root = std::sqrt(1.0 + four_s_x);
        const double denominator = root + (1.0 + 2.0 * s * x);
        if (!is_finite(four_s_x) || !is_finite(root) || !is_finite(denominator)) {
            return fail(EosError::outside_invertible_range());
        }
        // For s = 1 and x = 2: four_s_x = 8, root = 3, denominator = 3 + 5 = 8, so eta = 0.5.
        // Check: x (1 - s eta)^2 = 2 * 0.25 = 0.5.
        eta = 2.0 * x / denominator;
    }
    const double v = (1.0 - eta) * v0;
    // As x grows, eta approaches 1/s from below. A rounded eta that reaches the singular
    // compression is refused, like a volume that is not positive.
    if (!is_positive_finite(v) || s * eta >= 1.0) return fail(EosError::outside_invertible_range());
    return v;
}

HugoniotQuantity hugoniot_quantity(std::string_view name) {
    using Q = HugoniotQuantity;
    // The lookup is linear and exact, so case or surrounding spaces make a name Unknown.
    static constexpr std::pair<std::string_view, Q> table[] = {
        {"volume", Q::Volume},
        {"pressure", Q::Pressure},
        {"particle_velocity", Q::ParticleVelocity},
        {"density", Q::Density},
        {"specific_internal_energy_change", Q::SpecificInternalEnergyChange},
        {"shock_velocity", Q::ShockVelocity},
        {"tangent_modulus", Q::TangentModulus},
        {"volume_from_particle_velocity", Q::VolumeFromParticleVelocity},
        {"pressure_from_particle_velocity", Q::PressureFromParticleVelocity},
        {"shock_velocity_from_particle_velocity", Q::ShockVelocityFromParticleVelocity},
    };
    for (const auto& [text, quantity] : table) {
        if (text == name) return quantity;
    }
    return Q::Unknown;
}

Result<double> evaluate(const LinearUsUpHugoniot& h, HugoniotQuantity quantity, double value) {
    using Q = HugoniotQuantity;
    // The switch has no default case. Unknown, and any value outside the enumerators, falls
    // through to the invalid-state error below.
    switch (quantity) {
        case Q::Volume: return h.volume(value);
        case Q::Pressure: return h.pressure(value);
        case Q::ParticleVelocity: return h.particle_velocity(value);
        case Q::Density: return h.density(value);
        case Q::SpecificInternalEnergyChange: return h.specific_internal_energy_change(value);
        case Q::ShockVelocity: return h.shock_velocity(value);
        case Q::TangentModulus: return h.tangent_modulus(value);
        case Q::VolumeFromParticleVelocity: return h.volume_from_particle_velocity(value);
        case Q::PressureFromParticleVelocity: return h.pressure_from_particle_velocity(value);
        case Q::ShockVelocityFromParticleVelocity: return h.shock_velocity_from_particle_velocity(value);
        case Q::Unknown: break;
    }
    return fail(EosError::invalid_state("quantity", reason::unknown_hugoniot_quantity));
}

std::string LinearUsUpHugoniot::debug_string() const {
    std::string out = "LinearUsUpHugoniot { v0: ";
    out += debug_double(v0);
    out += ", rho0: ";
    out += debug_double(rho0);
    out += ", c0: ";
    out += debug_double(c0);
    out += ", s: ";
    out += debug_double(s);
    out += ", p0: ";
    out += debug_double(p0);
    out += " }";
    return out;
}

std::string debug_double(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0.0 ? "inf" : "-inf";

    char buf[64];
    const double magnitude = std::fabs(x);
    // Zero, including -0.0, takes the positional branch, as do magnitudes in [1e-4, 1e16).
    const bool positional = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
    // Without a precision, to_chars writes the shortest round-trip digits in the given format.
    const auto result =
        std::to_chars(buf, buf + sizeof buf, x, positional ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buf, result.ptr);

    if (positional) {
        // Fixed format writes 11 as "11", so ".0" is appended to give "11.0".
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // to_chars writes "2.5e-05" and "1e+16": drop the plus sign and leading exponent zeros.
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    // Example: "2.5e-05" gives mantissa "2.5", negative is true, and the sign and the zero are
    // skipped, giving "2.5e-5". "1e+16" gives "1e16". The i + 1 bound keeps at least one exponent
    // digit.
    std::size_t i = e + 1;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i + 1 < text.size() && text[i] == '0') ++i;
    return mantissa + (negative ? "e-" : "e") + text.substr(i);
}

}  // namespace molvarine::hugoniot
