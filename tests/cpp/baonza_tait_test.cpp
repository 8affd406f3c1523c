#include <gtest/gtest.h>

#include <cmath>

#include "error.hpp"
#include "isothermal/baonza.hpp"
#include "isothermal/modified_tait.hpp"
#include "root.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::isothermal::Baonza;
using molvarine::isothermal::ModifiedTait;
namespace root = molvarine::root;
namespace reason = molvarine::error::reason;

using namespace molvarine::test_support;

const EosError kBadVolume = EosError::invalid_state("volume", reason::positive_finite);
const EosError kBaonzaDomain = EosError::invalid_state("volume", reason::baonza_domain);
const EosError kTaitDomain = EosError::invalid_state("volume", reason::tait_domain);

// Identities of any isothermal model with V0, K0, K0': P(V0) = 0 and K(V0) = K0 up to
// rounding, dK/dP = K0' at V0, K = -V dP/dV by central difference, V(P(V)) = V
// through the volume solver.
template <class Model>
void check_identities(const Model& m, std::initializer_list<double> ratios) {
    EXPECT_NEAR(value(m.pressure(m.v0)), 0.0, 1e-13 * m.k0);
    EXPECT_NEAR(value(m.bulk_modulus(m.v0)), m.k0, 1e-13 * m.k0);
    EXPECT_NEAR(numerical_k0_prime(m), m.k0_prime, 1e-6 * std::max(1.0, m.k0_prime));
    for (double ratio : ratios) {
        const double v = ratio * m.v0;
        SCOPED_TRACE(::testing::Message() << "V/V0 " << ratio);
        const double k = value(m.bulk_modulus(v));
        EXPECT_NEAR(numerical_bulk_modulus(m, v), k, 1e-7 * k);
        EXPECT_NEAR(value(root::solve_volume(m, value(m.pressure(v)))), v, 1e-10 * v);
    }
}

// ---------------------------------------------------------------- Baonza

TEST(Baonza, CreateChecksInOrder) {
    const EosError v0 = EosError::invalid_parameter("V0", reason::positive_finite);
    const EosError k0 = EosError::invalid_parameter("K0", reason::positive_finite);
    const EosError kp = EosError::invalid_parameter("K0_prime", reason::positive_finite);
    struct Case {
        double v0, k0, k0_prime;
        EosError expected;
    };
    const Case cases[] = {
        {kNaN, -1.0, 0.0, v0}, {-0.0, 1.0, 4.0, v0}, {kInf, 1.0, 4.0, v0},
        {1.0, 0.0, kNaN, k0},  {1.0, kNaN, 4.0, k0}, {1.0, -kInf, 4.0, k0},
        {1.0, 1.0, 0.0, kp},   {1.0, 1.0, -0.0, kp}, {1.0, 1.0, -4.0, kp},
        {1.0, 1.0, kNaN, kp},  {1.0, 1.0, kInf, kp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v0 << ", " << c.k0 << ", " << c.k0_prime);
        EXPECT_EQ(error_of(Baonza::create(c.v0, c.k0, c.k0_prime)), c.expected);
    }
    const auto tiny = Baonza::create(5e-324, 5e-324, 5e-324);  // subnormals are positive
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->k0_prime, 5e-324);
}

TEST(Baonza, IdentitiesAndRoundTrips) {
    check_identities(built(Baonza::create(10.0, 160.0, 4.0)), {0.5, 0.7, 0.9, 1.05, 1.3, 2.0});
    check_identities(built(Baonza::create(25.0, 2.0, 7.5)), {0.6, 0.8, 1.1, 1.2});
    check_identities(built(Baonza::create(3.0, 400.0, 2.5)), {0.7, 0.95, 1.5});
}

// The model's defining law, K = K0 (1 + P/A)^0.85 with A = 0.85 K0/K0', checked on
// pressure-volume pairs the model computes.
TEST(Baonza, BulkModulusFollowsItsPressureLaw) {
    const auto m = built(Baonza::create(10.0, 160.0, 4.0));
    const double a = 0.85 * 160.0 / 4.0;
    for (double v : {4.0, 7.0, 9.5, 10.0, 12.0, 20.0, 40.0}) {
        const double p = value(m.pressure(v));
        EXPECT_NEAR(value(m.bulk_modulus(v)), 160.0 * std::pow(1.0 + p / a, 0.85), 1e-12 * 160.0) << v;
    }
}

// V(P) = V0 exp(-int_0^P dp / (K0 (1 + p/A)^0.85)), the integral by 40-digit
// quadrature (mpmath.quad), for V0 = 10, K0 = 160, K0' = 4 (A = 34).
// The reference values of this file: python3 tests/reference/baonza_tait.py.
TEST(Baonza, VolumesAgainstQuadrature) {
    const auto m = built(Baonza::create(10.0, 160.0, 4.0));
    const struct {
        double p, v;
    } cases[] = {
        {30.0, 8.6849458359067220577},
        {100.0, 7.2355190560205659677},
        {-20.0, 11.93085566786537487},
        {-33.0, 17.895013778447794061},
    };
    for (const auto& c : cases) EXPECT_NEAR(value(root::solve_volume(m, c.p)), c.v, 1e-12 * c.v) << c.p;
}

// Expansion ends at the pseudospinodal V* = V0 exp(A / ((1 - 0.85) K0)) = 10 e^(34/24)
// ~ 41.23, where the pressure reaches -A.
TEST(Baonza, PseudospinodalDomain) {
    const auto m = built(Baonza::create(10.0, 160.0, 4.0));
    const double v_star = 10.0 * std::exp(34.0 / 24.0);
    EXPECT_NEAR(value(m.pressure(v_star * (1.0 - 1e-9))), -34.0, 1e-6);
    for (double v : {v_star * (1.0 + 1e-9), 45.0, 1e6, 1e300}) {
        EXPECT_EQ(error_of(m.pressure(v)), kBaonzaDomain) << v;
        EXPECT_EQ(error_of(m.bulk_modulus(v)), kBaonzaDomain) << v;
    }
    for (double v : {0.0, -0.0, -1.0, kNaN, kInf}) {
        EXPECT_EQ(error_of(m.pressure(v)), kBadVolume) << v;
        EXPECT_EQ(error_of(m.bulk_modulus(v)), kBadVolume) << v;
    }
    // A pressure below -A has no volume: the expansion probes step past V* and that
    // probe's domain error ends the inversion.
    EXPECT_EQ(error_of(root::solve_volume(m, -40.0)), kBaonzaDomain);
}

TEST(Baonza, PressureDerivativeShift) {
    const auto m = built(Baonza::create(10.0, 160.0, 4.0));
    const auto shifted = built(m.with_pressure_derivative_shift(-1.5));
    EXPECT_EQ(shifted.v0, 10.0);
    EXPECT_EQ(shifted.k0, 160.0);
    EXPECT_EQ(shifted.k0_prime, 2.5);
    EXPECT_EQ(m.k0_prime, 4.0);
    EXPECT_EQ(built(m.with_pressure_derivative_shift(-0.0)).k0_prime, 4.0);
    const EosError kp = EosError::invalid_parameter("K0_prime", reason::positive_finite);
    for (double shift : {-4.0, -5.0, kNaN, kInf, -kInf}) {
        EXPECT_EQ(error_of(m.with_pressure_derivative_shift(shift)), kp) << shift;
    }
    EXPECT_EQ(error_of(Baonza{10.0, 0.0, 4.0}.with_pressure_derivative_shift(kNaN)),
              EosError::invalid_parameter("K0", reason::positive_finite));
}

// ---------------------------------------------------------------- modified Tait

TEST(ModifiedTait, CreateChecksInOrder) {
    const EosError singular = EosError::invalid_parameter("K0_prime/K0_double_prime", reason::tait_singular);
    struct Case {
        double v0, k0, k0_prime, k0_double_prime;
        EosError expected;
    };
    const Case cases[] = {
        {0.0, -1.0, kNaN, kNaN, EosError::invalid_parameter("V0", reason::positive_finite)},
        {10.0, -0.0, kNaN, kNaN, EosError::invalid_parameter("K0", reason::positive_finite)},
        {10.0, 160.0, kInf, kNaN, EosError::invalid_parameter("K0_prime", reason::finite)},
        {10.0, 160.0, 4.0, -kInf, EosError::invalid_parameter("K0_double_prime", reason::finite)},
        // 1 + K0' = 0
        {10.0, 160.0, -1.0, 0.5, singular},
        // K0 K0'' = K0'^2 + K0': the denominator of c vanishes
        {10.0, 10.0, 4.0, 2.0, singular},
        // K0 K0'' = -(1 + K0'): the denominator of a vanishes
        {10.0, 10.0, 4.0, -0.5, singular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.k0 << ", " << c.k0_prime << ", " << c.k0_double_prime);
        EXPECT_EQ(error_of(ModifiedTait::create(c.v0, c.k0, c.k0_prime, c.k0_double_prime)), c.expected);
    }
    // The singularity tests are exact: one ulp away builds a model.
    EXPECT_TRUE(ModifiedTait::create(10.0, 10.0, 4.0, std::nextafter(2.0, 3.0)).has_value());
    EXPECT_TRUE(ModifiedTait::create(10.0, 10.0, 4.0, std::nextafter(-0.5, 0.0)).has_value());
}

TEST(ModifiedTait, DerivedCoefficients) {
    // With the usual K0'' = -K0'/K0: a = 1 + K0', b = K0' (2 + K0') / (K0 (1 + K0')),
    // c = 1 / (K0' (2 + K0')).
    const auto m = built(ModifiedTait::create(10.0, 160.0, 4.5, -4.5 / 160.0));
    EXPECT_NEAR(m.a, 5.5, 1e-14);
    EXPECT_NEAR(m.b, 0.03323863636363636363636, 1e-16);
    EXPECT_NEAR(m.c, 0.03418803418803418803419, 1e-16);
    for (const auto& q : {m, built(ModifiedTait::create(10.0, 160.0, 4.0, 0.0625)),
                          built(ModifiedTait::create(5.0, 30.0, 6.0, -0.5))}) {
        EXPECT_NEAR(q.a * q.b * q.c, 1.0 / q.k0, 1e-15 / q.k0);
    }
}

TEST(ModifiedTait, IdentitiesAndRoundTrips) {
    check_identities(built(ModifiedTait::create(10.0, 160.0, 4.5, -4.5 / 160.0)), {0.5, 0.7, 0.9, 1.05, 1.2});
    // Only down to 0.8 V0: below the first compression probe the next one (0.64 V0)
    // leaves this model's domain (see Domain).
    check_identities(built(ModifiedTait::create(10.0, 160.0, 4.0, 0.0625)), {0.8, 0.9, 0.95, 1.1});
    check_identities(built(ModifiedTait::create(22.0, 5.0, 6.0, -3.0)), {0.6, 0.9, 1.1, 1.3});
}

// K'' at P = 0 by a second difference of K over the closed-form volumes
// V/V0 = 1 - a (1 - (1 + b P)^(-c)), which must recover the given K0''.
TEST(ModifiedTait, SecondPressureDerivativeOfBulkModulus) {
    for (const auto& m : {built(ModifiedTait::create(10.0, 160.0, 4.5, -4.5 / 160.0)),
                          built(ModifiedTait::create(10.0, 160.0, 4.0, 0.0625)),
                          built(ModifiedTait::create(22.0, 5.0, 6.0, -3.0))}) {
        const double dp = 1e-3 * m.k0;
        auto k_at = [&](double p) {
            return value(m.bulk_modulus(m.v0 * (1.0 - m.a * (1.0 - std::pow(1.0 + m.b * p, -m.c)))));
        };
        const double k2 = (k_at(dp) - 2.0 * k_at(0.0) + k_at(-dp)) / (dp * dp);
        EXPECT_NEAR(k2, m.k0_double_prime, 1e-4 * std::fabs(m.k0_double_prime) + 1e-9);
    }
}

// Volumes from the closed form above evaluated at 40 digits (mpmath), for V0 = 10,
// K0 = 160, K0' = 4.5, K0'' = -4.5/160 (a = 5.5).
TEST(ModifiedTait, VolumesAgainstClosedForm) {
    const auto m = built(ModifiedTait::create(10.0, 160.0, 4.5, -4.5 / 160.0));
    const struct {
        double p, v;
    } cases[] = {
        {30.0, 8.714578375395887},
        {5.0, 9.7116657410561980892},
        {200.0, 6.3046174738783387727},
        {-10.0, 10.765015595982908425},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(value(root::solve_volume(m, c.p)), c.v, 1e-12 * c.v) << c.p;
        EXPECT_NEAR(value(m.pressure(c.v)), c.p, 1e-10 * std::max(1.0, std::fabs(c.p))) << c.p;
    }
}

// With a > 0 compression ends at V = V0 (1 - a), where the pressure diverges.
TEST(ModifiedTait, Domain) {
    const auto m = built(ModifiedTait::create(10.0, 160.0, 4.0, 0.0625));  // a = 1/3, b = 0.0125, c = 1.5
    const double v_min = 10.0 * (1.0 - m.a);
    for (double v : {v_min, 6.0, 1.0, 1e-300}) {
        EXPECT_EQ(error_of(m.pressure(v)), kTaitDomain) << v;
        EXPECT_EQ(error_of(m.bulk_modulus(v)), kTaitDomain) << v;
    }
    EXPECT_GT(value(m.pressure(v_min * (1.0 + 1e-12))), 1e6);
    for (double v : {0.0, -0.0, -10.0, kNaN, kInf}) {
        EXPECT_EQ(error_of(m.pressure(v)), kBadVolume) << v;
        EXPECT_EQ(error_of(m.bulk_modulus(v)), kBadVolume) << v;
    }
    // P = 100 lies at V ~ 7.65, but the compression probes go 8, then 6.4, past the
    // domain edge 6.67: that probe's domain error ends the inversion.
    EXPECT_EQ(error_of(root::solve_volume(m, 100.0)), kTaitDomain);
}

}  // namespace
