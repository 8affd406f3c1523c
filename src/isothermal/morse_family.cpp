/*
 * Evaluates the Morse and Sun–Morse isotherms from stored V0, K0 and K0'. Each evaluation checks
 * the volume, then recomputes and rechecks the exponent coefficient, so a struct whose K0' sits on
 * the pole fails there even if it never went through create. Sun–Morse orders 3 and 4 share one
 * pressure, bulk-modulus and validator path and differ only in the order and root exponent passed
 * in. Each pressure-derivative shift goes back through create, so shifted models meet the same
 * checks.
 */
#include "isothermal/morse_family.hpp"

#include <cmath>

#include "isothermal/validators.hpp"

namespace molvarine::isothermal {

namespace {

using error::EosError;
namespace reason = error::reason;

// Singular parameters are those within one machine epsilon (2^-52) of the pole,
// the boundary included.
constexpr double kSingularTolerance = 2.220446049250313e-16;

// Morse: the exponent coefficient m = K0' - 1 must not vanish.
Result<double> morse_exponent(double k0_prime) {
    // The test includes the tolerance bound, so K0' = 1 and any K0' whose m falls within 2^-52 of
    // zero are refused.
    const double m = k0_prime + (-1.0);
    if (std::fabs(m) <= kSingularTolerance) {
        return fail(EosError::invalid_parameter("K0_prime", reason::morse_k0_prime));
    }
    return m;
}

// Sun–Morse of order n: the exponent coefficient g = (n K0' + 1)/3 must not vanish.
Result<double> sun_morse_exponent(double n, double k0_prime) {
    // For n = 3 the pole is K0' = -1/3; for n = 4 it is K0' = -1/4.
    const double g = (n * k0_prime + 1.0) / 3.0;
    if (std::fabs(g) <= kSingularTolerance) {
        return fail(EosError::invalid_parameter("K0_prime", reason::sun_morse_k0_prime));
    }
    return g;
}

// Sun–Morse pressure and bulk modulus for order n, with the root exponent as the
// double the order gives (1/3 as 0.3333333333333333, taken by pow, not cbrt).
Result<double> sun_morse_pressure(double n, double inverse_n, double v0, double k0, double k0_prime,
                                  double volume) {
    MOLVARINE_TRY(v, check_volume(volume));
    MOLVARINE_TRY(g, sun_morse_exponent(n, k0_prime));
    const double y = std::pow(v / v0, inverse_n);
    // At V = V0, y = 1 and e = 1, so the pressure below is 0.
    const double e = std::exp((1.0 - y) * g);
    return finite_result((e * e - e) * n * k0 / g);
}

Result<double> sun_morse_bulk_modulus(double n, double inverse_n, double v0, double k0, double k0_prime,
                                      double volume) {
    MOLVARINE_TRY(v, check_volume(volume));
    MOLVARINE_TRY(g, sun_morse_exponent(n, k0_prime));
    const double y = std::pow(v / v0, inverse_n);
    const double e = std::exp((1.0 - y) * g);
    // At V = V0, y = e = 1, giving K0 (2 - 1) = K0.
    return finite_result(k0 * y * ((e + e) * e - e));
}

// The Sun–Morse validator of order n: the common checks, then the pole of g.
template <class Model>
Result<Model> create_sun_morse(double n, double v0, double k0, double k0_prime) {
    if (auto e = detail::check_reference_k0_prime(v0, k0, k0_prime)) return fail(*e);
    MOLVARINE_TRY(g, sun_morse_exponent(n, k0_prime));
    (void)g;
    return Model{v0, k0, k0_prime};
}

}  // namespace

// ---- Morse3 ----

Result<Morse3> Morse3::create(double v0, double k0, double k0_prime) {
    if (auto e = detail::check_reference_k0_prime(v0, k0, k0_prime)) return fail(*e);
    MOLVARINE_TRY(m, morse_exponent(k0_prime));
    (void)m;
    return Morse3{v0, k0, k0_prime};
}

Result<double> Morse3::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    // Rechecked on every call because the fields are public and can be set without create.
    MOLVARINE_TRY(m, morse_exponent(k0_prime));
    const double x = std::cbrt(v / v0);
    const double e = std::exp((1.0 - x) * m);
    // At V = V0, x = 1 and e = 1, so P = 0.
    return finite_result((e * e - e) * 3.0 * k0 / (x * x * m));
}

Result<double> Morse3::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    MOLVARINE_TRY(m, morse_exponent(k0_prime));
    const double x = std::cbrt(v / v0);
    const double e = std::exp((1.0 - x) * m);
    const double e2 = e * e;
    // At V = V0 the first term gives m K0 / m = K0 and the second vanishes, so K = K0.
    return finite_result(((2.0 * e2 - e) * m / x + (e2 - e) * 2.0 / (x * x)) * k0 / m);
}

Result<Morse3> Morse3::with_pressure_derivative_shift(double shift) const {
    // Going through create means a shift that lands K0' on the pole or makes it non-finite is
    // refused.
    return create(v0, k0, shift + k0_prime);
}

// ---- SunMorse3 ----

Result<SunMorse3> SunMorse3::create(double v0, double k0, double k0_prime) {
    return create_sun_morse<SunMorse3>(3.0, v0, k0, k0_prime);
}

Result<double> SunMorse3::pressure(double volume) const {
    // Pressure and bulk modulus pass the same order and root exponent, so both see the same y.
    return sun_morse_pressure(3.0, 0.3333333333333333, v0, k0, k0_prime, volume);
}

Result<double> SunMorse3::bulk_modulus(double volume) const {
    return sun_morse_bulk_modulus(3.0, 0.3333333333333333, v0, k0, k0_prime, volume);
}

Result<SunMorse3> SunMorse3::with_pressure_derivative_shift(double shift) const {
    return create(v0, k0, shift + k0_prime);
}

// ---- SunMorse4 ----

Result<SunMorse4> SunMorse4::create(double v0, double k0, double k0_prime) {
    return create_sun_morse<SunMorse4>(4.0, v0, k0, k0_prime);
}

Result<double> SunMorse4::pressure(double volume) const {
    return sun_morse_pressure(4.0, 0.25, v0, k0, k0_prime, volume);
}

Result<double> SunMorse4::bulk_modulus(double volume) const {
    return sun_morse_bulk_modulus(4.0, 0.25, v0, k0, k0_prime, volume);
}

Result<SunMorse4> SunMorse4::with_pressure_derivative_shift(double shift) const {
    return create(v0, k0, shift + k0_prime);
}

}  // namespace molvarine::isothermal
