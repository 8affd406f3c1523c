/*
 * Gives pressure and bulk modulus for the six finite-strain models. Each method checks the volume
 * with check_volume, then evaluates a closed form through finite_result. The Birch–Murnaghan
 * models share eulerian, which takes the strain and the powers y^5 and y^7 from one cube root. The
 * natural-strain models share two helpers that take coefficients a and b, which the third and
 * fourth orders derive from K0' and K0''. The create functions hand validation to the shared
 * helpers in validators.hpp.
 */
#include "isothermal/finite_strain.hpp"

#include <cmath>

namespace molvarine::isothermal {

namespace {

using detail::check_finite_parameter;
using detail::check_reference;
using detail::create_with_k0_double_prime;

// Eulerian strain f = ((V0/V)^(2/3) - 1)/2 with the powers of y = (V0/V)^(1/3) that the
// Birch–Murnaghan forms need.
struct Eulerian {
    double f, y5, y7;
};

Eulerian eulerian(double v0, double volume) {
    // y^5 equals (1 + 2f)^(5/2), so no fractional power is needed. For V0/V = 8: y = 2, y2 = 4, f
    // = 1.5, y5 = 32 and y7 = 128.
    const double y = std::cbrt(v0 / volume);
    const double y2 = y * y;
    const double y5 = (y2 * y2) * y;
    const double y7 = y2 * y5;
    return {(y2 - 1.0) * 0.5, y5, y7};
}

// Natural strain f = ln(V0/V)/3. Every order evaluates the same cubic
// P = 3 K0 x (f + a f^2 + b f^3), x = V0/V, with the missing coefficients zero, so a
// lower order is reproduced to the bit by a higher one with the matching K0'.
Result<double> natural_strain_pressure(double v0, double k0, double a, double b, double volume) {
    MOLVARINE_TRY(v, check_volume(volume));
    // At V = V0, x = 1 and f = 0, so the pressure is zero and the bulk modulus is K0.
    const double x = v0 / v;
    const double f = std::log(x) / 3.0;
    const double f2 = f * f;
    return finite_result(((3.0 * k0) * x) * ((f + a * f2) + b * (f2 * f)));
}

// K = -V dP/dV = K0 x (1 + (3 + 2a) f + (3a + 3b) f^2 + 3b f^3).
Result<double> natural_strain_bulk_modulus(double v0, double k0, double a, double b, double volume) {
    MOLVARINE_TRY(v, check_volume(volume));
    const double x = v0 / v;
    const double f = std::log(x) / 3.0;
    const double f2 = f * f;
    return finite_result((k0 * x) *
                         (((1.0 + (3.0 + 2.0 * a) * f) + (3.0 * a + 3.0 * b) * f2) + (3.0 * b) * (f2 * f)));
}

// K0' = 2 gives a = 0, the NaturalStrain2 cubic. K0' = 4 gives a = 3.
double natural_strain3_a(double k0_prime) { return 1.5 * (k0_prime - 2.0); }

double natural_strain4_b(double k0, double k0_prime, double k0_double_prime) {
    const double d = k0_prime - 2.0;
    // With K0' = 2 and K0 K0'' = -1, every term is zero, so b = 0 and the fourth order matches the
    // third.
    return 1.5 * ((d * d + (k0 * k0_double_prime + 1.0)) + d);
}

// 35/9 as the double the fourth-order Eulerian coefficient uses.
constexpr double kThirtyFiveNinths = 3.888888888888889;

double bm4_h(double k0, double k0_prime, double k0_double_prime) {
    // With K0' = 4 the product term is zero. When K0 K0'' equals -kThirtyFiveNinths, h is zero and
    // BM4 reproduces BM3.
    return 0.375 * ((k0 * k0_double_prime + (k0_prime - 4.0) * (k0_prime - 3.0)) + kThirtyFiveNinths);
}

}  // namespace

// ---- validators ----

Result<BM2> BM2::create(double v0, double k0) {
    // The second-order models have no pressure derivatives, so only V0 and K0 are checked.
    if (auto e = check_reference(v0, k0)) return fail(*e);
    return BM2{v0, k0};
}

Result<BM3> BM3::create(double v0, double k0, double k0_prime) {
    return detail::create_with_k0_prime<BM3>(v0, k0, k0_prime);
}

Result<BM4> BM4::create(double v0, double k0, double k0_prime, double k0_double_prime) {
    return create_with_k0_double_prime<BM4>(v0, k0, k0_prime, k0_double_prime);
}

Result<NaturalStrain2> NaturalStrain2::create(double v0, double k0) {
    if (auto e = check_reference(v0, k0)) return fail(*e);
    return NaturalStrain2{v0, k0};
}

Result<NaturalStrain3> NaturalStrain3::create(double v0, double k0, double k0_prime) {
    return detail::create_with_k0_prime<NaturalStrain3>(v0, k0, k0_prime);
}

Result<NaturalStrain4> NaturalStrain4::create(double v0, double k0, double k0_prime, double k0_double_prime) {
    return create_with_k0_double_prime<NaturalStrain4>(v0, k0, k0_prime, k0_double_prime);
}

// ---- Birch–Murnaghan ----

Result<double> BM2::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const Eulerian e = eulerian(v0, v);
    // 3 K0 f (1 + 2f)^(5/2), written with y^5.
    return finite_result(((3.0 * k0) * e.f) * e.y5);
}

Result<double> BM2::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const Eulerian e = eulerian(v0, v);
    // K = K0 y^5 (1 + 7f). For V0/V = 8 this is K0 * 32 * 11.5.
    return finite_result(((7.0 * e.f + 1.0) * k0) * e.y5);
}

// Written left to right so that K0' = 4 multiplies the BM2 pressure by exactly 1.
Result<double> BM3::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const Eulerian e = eulerian(v0, v);
    return finite_result((((3.0 * k0) * e.f) * e.y5) * (1.0 + (1.5 * (k0_prime - 4.0)) * e.f));
}

Result<double> BM3::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const Eulerian e = eulerian(v0, v);
    const double f = e.f;
    // At K0' = 4 the f^2 coefficient is 13.5 * (4 K0 - 4 K0), exactly zero, and the f coefficient
    // is 7 K0, the BM2 form.
    return finite_result(e.y5 * ((k0 + ((3.0 * k0) * k0_prime - 5.0 * k0) * f) +
                                 (13.5 * (k0 * k0_prime - 4.0 * k0)) * (f * f)));
}

Result<double> BM4::pressure(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const Eulerian e = eulerian(v0, v);
    const double f = e.f;
    const double h = bm4_h(k0, k0_prime, k0_double_prime);
    // a is the pressure factor. It matches BM3's when h is zero.
    const double a = (1.0 + (1.5 * (k0_prime - 4.0)) * f) + (4.0 * h) * (f * f);
    return finite_result((((3.0 * k0) * f) * e.y5) * a);
}

Result<double> BM4::bulk_modulus(double volume) const {
    MOLVARINE_TRY(v, check_volume(volume));
    const Eulerian e = eulerian(v0, v);
    const double f = e.f;
    const double h = bm4_h(k0, k0_prime, k0_double_prime);
    const double a = (1.0 + (1.5 * (k0_prime - 4.0)) * f) + (4.0 * h) * (f * f);
    // K = K0 y^7 b + 5 K0 f y^5 a, in which the BM4 pressure factor a appears again.
    const double b = (1.0 + (3.0 * (k0_prime - 4.0)) * f) + (12.0 * h) * (f * f);
    return finite_result(((k0 * e.y7) * b) + (((5.0 * k0) * f) * e.y5) * a);
}

// ---- natural strain ----

Result<double> NaturalStrain2::pressure(double volume) const {
    // Zero a and b leave P = 3 K0 x f.
    return natural_strain_pressure(v0, k0, 0.0, 0.0, volume);
}

Result<double> NaturalStrain2::bulk_modulus(double volume) const {
    return natural_strain_bulk_modulus(v0, k0, 0.0, 0.0, volume);
}

Result<double> NaturalStrain3::pressure(double volume) const {
    return natural_strain_pressure(v0, k0, natural_strain3_a(k0_prime), 0.0, volume);
}

Result<double> NaturalStrain3::bulk_modulus(double volume) const {
    return natural_strain_bulk_modulus(v0, k0, natural_strain3_a(k0_prime), 0.0, volume);
}

Result<double> NaturalStrain4::pressure(double volume) const {
    // The fourth order keeps the third-order a and adds the cubic coefficient b.
    return natural_strain_pressure(v0, k0, natural_strain3_a(k0_prime),
                                   natural_strain4_b(k0, k0_prime, k0_double_prime), volume);
}

Result<double> NaturalStrain4::bulk_modulus(double volume) const {
    return natural_strain_bulk_modulus(v0, k0, natural_strain3_a(k0_prime),
                                       natural_strain4_b(k0, k0_prime, k0_double_prime), volume);
}

}  // namespace molvarine::isothermal
