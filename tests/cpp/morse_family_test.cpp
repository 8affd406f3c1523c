/*
 * Exercises three isothermal forms, Morse3, SunMorse3 and SunMorse4, built either through create
 * or directly as aggregates. check_identities puts each built model through checks at the
 * reference state, compares the analytic bulk modulus with a numerical one, and round-trips
 * pressure back to volume through root::solve_volume. Further tests fix the order in which create
 * validates V0, K0 and K0', and show that evaluations repeat the pole test for values that skipped
 * create. The last tests cover rejected and overflowing volumes, and how
 * with_pressure_derivative_shift reuses the same checks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "error.hpp"
#include "isothermal/morse_family.hpp"
#include "root.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::isothermal::Morse3;
using molvarine::isothermal::SunMorse3;
using molvarine::isothermal::SunMorse4;
namespace root = molvarine::root;
namespace reason = molvarine::error::reason;

using namespace molvarine::test_support;

// Identities every parameter set must satisfy: P(V0) = 0, K(V0) = K0, dK/dP at V0 =
// K0' (the defining property of these forms), K = -V dP/dV, and V(P(V)) = V through
// the volume solver, in compression and in expansion.
template <class Model>
void check_identities(const Model& m) {
    SCOPED_TRACE(::testing::Message() << "V0 " << m.v0 << " K0 " << m.k0 << " K0' " << m.k0_prime);
    // Exact equality: at V0 the pressure must come out as zero, with no tolerance.
    EXPECT_EQ(value(m.pressure(m.v0)), 0.0);
    EXPECT_NEAR(value(m.bulk_modulus(m.v0)), m.k0, 1e-13 * m.k0);

    // The floor of 1 keeps small K0' from shrinking the tolerance. K0' = 0.5 still gets 1e-6
    // absolute, while K0' = 4.5 gets 4.5e-6.
    EXPECT_NEAR(numerical_k0_prime(m), m.k0_prime, 1e-6 * std::max(1.0, std::fabs(m.k0_prime)));

    // Four ratios compress the model and two expand it, so both branches of each form and of the
    // solver are reached.
    for (double ratio : {0.55, 0.7, 0.85, 0.97, 1.03, 1.1}) {
        const double v = ratio * m.v0;
        SCOPED_TRACE(::testing::Message() << "V/V0 " << ratio);
        const double k = value(m.bulk_modulus(v));
        EXPECT_NEAR(numerical_bulk_modulus(m, v), k, 1e-7 * std::fabs(k));
        const double p = value(m.pressure(v));
        // The tolerance is relative. At V0 = 10 and ratio 0.55 the solver must land within 5.5e-10
        // of 5.5.
        EXPECT_NEAR(value(root::solve_volume(m, p)), v, 1e-10 * v);
    }
}

struct Params {
    double v0, k0, k0_prime;
};
// The last set puts K0' below 1, which flips the sign of the Morse exponent. Every form is still
// expected to satisfy every identity there.
const Params kParams[] = {
    {10.0, 160.0, 4.5},   // a typical oxide
    {11.2, 0.9, 6.0},     // soft, stiffening quickly
    {2.5, 350.0, 3.2},    // stiff
    {40.0, 25.0, 0.5},    // K0' below 1: the Morse exponent changes sign
};

TEST(MorseFamily, ReferenceStateDerivativesAndRoundTrips) {
    for (const auto& p : kParams) {
        check_identities(built(Morse3::create(p.v0, p.k0, p.k0_prime)));
        check_identities(built(SunMorse3::create(p.v0, p.k0, p.k0_prime)));
        check_identities(built(SunMorse4::create(p.v0, p.k0, p.k0_prime)));
    }
}

// This is stricter than the 1e-13 tolerance in check_identities, and it is asserted only for the
// two Sun–Morse forms.
TEST(MorseFamily, SunMorseBulkModulusIsExactlyK0AtV0) {
    for (const auto& p : kParams) {
        EXPECT_EQ(value(built(SunMorse3::create(p.v0, p.k0, p.k0_prime)).bulk_modulus(p.v0)), p.k0);
        EXPECT_EQ(value(built(SunMorse4::create(p.v0, p.k0, p.k0_prime)).bulk_modulus(p.v0)), p.k0);
    }
}

struct CreateCase {
    double v0, k0, k0_prime;
    EosError morse, sun_morse3, sun_morse4;  // expected error, or no error (kind 5 stands for "ok")
};

TEST(MorseFamily, CreateChecksInOrder) {
    // Reusing a real error kind as the success marker means no row in the table below can expect
    // non_finite_result from create.
    const EosError ok = EosError::non_finite_result();  // marker: must succeed
    const EosError v0 = EosError::invalid_parameter("V0", reason::positive_finite);
    const EosError k0 = EosError::invalid_parameter("K0", reason::positive_finite);
    const EosError kp = EosError::invalid_parameter("K0_prime", reason::finite);
    const EosError morse = EosError::invalid_parameter("K0_prime", reason::morse_k0_prime);
    const EosError sun = EosError::invalid_parameter("K0_prime", reason::sun_morse_k0_prime);
    // eps is 2^-52, so 1 + eps is the next double above 1 and 1 - eps / 2 is the next double below
    // it. The rows show that the refused window around 1 includes 1 + 2^-52 and excludes 1 +
    // 2^-51.
    const double eps = 2.220446049250313e-16;
    // Rows with several bad fields show that only the first failing field is reported, in the
    // order V0, K0, K0'. For example, {NaN, -1, NaN} reports V0.
    const CreateCase cases[] = {
        {kNaN, -1.0, kNaN, v0, v0, v0},
        {0.0, 1.0, 4.0, v0, v0, v0},
        {-0.0, 1.0, 4.0, v0, v0, v0},
        {kInf, 1.0, 4.0, v0, v0, v0},
        {1.0, -2.0, kNaN, k0, k0, k0},
        {1.0, kNaN, 4.0, k0, k0, k0},
        {1.0, kInf, 4.0, k0, k0, k0},
        {1.0, 1.0, kNaN, kp, kp, kp},
        {1.0, 1.0, -kInf, kp, kp, kp},
        // Positive subnormals are positive and finite.
        {5e-324, 5e-324, 4.0, ok, ok, ok},
        // The Morse pole K0' = 1, within 2^-52 inclusive.
        {1.0, 1.0, 1.0, morse, ok, ok},
        {1.0, 1.0, 1.0 + eps, morse, ok, ok},
        {1.0, 1.0, 1.0 + 2.0 * eps, ok, ok, ok},
        {1.0, 1.0, 1.0 - eps / 2.0, morse, ok, ok},
        // The Sun–Morse poles K0' = -1/3 (n = 3) and -1/4 (n = 4).
        {1.0, 1.0, -1.0 / 3.0, ok, sun, ok},
        {1.0, 1.0, -0.25, ok, ok, sun},
        {1.0, 1.0, -0.25 + 1e-16, ok, ok, sun},
        {1.0, 1.0, -0.25 + 1e-15, ok, ok, ok},
        {1.0, 1.0, 0.0, ok, ok, ok},
    };
    // ASSERT_TRUE returns only from this lambda, so a failed success case still lets the other two
    // factories run for the same row.
    auto expect = [&](const auto& r, const EosError& e, const CreateCase& c) {
        SCOPED_TRACE(::testing::Message() << c.v0 << ", " << c.k0 << ", " << c.k0_prime);
        if (e == ok) {
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            // Accepted values must be stored bit for bit, including the subnormal 5e-324.
            EXPECT_EQ(r->v0, c.v0);
            EXPECT_EQ(r->k0, c.k0);
            EXPECT_EQ(r->k0_prime, c.k0_prime);
        } else {
            EXPECT_EQ(error_of(r), e);
        }
    };
    for (const auto& c : cases) {
        expect(Morse3::create(c.v0, c.k0, c.k0_prime), c.morse, c);
        expect(SunMorse3::create(c.v0, c.k0, c.k0_prime), c.sun_morse3, c);
        expect(SunMorse4::create(c.v0, c.k0, c.k0_prime), c.sun_morse4, c);
    }
}

// A value that bypassed the constructor still reports the singular K0', after the
// volume check, from both evaluations.
TEST(MorseFamily, EvaluationsRepeatThePoleTest) {
    const EosError bad_volume = EosError::invalid_state("volume", reason::positive_finite);
    const EosError morse = EosError::invalid_parameter("K0_prime", reason::morse_k0_prime);
    const EosError sun = EosError::invalid_parameter("K0_prime", reason::sun_morse_k0_prime);
    // Aggregate construction skips create, so these models hold exactly the pole values that
    // create refuses.
    const Morse3 m{10.0, 160.0, 1.0};
    const SunMorse3 s3{10.0, 160.0, -1.0 / 3.0};
    const SunMorse4 s4{10.0, 160.0, -0.25};
    // V = 9 is a valid volume, so the pole error is what is reported.
    EXPECT_EQ(error_of(m.pressure(9.0)), morse);
    EXPECT_EQ(error_of(m.bulk_modulus(9.0)), morse);
    EXPECT_EQ(error_of(s3.pressure(9.0)), sun);
    EXPECT_EQ(error_of(s3.bulk_modulus(9.0)), sun);
    EXPECT_EQ(error_of(s4.pressure(9.0)), sun);
    EXPECT_EQ(error_of(s4.bulk_modulus(9.0)), sun);
    // An invalid volume takes precedence over the singular K0', because the volume is checked
    // first.
    EXPECT_EQ(error_of(m.pressure(-1.0)), bad_volume);
    EXPECT_EQ(error_of(s3.bulk_modulus(0.0)), bad_volume);
    EXPECT_EQ(error_of(s4.pressure(kNaN)), bad_volume);
}

TEST(MorseFamily, BadVolumesAndOverflow) {
    const EosError bad_volume = EosError::invalid_state("volume", reason::positive_finite);
    const auto m = built(Morse3::create(10.0, 160.0, 4.0));
    const auto s3 = built(SunMorse3::create(10.0, 160.0, 4.0));
    const auto s4 = built(SunMorse4::create(10.0, 160.0, 4.0));
    // Both signed zeros, a negative value, NaN and infinity are all refused by both evaluations of
    // every form.
    for (double v : {0.0, -0.0, -1.0, kNaN, kInf}) {
        EXPECT_EQ(error_of(m.pressure(v)), bad_volume);
        EXPECT_EQ(error_of(m.bulk_modulus(v)), bad_volume);
        EXPECT_EQ(error_of(s3.pressure(v)), bad_volume);
        EXPECT_EQ(error_of(s3.bulk_modulus(v)), bad_volume);
        EXPECT_EQ(error_of(s4.pressure(v)), bad_volume);
        EXPECT_EQ(error_of(s4.bulk_modulus(v)), bad_volume);
    }
    // Extreme compression of a stiff form overflows the exponential.
    const auto stiff = built(Morse3::create(10.0, 160.0, 800.0));
    // With K0' = 800 at V/V0 = 1e-4, the overflow comes back as an error value, not as an infinite
    // pressure.
    EXPECT_EQ(error_of(stiff.pressure(1e-3)), EosError::non_finite_result());
    EXPECT_EQ(error_of(stiff.bulk_modulus(1e-3)), EosError::non_finite_result());
    const auto stiff4 = built(SunMorse4::create(10.0, 160.0, 800.0));
    EXPECT_EQ(error_of(stiff4.pressure(1e-3)), EosError::non_finite_result());
}

TEST(MorseFamily, PressureDerivativeShift) {
    const auto m = built(Morse3::create(10.0, 160.0, 4.0));
    const auto s3 = built(SunMorse3::create(10.0, 160.0, 4.0));
    const auto s4 = built(SunMorse4::create(10.0, 160.0, 4.0));

    // The shift is added to K0', so 4 + 0.5 gives 4.5. V0 and K0 are carried over unchanged into a
    // new model.
    const auto shifted = built(m.with_pressure_derivative_shift(0.5));
    EXPECT_EQ(shifted.v0, 10.0);
    EXPECT_EQ(shifted.k0, 160.0);
    EXPECT_EQ(shifted.k0_prime, 4.5);
    EXPECT_EQ(m.k0_prime, 4.0);  // the original is untouched
    EXPECT_EQ(built(s3.with_pressure_derivative_shift(-1.5)).k0_prime, 2.5);
    EXPECT_EQ(built(s4.with_pressure_derivative_shift(0.0)).k0_prime, 4.0);

    const EosError morse = EosError::invalid_parameter("K0_prime", reason::morse_k0_prime);
    const EosError sun = EosError::invalid_parameter("K0_prime", reason::sun_morse_k0_prime);
    const EosError finite = EosError::invalid_parameter("K0_prime", reason::finite);
    // 4 - 3 lands exactly on the Morse pole at 1.
    EXPECT_EQ(error_of(m.with_pressure_derivative_shift(-3.0)), morse);
    // 2/3 - 1 lands on -1/3, the SunMorse3 pole.
    EXPECT_EQ(error_of(built(SunMorse3::create(10.0, 160.0, 2.0 / 3.0)).with_pressure_derivative_shift(-1.0)), sun);
    // 4 - 4.25 lands on -0.25, the SunMorse4 pole.
    EXPECT_EQ(error_of(s4.with_pressure_derivative_shift(-4.25)), sun);
    // A non-finite shift is reported with the finite reason under the K0_prime name, the same
    // error create gives for a non-finite K0'.
    for (double shift : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(error_of(m.with_pressure_derivative_shift(shift)), finite);
        EXPECT_EQ(error_of(s3.with_pressure_derivative_shift(shift)), finite);
        EXPECT_EQ(error_of(s4.with_pressure_derivative_shift(shift)), finite);
    }
    // V0 and K0 are checked first.
    EXPECT_EQ(error_of(Morse3{0.0, -1.0, 4.0}.with_pressure_derivative_shift(kNaN)),
              EosError::invalid_parameter("V0", reason::positive_finite));
    // V0 = 1 is valid here, so the zero K0 is reported ahead of the NaN shift.
    EXPECT_EQ(error_of(SunMorse3{1.0, 0.0, 4.0}.with_pressure_derivative_shift(kNaN)),
              EosError::invalid_parameter("K0", reason::positive_finite));
}

}  // namespace
