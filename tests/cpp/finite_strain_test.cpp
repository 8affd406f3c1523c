#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "isothermal/finite_strain.hpp"
#include "root.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::isothermal::BM2;
using molvarine::isothermal::BM3;
using molvarine::isothermal::BM4;
using molvarine::isothermal::NaturalStrain2;
using molvarine::isothermal::NaturalStrain3;
using molvarine::isothermal::NaturalStrain4;
namespace root = molvarine::root;
namespace reason = molvarine::error::reason;

using namespace molvarine::test_support;

// Soft and stiff solids, negative and large K0', and K0'' of both signs.
std::vector<AnyModel> models() {
    return {
        any("BM2 oxide", BM2::create(10.0, 160.0)),
        any("BM2 soft", BM2::create(40.0, 2.5)),
        any("BM3 oxide", BM3::create(10.0, 160.0, 4.5)),
        any("BM3 K0'=7", BM3::create(24.0, 12.0, 7.0)),
        any("BM3 K0'=3.5", BM3::create(3.0, 300.0, 3.5)),
        any("BM4 K0''<0", BM4::create(10.0, 160.0, 4.5, -0.03)),
        any("BM4 K0''>0", BM4::create(11.2, 35.0, 6.0, 0.4)),
        any("NS2 oxide", NaturalStrain2::create(10.0, 160.0)),
        any("NS3 oxide", NaturalStrain3::create(10.0, 160.0, 4.5)),
        any("NS3 K0'<2", NaturalStrain3::create(24.0, 12.0, 1.2)),
        any("NS4 K0''<0", NaturalStrain4::create(10.0, 160.0, 4.5, -0.03)),
        any("NS4 K0''>0", NaturalStrain4::create(11.2, 35.0, 6.0, 0.4)),
    };
}

TEST(FiniteStrain, ReferenceStateIsExact) {
    for (const AnyModel& m : models()) {
        SCOPED_TRACE(m.label);
        const Result<double> p = m.pressure(m.v0);
        EXPECT_EQ(value(p), 0.0);
        EXPECT_EQ(value(m.bulk_modulus(m.v0)), m.k0);
        // The solver accepts its start point: exactly V0, no bisection.
        EXPECT_EQ(value(root::solve_volume(m, 0.0)), m.v0);
    }
}

// K = -V dP/dV against a central difference of the pressure, then V(P(V)) = V through
// the volume solver, in compression and in expansion short of the spinodal.
TEST(FiniteStrain, BulkModulusIsMinusVdPdVAndVolumesRoundTrip) {
    expect_bulk_modulus_and_round_trips(models(), {0.35, 0.5, 0.7, 0.9, 0.99, 1.01, 1.1, 1.3}, 1.1);
}

// dK/dP at V0 is K0' by definition of the third- and fourth-order forms (and 4 for
// BM2, 2 for NaturalStrain2, the orders' implied values).
TEST(FiniteStrain, PressureDerivativeOfBulkModulusAtV0IsK0Prime) {
    struct Case {
        AnyModel m;
        double k0_prime;
    };
    const Case cases[] = {
        {any("BM2", BM2::create(10.0, 160.0)), 4.0},
        {any("BM3", BM3::create(10.0, 160.0, 5.5)), 5.5},
        {any("BM4", BM4::create(10.0, 160.0, 3.5, -0.05)), 3.5},
        {any("NS2", NaturalStrain2::create(10.0, 160.0)), 2.0},
        {any("NS3", NaturalStrain3::create(10.0, 160.0, 5.5)), 5.5},
        {any("NS4", NaturalStrain4::create(10.0, 160.0, 3.5, -0.05)), 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m.label);
        EXPECT_NEAR(numerical_k0_prime(c.m), c.k0_prime, 1e-6);
    }
}

// Reference values from textbook forms written out independently of this library:
// Birch–Murnaghan P = 3/2 K0 (e^7 - e^5)(1 + 3/4 (K0' - 4)(e^2 - 1)), e = (V0/V)^(1/3);
// BM4 P = 3 K0 f (1 + 2f)^(5/2)(1 + 3/2 (K0' - 4) f + 3/2 (K0 K0'' + (K0' - 4)(K0' - 3) + 35/9) f^2);
// natural strain P = 3 K0 (V0/V) f (1 + 3/2 (K0' - 2) f + 3/2 (1 + K0 K0'' + (K0' - 2) + (K0' - 2)^2) f^2),
// f = ln(V0/V)/3 (third order: without the f^2 term of the bracket). Evaluated with
// mpmath at 40 digits; K = -V dP/dV by mpmath's numerical differentiation.
// V0 = 10, K0 = 160, K0' = 4.5, K0'' = -0.03.
// The reference values of this file: python3 tests/reference/finite_strain.py.
TEST(FiniteStrain, MatchesIndependentHighPrecisionValues) {
    const AnyModel bm3 = any("BM3", BM3::create(10.0, 160.0, 4.5));
    const AnyModel bm4 = any("BM4", BM4::create(10.0, 160.0, 4.5, -0.03));
    const AnyModel ns3 = any("NS3", NaturalStrain3::create(10.0, 160.0, 4.5));
    const AnyModel ns4 = any("NS4", NaturalStrain4::create(10.0, 160.0, 4.5, -0.03));
    const ReferencePoint cases[] = {
        {bm3, 6.0, 262.84157304038575, 1125.361633011386},
        {bm3, 8.0, 59.195899519645539, 400.36091659623893},
        {bm3, 9.5, 9.2126230725711288, 200.4021060827191},
        {bm3, 11.0, -12.314113331558181, 101.65836318318898},
        {bm4, 6.0, 260.57275989657124, 1105.8585494277434},
        {bm4, 8.0, 59.109108436795044, 398.96048071324104},
        {bm4, 9.5, 9.2119581926732424, 200.36144233198177},
        {bm4, 11.0, -12.311226969778032, 101.57517795179381},
        {ns3, 6.0, 223.20110563623534, 830.41818814689579},
        {ns3, 8.0, 57.076971386121292, 368.64874704322617},
        {ns3, 9.5, 9.1927658019301789, 199.21099501774093},
        {ns3, 11.0, -12.211656994386755, 98.584641258586023},
        {ns4, 6.0, 252.52628673440111, 1031.9656290563644},
        {ns4, 8.0, 58.910285854646501, 395.12961853584447},
        {ns4, 9.5, 9.2115171331601811, 200.3264587820811},
        {ns4, 11.0, -12.315553062585827, 101.75099612514674},
    };
    expect_reference_points(cases);

    // Volumes at 30 GPa (mpmath root of the same textbook forms) and BM3 pressures at
    // V = 9 for V0 = 10, K0 = 100.
    EXPECT_NEAR(value(root::solve_volume(built(BM3::create(10.0, 160.0, 4.5)), 30.0)), 8.7158568185642319, 1e-12 * 8.7);
    EXPECT_NEAR(value(root::solve_volume(built(BM4::create(10.0, 160.0, 4.5, -0.03)), 30.0)), 8.715365904467731,
                1e-12 * 8.7);
    EXPECT_NEAR(value(root::solve_volume(built(NaturalStrain3::create(10.0, 160.0, 4.5)), 30.0)), 8.7021852060581558,
                1e-12 * 8.7);
    EXPECT_NEAR(value(built(BM3::create(10.0, 100.0, 4.0)).pressure(9.0)), 13.010145193640098, 1e-13 * 13.0);
    EXPECT_NEAR(value(built(BM3::create(10.0, 100.0, 5.0)).pressure(9.0)), 13.720167195607917, 1e-13 * 13.7);
}

// The third-order forms with the second order's implied K0' are the second-order forms
// to the last bit, in compression and expansion.
TEST(FiniteStrain, ThirdOrderWithImpliedK0PrimeEqualsSecondOrderBitwise) {
    const BM2 bm2 = built(BM2::create(7.3, 215.0));
    const BM3 bm3 = built(BM3::create(7.3, 215.0, 4.0));
    const NaturalStrain2 ns2 = built(NaturalStrain2::create(7.3, 215.0));
    const NaturalStrain3 ns3 = built(NaturalStrain3::create(7.3, 215.0, 2.0));
    for (double ratio : {0.3, 0.61, 0.8, 0.999, 1.0, 1.0007, 1.25, 2.0}) {
        const double v = ratio * 7.3;
        SCOPED_TRACE(::testing::Message() << "V " << v);
        EXPECT_EQ(value(bm3.pressure(v)), value(bm2.pressure(v)));
        EXPECT_EQ(value(ns3.pressure(v)), value(ns2.pressure(v)));
        EXPECT_EQ(value(ns3.bulk_modulus(v)), value(ns2.bulk_modulus(v)));
        // Different groupings of the same polynomial: equal to a few ulps.
        const double k2 = value(bm2.bulk_modulus(v));
        EXPECT_NEAR(value(bm3.bulk_modulus(v)), k2, 1e-15 * std::fabs(k2));
    }
}

// Expansion is evaluated as it comes: past the spinodal of BM2 (f < -1/7, V > 1.66 V0)
// the bulk modulus is negative and still the derivative of the pressure.
TEST(FiniteStrain, ExpansionBeyondTheSpinodalIsReturnedAsComputed) {
    const BM2 m = built(BM2::create(10.0, 160.0));
    const double spinodal = 10.0 * std::pow(1.4, 1.5);  // y^2 = 5/7
    EXPECT_GT(value(m.bulk_modulus(0.99 * spinodal)), 0.0);
    for (double v : {1.01 * spinodal, 20.0, 50.0}) {
        const double k = value(m.bulk_modulus(v));
        EXPECT_LT(k, 0.0) << v;
        EXPECT_NEAR(k, numerical_bulk_modulus(m, v), 1e-6) << v;
    }
}

TEST(FiniteStrain, VolumeMustBePositiveAndFiniteAndResultsFinite) {
    const EosError bad_volume = EosError::invalid_state("volume", reason::positive_finite);
    for (const AnyModel& m : models()) {
        SCOPED_TRACE(m.label);
        for (double v : {0.0, -0.0, -1.0, kInf, -kInf, kNaN}) {
            SCOPED_TRACE(::testing::Message() << "V " << v);
            EXPECT_EQ(error_of(m.pressure(v)), bad_volume);
            EXPECT_EQ(error_of(m.bulk_modulus(v)), bad_volume);
        }
        // A subnormal volume passes the check; V0/V overflows.
        EXPECT_EQ(error_of(m.pressure(kSubnormal)), EosError::non_finite_result());
        EXPECT_EQ(error_of(m.bulk_modulus(kSubnormal)), EosError::non_finite_result());
    }
}

// Every builder's checks in field order, first failure wins, exact names and reasons.
TEST(FiniteStrain, ValidatorsCheckInFieldOrder) {
    const EosError v0 = EosError::invalid_parameter("V0", reason::positive_finite);
    const EosError k0 = EosError::invalid_parameter("K0", reason::positive_finite);
    const EosError kp = EosError::invalid_parameter("K0_prime", reason::finite);
    const EosError kpp = EosError::invalid_parameter("K0_double_prime", reason::finite);
    struct Case {
        const char* label;
        std::function<Result<int>()> build;  // 0 on success
        std::optional<EosError> expected;
    };
    const Case cases[] = {
        {"BM2 V0 NaN before K0", [&] { return outcome(BM2::create(kNaN, -1.0)); }, v0},
        {"BM2 V0 -0", [&] { return outcome(BM2::create(-0.0, 1.0)); }, v0},
        {"BM2 K0 0", [&] { return outcome(BM2::create(1.0, 0.0)); }, k0},
        {"BM2 subnormal V0 and K0", [&] { return outcome(BM2::create(kSubnormal, kSubnormal)); }, std::nullopt},
        {"NS2 V0 inf", [&] { return outcome(NaturalStrain2::create(kInf, 1.0)); }, v0},
        {"NS2 K0 -inf", [&] { return outcome(NaturalStrain2::create(1.0, -kInf)); }, k0},
        {"BM3 K0 before K0'", [&] { return outcome(BM3::create(1.0, kNaN, kNaN)); }, k0},
        {"BM3 K0' inf", [&] { return outcome(BM3::create(1.0, 1.0, kInf)); }, kp},
        {"BM3 negative K0'", [&] { return outcome(BM3::create(1.0, 1.0, -7.0)); }, std::nullopt},
        {"NS3 K0' NaN", [&] { return outcome(NaturalStrain3::create(1.0, 1.0, kNaN)); }, kp},
        {"BM4 V0 before all", [&] { return outcome(BM4::create(-1.0, -1.0, kNaN, kNaN)); }, v0},
        {"BM4 K0' before K0''", [&] { return outcome(BM4::create(1.0, 1.0, -kInf, kNaN)); }, kp},
        {"BM4 K0'' NaN", [&] { return outcome(BM4::create(1.0, 1.0, 4.0, kNaN)); }, kpp},
        {"NS4 K0'' inf", [&] { return outcome(NaturalStrain4::create(1.0, 1.0, 4.0, kInf)); }, kpp},
        {"NS4 K0 NaN", [&] { return outcome(NaturalStrain4::create(1.0, kNaN, 4.0, 0.0)); }, k0},
        {"NS4 valid", [&] { return outcome(NaturalStrain4::create(1.0, 1.0, -3.0, 1e300)); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expect_outcome(c.build(), c.expected);
    }
    const BM4 m = built(BM4::create(2.0, 3.0, 4.0, 5.0));
    EXPECT_EQ(m.v0, 2.0);
    EXPECT_EQ(m.k0, 3.0);
    EXPECT_EQ(m.k0_prime, 4.0);
    EXPECT_EQ(m.k0_double_prime, 5.0);
}

// K0' + shift under the validator's rules; the model shifted from is left as it was.
TEST(FiniteStrain, PressureDerivativeShift) {
    const BM3 bm3 = built(BM3::create(10.0, 160.0, 4.5));
    const Result<BM3> shifted = bm3.with_pressure_derivative_shift(-0.5);
    ASSERT_TRUE(shifted.has_value());
    EXPECT_EQ(shifted->v0, 10.0);
    EXPECT_EQ(shifted->k0, 160.0);
    EXPECT_EQ(shifted->k0_prime, 4.0);
    EXPECT_EQ(bm3.k0_prime, 4.5);
    // The shifted model is the BM3 of the new K0', which here is BM2.
    EXPECT_EQ(value(shifted->pressure(8.0)), value(built(BM2::create(10.0, 160.0)).pressure(8.0)));

    const NaturalStrain3 ns3 = built(NaturalStrain3::create(10.0, 160.0, 4.5));
    EXPECT_EQ(built(ns3.with_pressure_derivative_shift(1e-3)).k0_prime, 1e-3 + 4.5);

    const EosError kp = EosError::invalid_parameter("K0_prime", reason::finite);
    EXPECT_EQ(error_of(bm3.with_pressure_derivative_shift(kNaN)), kp);
    EXPECT_EQ(error_of(ns3.with_pressure_derivative_shift(-kInf)), kp);
    EXPECT_EQ(error_of(BM3{10.0, 160.0, 1e308}.with_pressure_derivative_shift(1e308)), kp);
    // V0 and K0 are checked first, whatever the shift.
    EXPECT_EQ(error_of(BM3{0.0, -1.0, 4.0}.with_pressure_derivative_shift(kNaN)),
              EosError::invalid_parameter("V0", reason::positive_finite));
    EXPECT_EQ(error_of(NaturalStrain3{1.0, kNaN, 4.0}.with_pressure_derivative_shift(kNaN)),
              EosError::invalid_parameter("K0", reason::positive_finite));
}

}  // namespace
