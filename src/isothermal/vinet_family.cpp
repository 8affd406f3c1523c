/*
 * Validates and evaluates the Vinet, Murnaghan, second-order Murnaghan, Rydberg–Stacey and
 * Holzapfel isotherms. Each evaluation checks the volume first, then applies its closed form and
 * passes the result through finite_result. The second-order Murnaghan pressure and bulk modulus
 * share q and the denominator check in som_pressure, and its inverse uses the same q. Holzapfel
 * stores c0 and c2 from create; holzapfel_k serves both its bulk modulus and the finite-difference
 * dK/dP. The closed-form dK/dP instead takes c0, c2 and KT as separately checked arguments.
 */
#include "isothermal/vinet_family.hpp"

#include <cmath>

namespace molvarine::isothermal {

namespace {

using detail::check_finite_parameter;
using error::EosError;
namespace reason = error::reason;

// The Fermi-gas exponent 5/3 as its nearest double.
constexpr double kFiveThirds = 1.6666666666666667;
// Coefficient of the Fermi-gas pressure of the Holzapfel form, 1003.6 (n Z / (10 V0))^(5/3).
constexpr double kFermiGasScale = 1003.6;

// Second-order Murnaghan: q = sqrt(K0'^2 - 2 K0 K0''), the spread of the two roots of
// the quadratic K(P); positive for every validated model.
double som_q(double k0, double k0_prime, double k0_double_prime) {
    // No guard here: create has already required the radicand to be positive and finite. For
    // example, K0 = 100, K0' = 4, K0'' = -0.04 gives 16 + 8 = 24, so q is about 4.899.
    return std::sqrt(k0_prime * k0_prime - (k0 + k0) * k0_double_prime);
}

// The second-order Murnaghan pressure after the volume check: with E = (V0/V)^q - 1,
// P = 2 K0 E / ((2 + E) q - K0' E) + P0. Past the pole of the denominator the form
// describes no state.
Result<double> som_pressure(const SecondOrderMurnaghan& m, double volume) {
    const double q = som_q(m.k0, m.k0_prime, m.k0_double_prime);
    const double l = std::log(m.v0 / volume);
    // expm1 keeps E accurate near V0; at V = V0, E = 0, d = 2q > 0, and P = P0.
    const double e = std::expm1(q * l);
    const double d = (2.0 + e) * q - m.k0_prime * e;
    if (!is_positive_finite(d)) {
        return fail(EosError::invalid_state("Murnaghan denominator", reason::positive_finite));
    }
    // Returned unchecked; each caller applies its own finiteness check.
    return ((2.0 * m.k0) * e) / d + m.p0;
}

// Holzapfel bulk modulus at a volume already checked.
double holzapfel_k(const Holzapfel& m, double volume) {
    const double x = std::cbrt(volume / m.v0);
    const double w = 1.0 - x;
    const double x4 = (x * x) * (x * x);
    const double x5 = x * x4;
    // B = 1 + c2 x (1 - x), written out term by term.
    const double b = (1.0 + m.c2 * x) - (m.c2 * x) * x;
    const double e = std::exp(m.c0 * w);
    // At V = V0, x = 1, w = 0 and e = b = 1, leaving K0 (5 - 4) = K0.
    return ((m.k0 * e) / x5) * (((5.0 - 4.0 * x) * b + ((m.c0 * x) * w) * b) - ((m.c2 * x) * (1.0 - 2.0 * x)) * w);
}

}  // namespace

// ---- validators and constructors ----

Result<Vinet> Vinet::create(double v0, double k0, double k0_prime) {
    return detail::create_with_k0_prime<Vinet>(v0, k0, k0_prime);
}

Result<Murnaghan> Murnaghan::create(double v0, double k0, double k0_prime) {
    return detail::create_with_k0_prime<Murnaghan>(v0, k0, k0_prime);
}

Result<RydbergStacey> RydbergStacey::create(double v0, double k0, double k0_prime, double k_infinity_prime) {
    if (auto e = detail::check_reference_k0_prime(v0, k0, k0_prime)) return fail(*e);
    if (auto e = check_finite_parameter("K_infinity_prime", k_infinity_prime)) return fail(*e);
    return RydbergStacey{v0, k0, k0_prime, k_infinity_prime};
}

Result<SecondOrderMurnaghan> SecondOrderMurnaghan::create(double v0, double k0, double k0_prime,
                                                          double k0_double_prime, double p0) {
    if (auto e = detail::check_reference_k0_double_prime(v0, k0, k0_prime, k0_double_prime)) return fail(*e);
    if (auto e = check_finite_parameter("P0", p0)) return fail(*e);
    // K(P) must have two distinct real roots for the closed forms to exist.
    if (!is_positive_finite(k0_prime * k0_prime - (k0 + k0) * k0_double_prime)) {
        return fail(EosError::invalid_parameter("q_squared", reason::positive_finite));
    }
    return SecondOrderMurnaghan{v0, k0, k0_prime, k0_double_prime, p0};
}

Result<Holzapfel> Holzapfel::create(double v0, double k0, double k0_prime, double n, double z) {
    if (auto e = detail::check_reference_k0_prime(v0, k0, k0_prime)) return fail(*e);
    if (auto e = detail::check_positive_parameter("n", n)) return fail(*e);
    if (auto e = detail::check_positive_parameter("Z", z)) return fail(*e);
    // n Z / (10 V0) is positive because all three inputs passed the positive checks above, so the
    // logarithm's argument is positive unless it overflows or underflows.
    const double s = (n * z) / (10.0 * v0);
    const double l = std::log((3.0 * k0) / (std::pow(s, kFiveThirds) * kFermiGasScale));
    const double c0 = -l;
    // This equals 1.5 (K0' - 3) - c0; with K0' = 3, c2 = -c0.
    const double c2 = (k0_prime - 3.0) * 1.5 + l;
    return Holzapfel{v0, k0, k0_prime, n, z, c0, c2};
}

// ---- Vinet ----

Result<double> Vinet::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const double x = std::cbrt(v / v0);
    const double eta = 1.5 * (k0_prime - 1.0);
    const double w = 1.0 - x;
    // At V = V0, w = 0, so P = 0.
    return finite_result((((3.0 * k0) * w) / (x * x)) * std::exp(eta * w));
}

Result<double> Vinet::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const double x = std::cbrt(v / v0);
    const double eta = 1.5 * (k0_prime - 1.0);
    const double w = 1.0 - x;
    // At V = V0, w = 0 and x = 1, so K = K0.
    return finite_result(((k0 / (x * x)) * (1.0 + (1.0 + eta * x) * w)) * std::exp(eta * w));
}

// ---- Murnaghan ----

// expm1 keeps (V0/V)^K0' - 1 accurate near V0; K0' = 0 is the logarithmic limit.
Result<double> Murnaghan::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const double l = std::log(v0 / v);
    // Exact zero only: dividing expm1(0) by K0' = 0 would give 0/0. With V0/V = e, this branch
    // returns K0.
    if (k0_prime == 0.0) return finite_result(k0 * l);
    return finite_result((k0 * std::expm1(k0_prime * l)) / k0_prime);
}

Result<double> Murnaghan::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    return finite_result(std::exp(k0_prime * std::log(v0 / v)) * k0);
}

// ---- second-order Murnaghan ----

Result<double> SecondOrderMurnaghan::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    // som_pressure returns its raw value, so finiteness is enforced here.
    MOLVARINE_TRY(p, som_pressure(*this, v));
    return finite_result(p);
}

Result<double> SecondOrderMurnaghan::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    MOLVARINE_TRY(p, som_pressure(*this, v));
    // Rejected before dp is formed, so a non-finite pressure never enters the quadratic.
    if (!is_finite(p)) return fail(EosError::non_finite_result());
    const double dp = p - p0;
    // K0 + K0' dp + K0'' dp^2 / 2, the defining quadratic evaluated at the computed pressure.
    return finite_result((k0 + k0_prime * dp) + ((0.5 * k0_double_prime) * dp) * dp);
}

// ln(V0/V) = (ln(1 + u+) - ln(1 + u-))/q with u± = (P - P0)(K0' ± q)/(2 K0); a pressure
// for which either logarithm has no real value lies beyond the branch through V0.
Result<double> SecondOrderMurnaghan::volume(double pressure) const {
    if (!is_finite(pressure)) return fail(EosError::invalid_state("pressure", reason::finite));
    const double dp = pressure - p0;
    const double q = som_q(k0, k0_prime, k0_double_prime);
    const double u_plus = (dp * (k0_prime + q)) / (2.0 * k0);
    const double u_minus = (dp * (k0_prime - q)) / (2.0 * k0);
    // Checked before log1p, whose argument must exceed -1 for a real value.
    if (u_plus <= -1.0 || u_minus <= -1.0) return fail(EosError::outside_invertible_range());
    // At P = P0, dp = 0, so both log1p terms are 0 and V = V0.
    const double v = v0 * std::exp(-(std::log1p(u_plus) - std::log1p(u_minus)) / q);
    return check_volume(v);
}

// ---- Rydberg–Stacey ----

Result<double> RydbergStacey::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const double x = std::cbrt(v / v0);
    const double w = 1.0 - x;
    // With K_inf' = 2/3, eta is 1.5 (K0' - 1) and x^-2 matches the Vinet form.
    const double eta = (1.5 * k0_prime - 3.0 * k_infinity_prime) + 0.5;
    const double p = std::pow(x, -3.0 * k_infinity_prime);
    // At V = V0, w = 0, so P = 0.
    return finite_result((((3.0 * k0) * p) * w) * std::exp(eta * w));
}

Result<double> RydbergStacey::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const double x = std::cbrt(v / v0);
    const double w = 1.0 - x;
    const double eta = (1.5 * k0_prime - 3.0 * k_infinity_prime) + 0.5;
    const double p = std::pow(x, -3.0 * k_infinity_prime);
    // At V = V0, x = 1 and w = 0, leaving K0.
    return finite_result(((k0 * p) * std::exp(eta * w)) * ((x + (3.0 * k_infinity_prime) * w) + (eta * x) * w));
}

// ---- Holzapfel ----

Result<double> Holzapfel::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const double x = std::cbrt(v / v0);
    const double w = 1.0 - x;
    const double x4 = (x * x) * (x * x);
    const double x5 = x * x4;
    const double b = (1.0 + c2 * x) - (c2 * x) * x;
    const double e = std::exp(c0 * w);
    // 1/x^5 - 1/x^4 is (1 - x)/x^5, the (1 - x) factor of the header form.
    return finite_result(((3.0 * k0) * e) * (1.0 / x5 - 1.0 / x4) * b);
}

Result<double> Holzapfel::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    return finite_result(holzapfel_k(*this, v));
}

Result<double> Holzapfel::bulk_modulus_derivative(double volume, double eps) const {
    MOLVARINE_TRY(v, check_volume(volume));
    if (!is_positive_finite(eps)) return fail(EosError::invalid_parameter("eps", reason::positive_finite));
    // eps below 1 keeps the lower volume v (1 - eps) positive.
    if (eps >= 1.0) return fail(EosError::invalid_parameter("eps", reason::smaller_than_one));
    MOLVARINE_TRY(v_plus, check_volume((eps + 1.0) * v));
    // Each side is checked in turn, volume then bulk modulus, so the first failure reported comes
    // from the larger volume.
    MOLVARINE_TRY(k_plus, finite_result(holzapfel_k(*this, v_plus)));
    MOLVARINE_TRY(v_minus, check_volume(v * (1.0 - eps)));
    MOLVARINE_TRY(k_minus, finite_result(holzapfel_k(*this, v_minus)));
    MOLVARINE_TRY(p_plus, pressure(v_plus));
    MOLVARINE_TRY(p_minus, pressure(v_minus));
    // Numerator and denominator both take the larger-volume value first, so the order cancels in
    // the ratio.
    return finite_result((k_plus - k_minus) / (p_plus - p_minus));
}

// With S(x) = G B - H B c0 + H B', G = 4/x - 5/x^2, H = 1/x - 1, B = 1 + c2 x (1 - x):
// K = -K0 E S / x^3 and dP/dx = -3 K / x, so dK/dP = -x (dK/dx) / (3 K).
Result<double> holzapfel_bulk_modulus_derivative_analytical(double v0, double volume, double kt, double k0,
                                                            double c0, double c2) {
    // KT is required only to be finite, not positive; a zero KT makes the final division
    // non-finite and finite_result reports it.
    if (auto e = detail::check_positive_parameter("V0", v0)) return fail(*e);
    MOLVARINE_TRY(v, check_volume(volume));
    if (auto e = check_finite_parameter("KT", kt)) return fail(*e);
    if (auto e = detail::check_positive_parameter("K0", k0)) return fail(*e);
    if (auto e = check_finite_parameter("c0", c0)) return fail(*e);
    if (auto e = check_finite_parameter("c2", c2)) return fail(*e);

    const double x = std::cbrt(v / v0);
    const double e = std::exp((1.0 - x) * c0);
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x3 * x;

    const double b = (c2 * x + 1.0) - x * (c2 * x);
    // db is dB/dx = c2 - 2 c2 x.
    const double db = c2 - (c2 + c2) * x;
    const double g = 4.0 / x - 5.0 / x2;
    // dg is dG/dx for G = 4/x - 5/x^2.
    const double dg = 10.0 / x3 - 4.0 / x2;
    const double h = 1.0 / x - 1.0;

    const double s = (g * b - (h * b) * c0) + h * db;
    const double ds = (((((g * db + dg * b) + (c0 * b) / x2) - (c0 * h) * db) - db / x2) - (2.0 * c2) * h);
    // Product rule on K = -K0 E S / x^3, with dE/dx = -c0 E.
    const double dk_dx = (((c0 * k0) * e) * s) / x3 + (((3.0 * k0) * e) * s) / x4 - ((k0 * e) * ds) / x3;
    // Applies dK/dP = -x (dK/dx) / (3 KT), using the caller's KT in place of K.
    return finite_result((dk_dx / (-kt / x)) / 3.0);
}

}  // namespace molvarine::isothermal
