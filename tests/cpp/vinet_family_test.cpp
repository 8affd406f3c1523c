#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "isothermal/vinet_family.hpp"
#include "root.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::isothermal::Holzapfel;
using molvarine::isothermal::holzapfel_bulk_modulus_derivative_analytical;
using molvarine::isothermal::Murnaghan;
using molvarine::isothermal::RydbergStacey;
using molvarine::isothermal::SecondOrderMurnaghan;
using molvarine::isothermal::Vinet;
namespace root = molvarine::root;
namespace reason = molvarine::error::reason;

using namespace molvarine::test_support;

// The five models through one view; the second-order Murnaghan inverts by its own
// closed form and has its own pressure at V0.
using molvarine::test_support::any;

AnyModel any(std::string label, const Result<SecondOrderMurnaghan>& built) {
    AnyModel a = molvarine::test_support::any<SecondOrderMurnaghan>(std::move(label), built);
    if (built) {
        const SecondOrderMurnaghan m = *built;
        a.p0 = m.p0;
        a.volume = [m](double p) { return m.volume(p); };
    }
    return a;
}

std::vector<AnyModel> models() {
    return {
        any("Vinet oxide", Vinet::create(10.0, 160.0, 4.5)),
        any("Vinet soft", Vinet::create(24.0, 12.0, 7.5)),
        any("Vinet K0'=1", Vinet::create(3.0, 300.0, 1.0)),
        any("Murnaghan oxide", Murnaghan::create(10.0, 160.0, 4.0)),
        any("Murnaghan K0'=0", Murnaghan::create(10.0, 160.0, 0.0)),
        any("Murnaghan K0'=-0", Murnaghan::create(10.0, 160.0, -0.0)),
        any("Murnaghan soft", Murnaghan::create(24.0, 12.0, 7.5)),
        any("SOM K0''<0 P0>0", SecondOrderMurnaghan::create(10.0, 160.0, 4.5, -0.03, 1.0)),
        any("SOM K0''>0 P0<0", SecondOrderMurnaghan::create(11.2, 35.0, 6.0, 0.002, -0.5)),
        any("SOM K0''=0", SecondOrderMurnaghan::create(10.0, 160.0, 4.0, 0.0, 0.0)),
        any("RS Kinf'=1.5", RydbergStacey::create(10.0, 160.0, 4.5, 1.5)),
        any("RS Kinf'=2/3", RydbergStacey::create(10.0, 160.0, 4.5, 2.0 / 3.0)),
        any("RS Kinf'=3", RydbergStacey::create(24.0, 12.0, 7.5, 3.0)),
        any("Holzapfel oxide", Holzapfel::create(10.0, 160.0, 4.5, 2.0, 20.0)),
        any("Holzapfel metal", Holzapfel::create(11.8, 140.0, 5.2, 1.0, 29.0)),
        any("Holzapfel soft", Holzapfel::create(40.0, 8.0, 6.0, 5.0, 6.0)),
    };
}

// At V0: P = 0 (P0) and K = K0 to the bit; the inversion returns V0 exactly. The
// Holzapfel bulk modulus is K0 (1 + c2 - c2), equal to K0 within the rounding of that
// sum.
TEST(VinetFamily, ReferenceStateIsExact) {
    for (const AnyModel& m : models()) {
        SCOPED_TRACE(m.label);
        EXPECT_EQ(value(m.pressure(m.v0)), m.p0);
        if (m.label.starts_with("Holzapfel")) {
            EXPECT_NEAR(value(m.bulk_modulus(m.v0)), m.k0, 4e-15 * m.k0);
        } else {
            EXPECT_EQ(value(m.bulk_modulus(m.v0)), m.k0);
        }
        EXPECT_EQ(value(m.volume(m.p0)), m.v0);
    }
}

// K = -V dP/dV against a central difference of the pressure, and V(P(V)) = V, in
// compression and in expansion.
TEST(VinetFamily, BulkModulusIsMinusVdPdVAndVolumesRoundTrip) {
    expect_bulk_modulus_and_round_trips(models(), {0.4, 0.55, 0.7, 0.9, 0.99, 1.01, 1.1});
}

// Reference values from the textbook forms, written out independently of this library
// and evaluated with mpmath at 40 digits (K = -V dP/dV by mpmath's differentiation):
// Vinet P = 3 K0 (1 - x)/x^2 exp(3/2 (K0' - 1)(1 - x)); Murnaghan P = K0/K0' ((V0/V)^K0' - 1);
// Rydberg–Stacey P = 3 K0 x^(-3 Kinf') (1 - x) exp((3/2 K0' - 3 Kinf' + 1/2)(1 - x));
// Holzapfel P = 3 K0 x^-5 (1 - x) exp(c0 (1 - x)) (1 + c2 x (1 - x)) with
// c0 = -ln(3 K0 / (1003.6 (n Z / (10 V0))^(5/3))), c2 = 3/2 (K0' - 3) - c0.
// x = (V/V0)^(1/3); V0 = 10, K0 = 160, K0' = 4.5 (Murnaghan 4), Kinf' = 1.5, n = 2, Z = 20.
// The reference values of this file: python3 tests/reference/vinet_family.py.
TEST(VinetFamily, MatchesIndependentHighPrecisionValues) {
    const AnyModel vinet = any("Vinet", Vinet::create(10.0, 160.0, 4.5));
    const AnyModel murnaghan = any("Murnaghan", Murnaghan::create(10.0, 160.0, 4.0));
    const AnyModel rs = any("RS", RydbergStacey::create(10.0, 160.0, 4.5, 1.5));
    const AnyModel holzapfel = any("Holzapfel", Holzapfel::create(10.0, 160.0, 4.5, 2.0, 20.0));
    const ReferencePoint cases[] = {
        {vinet, 6.0, 240.33791663544916, 946.53481862631916},
        {vinet, 8.0, 58.169888525573178, 384.38907599341507},
        {vinet, 9.5, 9.2039950866024275, 199.87887162363411},
        {vinet, 11.0, -12.273856579736887, 100.47932512771869},
        {murnaghan, 6.0, 268.64197530864198, 1234.5679012345679},
        {murnaghan, 8.0, 57.65625, 390.625},
        {murnaghan, 9.5, 9.1095065261930157, 196.43802610477206},
        {murnaghan, 11.0, -12.679461785397172, 109.28215285841131},
        {rs, 6.0, 248.71697467513831, 1011.9852761708499},
        {rs, 8.0, 58.56370978497378, 390.48977806888192},
        {rs, 9.5, 9.2073399034219077, 200.08158175347825},
        {rs, 11.0, -12.289517433295221, 100.93812113892894},
        {holzapfel, 6.0, 218.05204008144907, 797.89660575524365},
        {holzapfel, 8.0, 56.700801578701693, 363.41400710275665},
        {holzapfel, 9.5, 9.1885569861365959, 198.96279970087587},
        {holzapfel, 11.0, -12.186515363268594, 97.805606083100578},
    };
    expect_reference_points(cases);

    const Holzapfel h = built(Holzapfel::create(10.0, 160.0, 4.5, 2.0, 20.0));
    EXPECT_NEAR(h.c0, -0.78958850919992783, 1e-15);
    EXPECT_NEAR(h.c2, 3.0395885091999278, 1e-15);

    // Volumes (mpmath roots of the same forms; Murnaghan from V0 (1 + K0' P/K0)^(-1/K0')).
    EXPECT_NEAR(value(vinet.volume(30.0)), 8.709684951829284, 1e-12 * 8.7);
    EXPECT_NEAR(value(murnaghan.volume(30.0)), 8.694417438899828, 1e-12 * 8.7);
    EXPECT_NEAR(value(murnaghan.volume(10.0)), 9.457416090031758, 1e-12 * 9.5);
    EXPECT_NEAR(value(rs.volume(30.0)), 8.712089798050535, 1e-12 * 8.7);
}

// Second-order Murnaghan volumes from V = V0 exp(-integral of dP/K(P) from P0 to P) with
// K(P) = K0 + K0' (P - P0) + K0''(P - P0)^2 / 2, integrated by mpmath quadrature at 40
// digits (no closed form involved). V0 = 10, K0 = 160, K0' = 4.5, K0'' = -0.03, P0 = 1.
TEST(VinetFamily, SecondOrderMurnaghanMatchesIntegratedBulkModulus) {
    const SecondOrderMurnaghan m = built(SecondOrderMurnaghan::create(10.0, 160.0, 4.5, -0.03, 1.0));
    struct Case {
        double p, v;
    };
    const Case cases[] = {{-2.0, 10.197877823392863}, {10.0, 9.5099754257375718}, {30.0, 8.741644756317202},
                          {80.0, 7.5813277886534124}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "P " << c.p);
        EXPECT_NEAR(value(m.volume(c.p)), c.v, 1e-13 * c.v);
        EXPECT_NEAR(value(m.pressure(c.v)), c.p, 1e-11 * std::max(1.0, std::fabs(c.p)));
        // K(P) is the quadratic the model is defined by.
        const double dp = c.p - 1.0;
        EXPECT_NEAR(value(m.bulk_modulus(c.v)), 160.0 + 4.5 * dp - 0.015 * dp * dp, 1e-11 * 160.0);
    }
}

// Identities between the forms: Murnaghan K = K0 + K0' P (K0 constant and P = K0 ln(V0/V)
// when K0' = 0); Rydberg–Stacey with Kinf' = 2/3 is Vinet; a second-order Murnaghan with
// K0'' = 0 and P0 = 0 is the Murnaghan form.
TEST(VinetFamily, IdentitiesBetweenForms) {
    const Murnaghan m = built(Murnaghan::create(10.0, 160.0, 4.0));
    const Murnaghan flat = built(Murnaghan::create(10.0, 160.0, 0.0));
    const Murnaghan flat_negative_zero = built(Murnaghan::create(10.0, 160.0, -0.0));
    const Vinet vinet = built(Vinet::create(10.0, 160.0, 4.5));
    const RydbergStacey rs = built(RydbergStacey::create(10.0, 160.0, 4.5, 2.0 / 3.0));
    const SecondOrderMurnaghan som = built(SecondOrderMurnaghan::create(10.0, 160.0, 4.0, 0.0, 0.0));
    for (double v : {3.0, 6.5, 9.0, 9.99, 10.01, 12.0, 20.0}) {
        SCOPED_TRACE(::testing::Message() << "V " << v);
        const double p = value(m.pressure(v));
        EXPECT_NEAR(value(m.bulk_modulus(v)), 160.0 + 4.0 * p, 1e-13 * (160.0 + 4.0 * std::fabs(p)));
        EXPECT_EQ(value(flat.pressure(v)), 160.0 * std::log(10.0 / v));
        EXPECT_EQ(value(flat_negative_zero.pressure(v)), 160.0 * std::log(10.0 / v));
        EXPECT_EQ(value(flat.bulk_modulus(v)), 160.0);
        const double pv = value(vinet.pressure(v));
        const double kv = value(vinet.bulk_modulus(v));
        EXPECT_NEAR(value(rs.pressure(v)), pv, 4e-15 * std::fabs(pv));
        EXPECT_NEAR(value(rs.bulk_modulus(v)), kv, 4e-15 * std::fabs(kv));
        EXPECT_NEAR(value(som.pressure(v)), p, 1e-13 * std::max(1.0, std::fabs(p)));
    }
}

// Holzapfel dK/dP: the closed form against a difference quotient of its own K and P,
// against mpmath (dK/dV / dP/dV of the textbook form at 40 digits), and against the
// model's symmetric-difference derivative, whose error is of order eps^2.
TEST(VinetFamily, HolzapfelDerivativeAnalyticalAgainstNumerical) {
    const Holzapfel h = built(Holzapfel::create(10.0, 160.0, 4.5, 2.0, 20.0));
    auto analytical = [&](double v) {
        return value(holzapfel_bulk_modulus_derivative_analytical(h.v0, v, value(h.bulk_modulus(v)), h.k0, h.c0,
                                                                  h.c2));
    };
    struct Case {
        double v, k_prime;
    };
    const Case references[] = {{6.0, 2.4548565019884419},
                               {8.0, 3.1095877360148624},
                               {9.5, 4.0230889131683398},
                               {10.0, 4.5},
                               {11.0, 6.020639863105252}};
    for (const Case& c : references) {
        SCOPED_TRACE(::testing::Message() << "V " << c.v);
        const double exact = analytical(c.v);
        EXPECT_NEAR(exact, c.k_prime, 1e-12 * c.k_prime);
        const double dv = 1e-5 * c.v;
        const double fd = (value(h.bulk_modulus(c.v + dv)) - value(h.bulk_modulus(c.v - dv))) /
                          (value(h.pressure(c.v + dv)) - value(h.pressure(c.v - dv)));
        EXPECT_NEAR(fd, exact, 1e-7 * exact);
        for (double eps : {1e-3, 1e-4}) {
            EXPECT_NEAR(value(h.bulk_modulus_derivative(c.v, eps)), exact, 10.0 * eps * eps * exact) << eps;
        }
    }
    // The caller's KT is used as given: halving it doubles the result.
    const double k = value(h.bulk_modulus(8.0));
    EXPECT_NEAR(value(holzapfel_bulk_modulus_derivative_analytical(10.0, 8.0, 0.5 * k, h.k0, h.c0, h.c2)),
                2.0 * analytical(8.0), 1e-14 * analytical(8.0));
}

TEST(VinetFamily, HolzapfelDerivativeChecks) {
    const Holzapfel h = built(Holzapfel::create(10.0, 160.0, 4.5, 2.0, 20.0));
    const EosError volume = EosError::invalid_state("volume", reason::positive_finite);
    const EosError eps_positive = EosError::invalid_parameter("eps", reason::positive_finite);
    const EosError eps_below_one = EosError::invalid_parameter("eps", reason::smaller_than_one);
    struct NumericalCase {
        double v, eps;
        EosError expected;
    };
    const NumericalCase numerical[] = {
        {0.0, kNaN, volume},           // the volume first
        {-0.0, 0.5, volume},
        {kNaN, 0.5, volume},
        {8.0, 0.0, eps_positive},
        {8.0, -1e-3, eps_positive},
        {8.0, kNaN, eps_positive},
        {8.0, kInf, eps_positive},
        {8.0, 1.0, eps_below_one},
        {8.0, 1.5, eps_below_one},
        {1.7e308, 0.5, volume},        // (1 + eps) V overflows
        {kSubnormal, 0.5, EosError::non_finite_result()},
    };
    for (const NumericalCase& c : numerical) {
        SCOPED_TRACE(::testing::Message() << "V " << c.v << " eps " << c.eps);
        EXPECT_EQ(error_of(h.bulk_modulus_derivative(c.v, c.eps)), c.expected);
    }

    struct AnalyticalCase {
        const char* label;
        double v0, v, kt, k0, c0, c2;
        EosError expected;
    };
    const AnalyticalCase analytical[] = {
        {"V0 before V", -1.0, kNaN, kNaN, kNaN, kNaN, kNaN, EosError::invalid_parameter("V0", reason::positive_finite)},
        {"V before KT", 10.0, 0.0, kNaN, kNaN, kNaN, kNaN, volume},
        {"KT before K0", 10.0, 8.0, kInf, 0.0, kNaN, kNaN, EosError::invalid_parameter("KT", reason::finite)},
        {"K0 before c0", 10.0, 8.0, 300.0, -0.0, kNaN, kNaN, EosError::invalid_parameter("K0", reason::positive_finite)},
        {"c0 before c2", 10.0, 8.0, 300.0, 160.0, -kInf, kNaN, EosError::invalid_parameter("c0", reason::finite)},
        {"c2", 10.0, 8.0, 300.0, 160.0, h.c0, kNaN, EosError::invalid_parameter("c2", reason::finite)},
        {"KT = 0", 10.0, 8.0, 0.0, 160.0, h.c0, h.c2, EosError::non_finite_result()},
    };
    for (const AnalyticalCase& c : analytical) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(error_of(holzapfel_bulk_modulus_derivative_analytical(c.v0, c.v, c.kt, c.k0, c.c0, c.c2)),
                  c.expected);
    }
    // A negative KT is finite and accepted.
    EXPECT_TRUE(holzapfel_bulk_modulus_derivative_analytical(10.0, 8.0, -300.0, 160.0, h.c0, h.c2).has_value());
}

TEST(VinetFamily, SecondOrderMurnaghanDomain) {
    // K0'' > 0: the denominator (2 + E) q - K0' E vanishes at E = 2q/(K0' - q), here at
    // V0/V = 30^(1/q), V ~ 0.40 V0.
    const SecondOrderMurnaghan m = built(SecondOrderMurnaghan::create(1.0, 1.0, 4.0, 1.0, 0.0));
    const double q = std::sqrt(14.0);
    const double v_pole = std::pow(1.0 + 2.0 * q / (4.0 - q), -1.0 / q);
    const EosError denominator = EosError::invalid_state("Murnaghan denominator", reason::positive_finite);
    EXPECT_TRUE(m.pressure(1.001 * v_pole).has_value());
    for (double v : {0.999 * v_pole, 0.2, 1e-3}) {
        SCOPED_TRACE(::testing::Message() << "V " << v);
        EXPECT_EQ(error_of(m.pressure(v)), denominator);
        EXPECT_EQ(error_of(m.bulk_modulus(v)), denominator);
    }
    // Below P0 the branch through V0 ends where 1 + u+ reaches 0: dP = -2 K0/(K0' + q).
    const double p_end = -2.0 / (4.0 + q);
    EXPECT_TRUE(m.volume(0.999 * p_end).has_value());
    EXPECT_EQ(error_of(m.volume(p_end * 1.001)), EosError::outside_invertible_range());
    EXPECT_EQ(error_of(m.volume(-1e300)), EosError::outside_invertible_range());
    for (double p : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(error_of(m.volume(p)), EosError::invalid_state("pressure", reason::finite)) << p;
    }

    // K0'' < 0 with small q: just short of the end of the branch, ln(V0/V) exceeds the
    // range of exp and the volume underflows to zero.
    const SecondOrderMurnaghan soft = built(SecondOrderMurnaghan::create(1.0, 1.0, 0.01, -1e-4, 0.0));
    const double q_soft = std::sqrt(0.01 * 0.01 + 2e-4);
    const double p_edge = 2.0 / (q_soft - 0.01) * (1.0 - 1e-13);
    EXPECT_EQ(error_of(soft.volume(p_edge)), EosError::invalid_state("volume", reason::positive_finite));
}

TEST(VinetFamily, VolumeMustBePositiveAndFiniteAndResultsFinite) {
    const EosError bad_volume = EosError::invalid_state("volume", reason::positive_finite);
    for (const AnyModel& m : models()) {
        SCOPED_TRACE(m.label);
        for (double v : {0.0, -0.0, -1.0, kInf, -kInf, kNaN}) {
            SCOPED_TRACE(::testing::Message() << "V " << v);
            EXPECT_EQ(error_of(m.pressure(v)), bad_volume);
            EXPECT_EQ(error_of(m.bulk_modulus(v)), bad_volume);
        }
    }
    // Overflow at extreme compression is reported, not returned.
    const Murnaghan murnaghan = built(Murnaghan::create(1.0, 160.0, 4.0));
    EXPECT_EQ(error_of(murnaghan.pressure(1e-100)), EosError::non_finite_result());
    EXPECT_EQ(error_of(murnaghan.bulk_modulus(1e-100)), EosError::non_finite_result());
    // x^-5 overflows at a subnormal volume (Vinet's x^-2 does not, and stays finite).
    const Holzapfel holzapfel = built(Holzapfel::create(1.0, 160.0, 4.0, 2.0, 20.0));
    EXPECT_EQ(error_of(holzapfel.pressure(kSubnormal)), EosError::non_finite_result());
    EXPECT_EQ(error_of(holzapfel.bulk_modulus(kSubnormal)), EosError::non_finite_result());
    EXPECT_TRUE(built(Vinet::create(1.0, 160.0, 4.0)).pressure(kSubnormal).has_value());
    // Extreme Holzapfel inputs leave c0, c2 non-finite; evaluations then fail as non-finite.
    const Holzapfel extreme = built(Holzapfel::create(1e-300, 160.0, 4.0, 1e300, 1e300));
    EXPECT_FALSE(std::isfinite(extreme.c0));
    EXPECT_EQ(error_of(extreme.pressure(0.5e-300)), EosError::non_finite_result());
    EXPECT_EQ(error_of(extreme.bulk_modulus(0.5e-300)), EosError::non_finite_result());
}

// Builders check in field order and stop at the first failure, with exact names and
// reasons; the constructors derive what they derive and keep the rest as given.
TEST(VinetFamily, BuildersCheckInFieldOrder) {
    const EosError v0 = EosError::invalid_parameter("V0", reason::positive_finite);
    const EosError k0 = EosError::invalid_parameter("K0", reason::positive_finite);
    const EosError kp = EosError::invalid_parameter("K0_prime", reason::finite);
    struct Case {
        const char* label;
        std::function<Result<int>()> build;
        std::optional<EosError> expected;
    };
    const Case cases[] = {
        {"Vinet V0 first", [&] { return outcome(Vinet::create(0.0, kNaN, kNaN)); }, v0},
        {"Vinet K0", [&] { return outcome(Vinet::create(1.0, -1.0, kNaN)); }, k0},
        {"Vinet K0'", [&] { return outcome(Vinet::create(1.0, 1.0, kInf)); }, kp},
        {"Murnaghan V0 inf", [&] { return outcome(Murnaghan::create(kInf, 1.0, 4.0)); }, v0},
        {"Murnaghan K0'", [&] { return outcome(Murnaghan::create(1.0, 1.0, kNaN)); }, kp},
        {"Murnaghan subnormal", [&] { return outcome(Murnaghan::create(kSubnormal, kSubnormal, -3.0)); }, std::nullopt},
        {"RS K0' before Kinf'", [&] { return outcome(RydbergStacey::create(1.0, 1.0, kNaN, kNaN)); }, kp},
        {"RS Kinf'", [&] { return outcome(RydbergStacey::create(1.0, 1.0, 4.0, -kInf)); },
         EosError::invalid_parameter("K_infinity_prime", reason::finite)},
        {"SOM K0 before q", [&] { return outcome(SecondOrderMurnaghan::create(1.0, 0.0, 0.0, 1.0, 0.0)); }, k0},
        {"SOM K0''", [&] { return outcome(SecondOrderMurnaghan::create(1.0, 1.0, 4.0, kNaN, kNaN)); },
         EosError::invalid_parameter("K0_double_prime", reason::finite)},
        {"SOM P0", [&] { return outcome(SecondOrderMurnaghan::create(1.0, 1.0, 4.0, 0.0, kInf)); },
         EosError::invalid_parameter("P0", reason::finite)},
        {"SOM q^2 exactly 0", [&] { return outcome(SecondOrderMurnaghan::create(1.0, 1.0, 1.0, 0.5, 0.0)); },
         EosError::invalid_parameter("q_squared", reason::positive_finite)},
        {"SOM q^2 < 0", [&] { return outcome(SecondOrderMurnaghan::create(1.0, 100.0, 4.0, 0.1, 0.0)); },
         EosError::invalid_parameter("q_squared", reason::positive_finite)},
        {"SOM q^2 overflows", [&] { return outcome(SecondOrderMurnaghan::create(1.0, 1.0, 1e200, 0.0, 0.0)); },
         EosError::invalid_parameter("q_squared", reason::positive_finite)},
        {"SOM negative P0", [&] { return outcome(SecondOrderMurnaghan::create(1.0, 1.0, 4.0, 0.1, -3.0)); },
         std::nullopt},
        {"Holzapfel K0' before n", [&] { return outcome(Holzapfel::create(1.0, 1.0, kNaN, 0.0, 0.0)); }, kp},
        {"Holzapfel n before Z", [&] { return outcome(Holzapfel::create(1.0, 1.0, 4.0, 0.0, kNaN)); },
         EosError::invalid_parameter("n", reason::positive_finite)},
        {"Holzapfel Z", [&] { return outcome(Holzapfel::create(1.0, 1.0, 4.0, 1.0, -0.0)); },
         EosError::invalid_parameter("Z", reason::positive_finite)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expect_outcome(c.build(), c.expected);
    }

    const Holzapfel h = built(Holzapfel::create(10.0, 160.0, 4.5, 2.0, 20.0));
    EXPECT_EQ(h.v0, 10.0);
    EXPECT_EQ(h.k0, 160.0);
    EXPECT_EQ(h.k0_prime, 4.5);
    EXPECT_EQ(h.n, 2.0);
    EXPECT_EQ(h.z, 20.0);
    EXPECT_NEAR(h.c0 + h.c2, 1.5 * (4.5 - 3.0), 1e-15);
}

// The common shift on Vinet and Murnaghan: K0' + shift, under the builder's rules.
TEST(VinetFamily, PressureDerivativeShift) {
    const Vinet vinet = built(Vinet::create(10.0, 160.0, 4.5));
    const Result<Vinet> shifted = vinet.with_pressure_derivative_shift(0.25);
    ASSERT_TRUE(shifted.has_value());
    EXPECT_EQ(shifted->k0_prime, 4.75);
    EXPECT_EQ(value(shifted->pressure(8.0)), value(built(Vinet::create(10.0, 160.0, 4.75)).pressure(8.0)));
    EXPECT_EQ(vinet.k0_prime, 4.5);

    const Murnaghan m = built(Murnaghan::create(10.0, 160.0, 4.0));
    EXPECT_EQ(built(m.with_pressure_derivative_shift(-4.0)).k0_prime, 0.0);
    EXPECT_EQ(error_of(m.with_pressure_derivative_shift(kInf)), EosError::invalid_parameter("K0_prime", reason::finite));
    EXPECT_EQ(error_of(Murnaghan{10.0, 0.0, 4.0}.with_pressure_derivative_shift(1.0)),
              EosError::invalid_parameter("K0", reason::positive_finite));
}

}  // namespace
