/*
 * Tests for the linear Us-up shock Hugoniot: construction checks in parameter order, the reference
 * state at V0, the Rankine–Hugoniot jump conditions and reference values, volume and
 * particle-velocity domain errors (including the pole at s eta = 1 and overflowing intermediates),
 * the shortest round-trip text of doubles, and dispatch of quantities by name. Models are built
 * through make and results are read through value and error_of. The kVolumeOps table of member
 * pointers lets each domain test send the same inputs through every operation that takes a volume.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error.hpp"
#include "hugoniot.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::hugoniot::debug_double;
using molvarine::hugoniot::LinearUsUpHugoniot;
namespace reason = molvarine::error::reason;

using namespace molvarine::test_support;

// Builds a model from parameters the test knows to be valid; built unwraps the Result of create.
LinearUsUpHugoniot make(double v0, double rho0, double c0, double s, double p0) {
    return built(LinearUsUpHugoniot::create(v0, rho0, c0, s, p0));
}

// The six operations at a volume, by name, for tables over all of them.
using VolumeOp = Result<double> (LinearUsUpHugoniot::*)(double) const;
// Every entry has the signature Result<double>(double) const, so the domain tests call each one as
// (m.*op.op)(v) and label failures with its name through SCOPED_TRACE.
const struct {
    const char* name;
    VolumeOp op;
} kVolumeOps[] = {
    {"shock_velocity", &LinearUsUpHugoniot::shock_velocity},
    {"tangent_modulus", &LinearUsUpHugoniot::tangent_modulus},
    {"particle_velocity", &LinearUsUpHugoniot::particle_velocity},
    {"specific_internal_energy_change", &LinearUsUpHugoniot::specific_internal_energy_change},
    {"density", &LinearUsUpHugoniot::density},
    {"pressure", &LinearUsUpHugoniot::pressure},
};

TEST(LinearUsUpHugoniot, CreateChecksInOrder) {
    struct Case {
        double v0, rho0, c0, s, p0;
        EosError expected;
    };
    // Each row breaks its named parameter while later parameters may also be invalid, so the
    // expected error shows the checks run V0, rho0, c0, s, P0 and report only the first failure;
    // the first row breaks all five and still reports V0, and -0.0 fails as not positive.
    const Case cases[] = {
        {kNaN, -1.0, 0.0, 0.0, kInf, EosError::invalid_parameter("V0", reason::positive_finite)},
        {-0.0, 1.0, 1.0, 1.0, 0.0, EosError::invalid_parameter("V0", reason::positive_finite)},
        {1.0, -1.0, 0.0, 0.0, kInf, EosError::invalid_parameter("rho0", reason::positive_finite)},
        {1.0, 1.0, 0.0, 0.0, kInf, EosError::invalid_parameter("c0", reason::positive_finite)},
        {1.0, 1.0, kInf, 1.0, 0.0, EosError::invalid_parameter("c0", reason::positive_finite)},
        {1.0, 1.0, 1.0, 0.0, kInf, EosError::invalid_parameter("s", reason::positive_finite)},
        {1.0, 1.0, 1.0, kNaN, 0.0, EosError::invalid_parameter("s", reason::positive_finite)},
        {1.0, 1.0, 1.0, 1.0, kInf, EosError::invalid_parameter("P0", reason::finite)},
        {1.0, 1.0, 1.0, 1.0, kNaN, EosError::invalid_parameter("P0", reason::finite)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v0 << ", " << c.rho0 << ", " << c.c0 << ", " << c.s << ", " << c.p0);
        EXPECT_EQ(error_of(LinearUsUpHugoniot::create(c.v0, c.rho0, c.c0, c.s, c.p0)), c.expected);
    }
    // A valid model keeps its five parameters unchanged, and P0 only has to be finite.
    const auto m = make(11.0, 8.93, 3.94, 1.49, -2.5);  // a negative P0 is allowed
    EXPECT_EQ(m.v0, 11.0);
    EXPECT_EQ(m.rho0, 8.93);
    EXPECT_EQ(m.c0, 3.94);
    EXPECT_EQ(m.s, 1.49);
    EXPECT_EQ(m.p0, -2.5);
}

// At V = V0 the compression is zero, so Us = c0, up = 0, P = P0 and K = rho0 c0^2 hold exactly,
// while density and energy are compared within a tolerance.
TEST(LinearUsUpHugoniot, ReferenceState) {
    for (const auto& m : {make(10.0, 8.93, 3.94, 1.49, 0.0), make(7.3, 2.7, 5.3, 0.6, 1.25)}) {
        EXPECT_EQ(value(m.shock_velocity(m.v0)), m.c0);
        EXPECT_EQ(value(m.particle_velocity(m.v0)), 0.0);
        EXPECT_EQ(value(m.pressure(m.v0)), m.p0);
        EXPECT_EQ(value(m.tangent_modulus(m.v0)), m.rho0 * m.c0 * m.c0);
        EXPECT_NEAR(value(m.density(m.v0)), m.rho0, 1e-15 * m.rho0);
        EXPECT_NEAR(value(m.specific_internal_energy_change(m.v0)), 0.0, 1e-15);
        // Both signed zeros of up are accepted and map back to V0 and P0, so the sign check treats
        // -0.0 as zero.
        for (double up : {0.0, -0.0}) {
            EXPECT_EQ(value(m.volume_from_particle_velocity(up)), m.v0);
            EXPECT_EQ(value(m.pressure_from_particle_velocity(up)), m.p0);
        }
    }
}

// The Rankine–Hugoniot jump conditions from (V0, rho0, P0): mass up = eta Us,
// momentum P - P0 = rho0 Us up, energy e = up^2/2 + P0 eta / rho0; and the tangent
// modulus -V dP/dV by central difference. Both slopes above and below 1.
TEST(LinearUsUpHugoniot, JumpConditions) {
    for (const auto& m : {make(10.0, 8.93, 3.94, 1.49, 0.0), make(7.3, 2.7, 5.3, 0.6, 1.25),
                          make(1.0, 1.0, 2.0, 3.0, -0.5)}) {
        // Samples must keep s eta below 1 (the pole) and eta below 1 (positive volume); for
        // example s = 1.49 gives eta_max = 0.671, s = 0.6 gives 1 and s = 3 gives 1/3, and each
        // fraction stays strictly inside that range.
        const double eta_max = std::min(1.0 / m.s, 1.0);
        for (double fraction : {0.01, 0.2, 0.5, 0.8, 0.95}) {
            const double eta = fraction * eta_max;
            const double v = (1.0 - eta) * m.v0;
            SCOPED_TRACE(::testing::Message() << "s " << m.s << " eta " << eta);
            const double us = value(m.shock_velocity(v));
            const double up = value(m.particle_velocity(v));
            const double p = value(m.pressure(v));
            EXPECT_NEAR(us, m.c0 + m.s * up, 1e-13 * us);
            EXPECT_NEAR(up, eta * us, 1e-13 * up);
            EXPECT_NEAR(p - m.p0, m.rho0 * us * up, 1e-13 * std::fabs(p - m.p0));
            const double e = value(m.specific_internal_energy_change(v));
            const double e_ref = 0.5 * up * up + m.p0 * eta / m.rho0;
            EXPECT_NEAR(e, e_ref, 1e-12 * std::fabs(e_ref));
            EXPECT_NEAR(value(m.density(v)), m.rho0 / (1.0 - eta), 1e-13 * m.rho0 / (1.0 - eta));
            // A relative step of 1e-6 V in a central difference of -V dP/dV reproduces the tangent
            // modulus to about 1e-7.
            const double dv = 1e-6 * v;
            const double k_fd = -v * (value(m.pressure(v + dv)) - value(m.pressure(v - dv))) / (2.0 * dv);
            const double k = value(m.tangent_modulus(v));
            EXPECT_NEAR(k_fd, k, 1e-7 * k);
            // The particle-velocity operations invert particle_velocity.
            EXPECT_NEAR(value(m.volume_from_particle_velocity(up)), v, 4e-16 * m.v0);
            EXPECT_NEAR(value(m.pressure_from_particle_velocity(up)), p, 1e-13 * std::fabs(p));
        }
    }
}

// Copper-like (V0 = 10, rho0 = 8.93, c0 = 3.94, s = 1.49): at up = 1, Us = 5.43 and
// P = 8.93 * 5.43 = 48.4899, V = 10 (1 - 1/5.43); with V0 = 11 at V = 10,
// P = rho0 c0^2 eta / (1 - s eta)^2 with eta = 1/11 (40-digit values).
// The reference values of this file: python3 tests/reference/hugoniot.py.
TEST(LinearUsUpHugoniot, ReferenceValues) {
    const auto m = make(10.0, 8.93, 3.94, 1.49, 0.0);
    EXPECT_NEAR(value(m.pressure_from_particle_velocity(1.0)), 48.4899, 1e-13 * 48.4899);
    EXPECT_NEAR(value(m.volume_from_particle_velocity(1.0)), 8.158379373848987, 1e-15 * 8.16);
    // Feeding the inverted volume back into pressure(V) must give the same 48.4899, which ties the
    // volume form to the particle-velocity form.
    EXPECT_NEAR(value(m.pressure(8.158379373848987)), 48.4899, 1e-12 * 48.4899);
    const auto m11 = make(11.0, 8.93, 3.94, 1.49, 0.0);
    EXPECT_NEAR(value(m11.pressure(10.0)), 16.860698163757006, 1e-14 * 16.86);
}

TEST(LinearUsUpHugoniot, VolumeChecks) {
    const auto m = make(10.0, 8.93, 3.94, 1.49, 0.0);
    const EosError bad = EosError::invalid_state("volume", reason::positive_finite);
    const EosError expanded = EosError::invalid_state("volume", reason::hugoniot_volume);
    for (const auto& op : kVolumeOps) {
        SCOPED_TRACE(op.name);
        for (double v : {0.0, -0.0, -1.0, kNaN, kInf}) EXPECT_EQ(error_of((m.*op.op)(v)), bad) << v;
        // The next double above V0 already fails with the Hugoniot-volume reason, while V0 itself
        // is accepted; infinity fails with the positive-finite reason instead, so the finiteness
        // check comes before the expansion check.
        for (double v : {std::nextafter(10.0, 11.0), 10.5, 1e300}) {
            EXPECT_EQ(error_of((m.*op.op)(v)), expanded) << v;
        }
        EXPECT_TRUE((m.*op.op)(10.0).has_value());
    }
}

// s eta = 1 is the pole of the shock velocity: V <= V0 (1 - 1/s) has no state.
TEST(LinearUsUpHugoniot, SingularCompression) {
    // With V0 = 1 and s = 2 the pole lies at eta = 0.5, that is V = 0.5; every operation refuses V
    // at or below it, and the next double above 0.5 yields a value.
    const auto m = make(1.0, 3.0, 2.0, 2.0, 0.5);
    for (const auto& op : kVolumeOps) {
        SCOPED_TRACE(op.name);
        for (double v : {0.5, 0.3, 1e-300}) {
            EXPECT_EQ(error_of((m.*op.op)(v)), EosError::outside_invertible_range()) << v;
        }
        EXPECT_TRUE((m.*op.op)(std::nextafter(0.5, 1.0)).has_value());
    }
}

TEST(LinearUsUpHugoniot, NonFiniteResults) {
    // rho0 c0^2 overflows: the pressure and the moduli built on it.
    const auto hot = make(1.0, 1e300, 1e10, 1.5, 0.0);
    EXPECT_EQ(error_of(hot.pressure(0.9)), EosError::non_finite_result());
    EXPECT_EQ(error_of(hot.pressure(1.0)), EosError::non_finite_result());  // 0 * inf
    EXPECT_EQ(error_of(hot.tangent_modulus(0.9)), EosError::non_finite_result());
    EXPECT_EQ(error_of(hot.specific_internal_energy_change(0.9)), EosError::non_finite_result());
    // V0 rho0 / V overflows (s < 1 never reaches the pole).
    const auto dense = make(1e300, 1e10, 1.0, 0.5, 0.0);
    EXPECT_EQ(error_of(dense.density(1.0)), EosError::non_finite_result());
    EXPECT_EQ(error_of(dense.specific_internal_energy_change(1.0)), EosError::non_finite_result());
    // Us = s up + c0 overflows.
    const auto steep = make(1.0, 1.0, 1.0, 10.0, 0.0);
    EXPECT_EQ(error_of(steep.volume_from_particle_velocity(1e308)), EosError::non_finite_result());
    EXPECT_EQ(error_of(steep.pressure_from_particle_velocity(1e308)), EosError::non_finite_result());
    // up (Us rho0) overflows.
    EXPECT_EQ(error_of(make(1.0, 1e10, 1.0, 1.0, 0.0).pressure_from_particle_velocity(1e200)),
              EosError::non_finite_result());
}

TEST(LinearUsUpHugoniot, ParticleVelocityChecks) {
    const auto m = make(10.0, 8.93, 3.94, 1.49, 0.0);
    // A non-finite up is an invalid parameter, but a finite negative up is an invalid state.
    const EosError not_finite = EosError::invalid_parameter("particle_velocity", reason::finite);
    const EosError negative = EosError::invalid_state("particle_velocity", reason::non_negative);
    for (double up : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(error_of(m.volume_from_particle_velocity(up)), not_finite) << up;
        EXPECT_EQ(error_of(m.pressure_from_particle_velocity(up)), not_finite) << up;
    }
    // -5e-324 is the negative subnormal closest to zero, so the check allows no tolerance below
    // zero.
    for (double up : {-1.0, -5e-324}) {
        EXPECT_EQ(error_of(m.volume_from_particle_velocity(up)), negative) << up;
        EXPECT_EQ(error_of(m.pressure_from_particle_velocity(up)), negative) << up;
    }
    // s < 1: the volume reaches zero at up = c0 / (1 - s) = 2, and the pressure stays defined.
    const auto soft = make(1.0, 1.0, 1.0, 0.5, 0.0);
    EXPECT_GT(value(soft.volume_from_particle_velocity(1.999)), 0.0);
    for (double up : {2.0, 3.0, 1e100}) {
        EXPECT_EQ(error_of(soft.volume_from_particle_velocity(up)), EosError::outside_invertible_range()) << up;
    }
    EXPECT_EQ(value(soft.pressure_from_particle_velocity(2.0)), 4.0);
}

// Fields print in the order v0, rho0, c0, s, p0 through debug_double, which keeps a trailing .0 on
// integral values, the sign of -0.0 and the shortest digits that round-trip, such as the 17 digits
// of 0.1 + 0.2.
TEST(LinearUsUpHugoniot, DebugText) {
    EXPECT_EQ(make(1.0, 2.0, 3.0, 1.5, 0.0).debug_string(),
              "LinearUsUpHugoniot { v0: 1.0, rho0: 2.0, c0: 3.0, s: 1.5, p0: 0.0 }");
    EXPECT_EQ(make(11.0, 8.93, 3.94, 1.49, -0.0).debug_string(),
              "LinearUsUpHugoniot { v0: 11.0, rho0: 8.93, c0: 3.94, s: 1.49, p0: -0.0 }");
    EXPECT_EQ(make(1e16, 2.5e-5, 1e-4, 0.1 + 0.2, -3e-7).debug_string(),
              "LinearUsUpHugoniot { v0: 1e16, rho0: 2.5e-5, c0: 0.0001, s: 0.30000000000000004, p0: -3e-7 }");
}

// The table pins the notation switch: zero and magnitudes in [1e-4, 1e16) print positionally with
// a decimal point, and the rest print with an exponent that has no plus sign or leading zero.
// 9999999999999998.0, the largest double below 1e16, stays positional, and the non-finite values
// are spelled NaN, inf and -inf.
TEST(DebugDouble, Table) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {11.0, "11.0"},
        {8.93, "8.93"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {9.999999999999999e-5, "9.999999999999999e-5"},
        {2.5e-5, "2.5e-5"},
        {-3e-7, "-3e-7"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {-1e100, "-1e100"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"},
        {kNaN, "NaN"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_double(c.x), c.text);
}

// Over a spread of bit patterns: the text reads back to the same double, has the
// right notation for its magnitude, and no digit more than 17 significant ones.
TEST(DebugDouble, RoundTripsAndNotation) {
    // A fixed nonzero seed keeps the xorshift sequence deterministic, so any failure reproduces.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        // The 13/7/17 shift triple of xorshift64 gives a new 64-bit pattern each iteration; memcpy
        // reinterprets it as a double, reaching negatives, subnormals and every exponent, and
        // non-finite patterns are skipped because the table covers them.
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        double x;
        std::memcpy(&x, &state, sizeof x);
        if (!std::isfinite(x)) continue;
        const std::string text = debug_double(x);
        // ASSERT stops at the first text that does not read back, so the log shows a single
        // failing value.
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
        const double a = std::fabs(x);
        const bool positional = a == 0.0 || (a >= 1e-4 && a < 1e16);
        EXPECT_EQ(text.find('e') == std::string::npos, positional) << text;
        if (positional) {
            EXPECT_NE(text.find('.'), std::string::npos) << text;
        } else {
            // Exponent text has neither a plus sign nor a zero-padded exponent, which the "e0" and
            // "e-0" substrings would reveal.
            EXPECT_EQ(text.find('+'), std::string::npos) << text;
            EXPECT_EQ(text.find("e0"), std::string::npos) << text;
            EXPECT_EQ(text.find("e-0"), std::string::npos) << text;
        }
    }
}

// ---------------------------------------------------------------- the quantities by name

using molvarine::hugoniot::evaluate;
using molvarine::hugoniot::hugoniot_quantity;
using Q = molvarine::hugoniot::HugoniotQuantity;

// The expected value for each name comes from calling the operation directly, except the two that
// have no volume method: shock_velocity_from_particle_velocity must give c0 + s * 1 = 5.43, and
// volume takes pressure(9) and must return 9.
TEST(HugoniotQuantities, NamesAreMatchedWholeAndDispatchToTheirOperation) {
    const LinearUsUpHugoniot h = make(11.0, 8.93, 3.94, 1.49, 0.0);
    const double v = 9.0, up = 1.0;
    const struct {
        const char* name;
        double argument;
        Result<double> expected;
    } cases[] = {
        {"pressure", v, h.pressure(v)},
        {"particle_velocity", v, h.particle_velocity(v)},
        {"density", v, h.density(v)},
        {"specific_internal_energy_change", v, h.specific_internal_energy_change(v)},
        {"shock_velocity", v, h.shock_velocity(v)},
        {"tangent_modulus", v, h.tangent_modulus(v)},
        {"volume_from_particle_velocity", up, h.volume_from_particle_velocity(up)},
        {"pressure_from_particle_velocity", up, h.pressure_from_particle_velocity(up)},
        {"shock_velocity_from_particle_velocity", up, 3.94 + 1.49},
        {"volume", value(h.pressure(v)), v},
    };
    for (const auto& c : cases) {
        const auto q = hugoniot_quantity(c.name);
        ASSERT_NE(q, Q::Unknown) << c.name;
        EXPECT_NEAR(value(evaluate(h, q, c.argument)), value(c.expected), 1e-13 * std::fabs(value(c.expected)))
            << c.name;
    }
    const EosError unknown = EosError::invalid_state("quantity", "unknown shock Hugoniot quantity");
    // Names match only whole and exactly: a different case, surrounding spaces, a space in place
    // of the underscore, the empty name and a trailing non-ASCII byte all give Unknown, and
    // evaluate turns Unknown into the unknown-quantity error.
    for (const char* name : {"Volume", " volume", "volume ", "shock velocity", "", "volume\xff"}) {
        EXPECT_EQ(hugoniot_quantity(name), Q::Unknown) << name;
        EXPECT_EQ(error_of(evaluate(h, hugoniot_quantity(name), 1.0)), unknown) << name;
    }
    // A length-7 view with an embedded NUL is still Unknown, so the match uses the full length and
    // does not stop at the NUL.
    EXPECT_EQ(hugoniot_quantity(std::string_view("volume\0", 7)), Q::Unknown);
}

TEST(HugoniotQuantities, VolumeInvertsThePressureOnTheCompressionBranch) {
    const EosError outside = EosError::outside_invertible_range();
    const LinearUsUpHugoniot h = make(11.0, 8.93, 3.94, 1.49, -2.5);
    // At P = P0 the inversion gives exactly V0.
    EXPECT_EQ(value(h.volume(-2.5)), 11.0);  // exactly V0 at P0
    for (double p : {0.0, 10.0, 300.0, 1e6}) EXPECT_NEAR(value(h.pressure(value(h.volume(p)))), p, 1e-12 * (p + 2.5));
    // Even the next double below P0 lies outside, since only the compression branch P >= P0 is
    // invertible.
    EXPECT_EQ(error_of(h.volume(std::nextafter(-2.5, -3.0))), outside);
    EXPECT_EQ(error_of(h.volume(kNaN)), EosError::invalid_parameter("pressure", "must be finite"));
    EXPECT_EQ(error_of(h.volume(-kInf)), EosError::invalid_parameter("pressure", "must be finite"));
    // s < 1: V reaches 0 at P0 + rho0 c0^2 / (1 - s)^2 = 72; beyond it no state.
    const LinearUsUpHugoniot soft = make(1.0, 2.0, 3.0, 0.5, 0.0);
    EXPECT_GT(value(soft.volume(0.999 * 72.0)), 0.0);
    EXPECT_EQ(error_of(soft.volume(1.01 * 72.0)), outside);
    // Intermediates that overflow are no state either, never V0.
    for (double p : {5e307, 1.7e308}) EXPECT_EQ(error_of(make(1.0, 1.0, 1.0, 1.49, 0.0).volume(p)), outside) << p;
}

TEST(HugoniotQuantities, ShockVelocityFromParticleVelocity) {
    const LinearUsUpHugoniot h = make(11.0, 8.93, 3.94, 1.49, 0.0);
    // Both signed zeros of up return c0 exactly.
    EXPECT_EQ(value(h.shock_velocity_from_particle_velocity(0.0)), 3.94);
    EXPECT_EQ(value(h.shock_velocity_from_particle_velocity(-0.0)), 3.94);
    EXPECT_EQ(error_of(h.shock_velocity_from_particle_velocity(-1.0)),
              EosError::invalid_state("particle_velocity", "must be non-negative"));
    EXPECT_EQ(error_of(h.shock_velocity_from_particle_velocity(kNaN)),
              EosError::invalid_parameter("particle_velocity", "must be finite"));
    // 1.49 * 1.7e308 overflows, so the result is non-finite even though the input is finite and
    // non-negative.
    EXPECT_EQ(error_of(h.shock_velocity_from_particle_velocity(1.7e308)), EosError::non_finite_result());
}

}  // namespace
