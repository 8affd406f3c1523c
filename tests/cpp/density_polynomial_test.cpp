#include <gtest/gtest.h>

#include <cmath>

#include "error.hpp"
#include "isothermal/density_polynomial.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::isothermal::DensityPolynomial3;
namespace reason = molvarine::error::reason;

using namespace molvarine::test_support;

constexpr double kWidth = 3.552713678800501e-15;  // 2^-48, the bisection's relative width

// Arguments in the constructor's order: V0, rho0, c0, c1, c2, c3.
DensityPolynomial3 make(double v0, double rho0, double c0, double c1, double c2, double c3) {
    return built(DensityPolynomial3::create(v0, rho0, c0, c1, c2, c3));
}

// P = rho + rho^3 at rho = 1/V.
const DensityPolynomial3 kUnit = make(1.0, 1.0, 0.0, 1.0, 0.0, 1.0);
// c1 < 0: a stability limit at rho* = 0.847127088383036615 (V* = 11.8046042171636995),
// where P* = -3.57465012612068637 (40-digit values, mpmath).
// The reference values of this file: python3 tests/reference/density_polynomial.py.
const DensityPolynomial3 kUnstable = make(5.0, 2.0, -2.0, -3.0, 0.5, 1.0);
constexpr double kLimitVolume = 11.804604217163699482;
constexpr double kLimitPressure = -3.5746501261206863749;

TEST(DensityPolynomial3, CreateChecksInOrderAndStoresFieldsInTheirOrder) {
    const auto m = make(2.0, 3.0, 4.0, 5.0, 6.0, 7.0);
    EXPECT_EQ(m.c0, 4.0);
    EXPECT_EQ(m.c1, 5.0);
    EXPECT_EQ(m.c2, 6.0);
    EXPECT_EQ(m.c3, 7.0);
    EXPECT_EQ(m.v0, 2.0);
    EXPECT_EQ(m.rho0, 3.0);
    EXPECT_EQ(m.reference_volume(), 2.0);

    const EosError stability =
        EosError::invalid_parameter("density polynomial", reason::density_polynomial_stability);
    struct Case {
        double v0, rho0, c0, c1, c2, c3;
        EosError expected;
    };
    const Case cases[] = {
        {0.0, -1.0, kNaN, kNaN, kNaN, 0.0, EosError::invalid_parameter("V0", reason::positive_finite)},
        {1.0, -0.0, kNaN, kNaN, kNaN, 0.0, EosError::invalid_parameter("rho0", reason::positive_finite)},
        {1.0, 1.0, kInf, kNaN, kNaN, 0.0, EosError::invalid_parameter("c0", reason::finite)},
        {1.0, 1.0, 0.0, -kInf, kNaN, 0.0, EosError::invalid_parameter("c1", reason::finite)},
        {1.0, 1.0, 0.0, 1.0, kNaN, 0.0, EosError::invalid_parameter("c2", reason::finite)},
        // c3 = 0 fails before the stability test, even with c2 < 0
        {1.0, 1.0, 0.0, 1.0, -0.1, 0.0, EosError::invalid_parameter("c3", reason::positive_finite)},
        {1.0, 1.0, 0.0, 1.0, 0.0, kInf, EosError::invalid_parameter("c3", reason::positive_finite)},
        {1.0, 1.0, 0.0, 1.0, -0.1, 1.0, stability},
        // slope 3 c3 rho0^2 + 2 c2 rho0 + c1 exactly zero, then negative
        {1.0, 1.0, 0.0, -3.0, 0.0, 1.0, stability},
        {1.0, 2.0, 0.0, -20.0, 1.0, 1.0, stability},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v0 << ", " << c.rho0 << ", " << c.c0 << ", " << c.c1 << ", "
                                          << c.c2 << ", " << c.c3);
        EXPECT_EQ(error_of(DensityPolynomial3::create(c.v0, c.rho0, c.c0, c.c1, c.c2, c.c3)), c.expected);
    }
    // c2 = -0.0 is not below zero; a barely positive slope passes.
    EXPECT_TRUE(DensityPolynomial3::create(1.0, 1.0, 0.0, 1.0, -0.0, 1.0).has_value());
    EXPECT_TRUE(DensityPolynomial3::create(1.0, 1.0, 0.0, -3.0 + 1e-15, 0.0, 1.0).has_value());
}

TEST(DensityPolynomial3, ExactValuesAndReferenceBulkModulus) {
    // rho = 2: P = 2 + 8 = 10, K = rho dP/drho = 2 (1 + 12) = 26.
    EXPECT_EQ(value(kUnit.pressure(0.5)), 10.0);
    EXPECT_EQ(value(kUnit.bulk_modulus(0.5)), 26.0);
    EXPECT_EQ(kUnit.reference_bulk_modulus(), 4.0);
    // rho0 (c1 + 2 c2 rho0 + 3 c3 rho0^2) = 3 (5 + 36 + 189) = 690, and the model's K at V0.
    const auto m = make(2.0, 3.0, 4.0, 5.0, 6.0, 7.0);
    EXPECT_EQ(m.reference_bulk_modulus(), 690.0);
    EXPECT_EQ(value(m.bulk_modulus(2.0)), 690.0);
    // The pressure at V0 is the polynomial at rho0, not zero: 4 + 15 + 54 + 189.
    EXPECT_EQ(value(m.pressure(2.0)), 262.0);
    EXPECT_NEAR(kUnstable.reference_bulk_modulus(), 2.0 * (-3.0 + 2.0 + 12.0), 1e-13);
}

TEST(DensityPolynomial3, BulkModulusIsMinusVdPdV) {
    const DensityPolynomial3 models[] = {kUnit, kUnstable, make(2.0, 3.0, 4.0, 5.0, 6.0, 7.0)};
    for (const auto& m : models) {
        for (double ratio : {0.3, 0.7, 0.95, 1.0, 1.05, 1.15}) {
            const double v = ratio * m.v0;
            const double dv = 1e-5 * v;
            const double k = value(m.bulk_modulus(v));
            const double k_fd = -v * (value(m.pressure(v + dv)) - value(m.pressure(v - dv))) / (2.0 * dv);
            EXPECT_NEAR(k_fd, k, 1e-7 * std::fabs(k)) << "V0 " << m.v0 << " V/V0 " << ratio;
        }
    }
}

TEST(DensityPolynomial3, EvaluationErrors) {
    const EosError bad_volume = EosError::invalid_state("volume", reason::positive_finite);
    for (double v : {0.0, -0.0, -1.0, kNaN, kInf}) {
        EXPECT_EQ(error_of(kUnit.pressure(v)), bad_volume) << v;
        EXPECT_EQ(error_of(kUnit.bulk_modulus(v)), bad_volume) << v;
    }
    // Below the stability limit (V above V*), and on it.
    for (double v : {12.0, 100.0, 1e300}) {
        EXPECT_EQ(error_of(kUnstable.pressure(v)), EosError::outside_invertible_range()) << v;
        EXPECT_EQ(error_of(kUnstable.bulk_modulus(v)), EosError::outside_invertible_range()) << v;
    }
    EXPECT_NEAR(value(kUnstable.pressure(kLimitVolume * (1.0 - 1e-9))), kLimitPressure, 1e-12);
    // Density overflow, then a cubic that overflows.
    EXPECT_EQ(error_of(kUnit.pressure(5e-324)), EosError::non_finite_result());
    EXPECT_EQ(error_of(kUnit.bulk_modulus(5e-324)), EosError::non_finite_result());
    EXPECT_EQ(error_of(kUnit.pressure(1e-110)), EosError::non_finite_result());
    EXPECT_EQ(error_of(kUnit.bulk_modulus(1e-160)), EosError::non_finite_result());
}

TEST(DensityPolynomial3, VolumeRoundTrips) {
    const DensityPolynomial3 models[] = {kUnit, kUnstable, make(2.0, 3.0, 4.0, 5.0, 6.0, 7.0)};
    for (const auto& m : models) {
        // V0 itself, compression (including pressures above P(V0), which double the
        // upper bracket from rho0) and expansion.
        for (double ratio : {1.0, 0.999, 0.5, 0.1, 1e-3, 1.01, 1.15}) {
            const double v = ratio * m.v0;
            const double p = value(m.pressure(v));
            EXPECT_NEAR(value(m.volume(p)), v, 2.0 * kWidth * v) << "V0 " << m.v0 << " V/V0 " << ratio;
        }
    }
    // Far into compression: rho ~ 1e4 after 14 doublings; the root of rho^3 + rho = 1e12
    // by mpmath.findroot at 40 digits.
    const double v = 1.000000003333333344444444e-4;
    EXPECT_NEAR(value(kUnit.volume(1e12)), v, 2.0 * kWidth * v);
}

TEST(DensityPolynomial3, VolumeErrors) {
    const EosError bad_pressure = EosError::invalid_state("pressure", reason::finite);
    for (double p : {kNaN, kInf, -kInf}) EXPECT_EQ(error_of(kUnit.volume(p)), bad_pressure) << p;
    // c1 >= 0: the lower bracket is zero density, where P = c0; nothing at or below it.
    const auto shifted = make(1.0, 1.0, 3.0, 1.0, 0.0, 1.0);
    for (double p : {3.0, 2.0, -1e300}) {
        EXPECT_EQ(error_of(shifted.volume(p)), EosError::outside_invertible_range()) << p;
    }
    EXPECT_GT(value(shifted.volume(3.0 + 1e-9)), 1e8);
    // c1 < 0: the lower bracket is the stability limit.
    EXPECT_EQ(error_of(kUnstable.volume(kLimitPressure - 1e-9)), EosError::outside_invertible_range());
    EXPECT_EQ(error_of(kUnstable.volume(-10.0)), EosError::outside_invertible_range());
    const double v = value(kUnstable.volume(kLimitPressure + 1e-8));
    EXPECT_LT(v, kLimitVolume);
    EXPECT_GT(v, 0.99 * kLimitVolume);
}

// The bisection halves from [0, rho0] and stops at a width of 2^-48 of the midpoint,
// or fails after 256 midpoints. A root at rho = 2^-k takes about k + 49 midpoints:
// k = 190 fits, k = 215 does not (and no residual check rescues it).
TEST(DensityPolynomial3, BisectionLimit) {
    const double near = std::ldexp(1.0, -190);
    EXPECT_NEAR(value(kUnit.volume(near)), 1.0 / near, 2.0 * kWidth / near);
    EXPECT_EQ(error_of(kUnit.volume(std::ldexp(1.0, -215))), EosError::convergence_failed());
}

}  // namespace
