// Linear, log-volume and second-order Taylor thermal pressures: builders, state
// checks, the exact zero at tr, and the provided operations checked against
// identities (Maxwell relation, round trips, confined volume) rather than formulas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/linear.hpp"
#include "thermal/taylor.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;

using namespace molvarine::test_support;

// The constant-K0 reference isotherm with V0 = 10 (K = K0 exactly).
constexpr LogIsotherm kIsotherm{10.0, 160.0};

using Linear = molvarine::thermal::LinearThermalPressure<LogIsotherm>;
using LogVolume = molvarine::thermal::LogVolumeThermalPressure<LogIsotherm>;
using Taylor = molvarine::thermal::SecondOrderTaylorThermalPressure<LogIsotherm>;

// Each model type seen through the same operations, so one table covers all three.
struct ThermalView {
    std::string label;
    std::function<Result<double>(double, double)> thermal_pressure;
    std::function<Result<double>(double, double)> increment;
    std::function<Result<double>(double, double)> pressure;
    std::function<Result<double>(double, double)> volume;
    std::function<Result<double>(double, double)> temperature;
    std::function<Result<double>(double, double, double)> bulk_modulus;
    std::function<Result<double>(double, double, double)> thermal_expansivity;
    std::function<Result<double>(double, double, double)> dac_volume;
};

template <class M>
ThermalView wrap(std::string label, M m) {
    return {label,
            [m](double v, double t) { return m.thermal_pressure(v, t); },
            [m](double v, double t) { return m.thermal_pressure_increment(v, t); },
            [m](double v, double t) { return m.pressure(v, t); },
            [m](double p, double t) { return m.volume(p, t); },
            [m](double p, double v) { return m.temperature(p, v); },
            [m](double v, double t, double s) { return m.bulk_modulus(v, t, s); },
            [m](double v, double t, double s) { return m.thermal_expansivity(v, t, s); },
            [m](double p, double t, double f) { return m.volume_with_dac_confinement(p, t, f); }};
}

molvarine::RtModel bm3() { return molvarine::RtModel(built(molvarine::isothermal::BM3::create(10.0, 160.0, 4.5))); }

std::vector<ThermalView> all_models() {
    return {
        wrap("linear", built(Linear::create(kIsotherm, 300.0, 0.006))),
        wrap("linear, negative coefficient", built(Linear::create(kIsotherm, 300.0, -0.004))),
        wrap("log-volume", built(LogVolume::create(kIsotherm, 300.0, 0.006, 0.02))),
        wrap("taylor", built(Taylor::create(kIsotherm, 300.0, 0.01, 0.3, 5.0, 0.005, -20.0, 2e-6, 0.03))),
        // Over RtModel, as the program builds them.
        wrap("linear over BM3", built(molvarine::thermal::LinearThermalPressure<molvarine::RtModel>::create(
                                    bm3(), 300.0, 0.006))),
        wrap("log-volume over BM3", built(molvarine::thermal::LogVolumeThermalPressure<molvarine::RtModel>::create(
                                        bm3(), 300.0, 0.006, 0.02))),
        wrap("taylor over BM3",
             built(molvarine::thermal::SecondOrderTaylorThermalPressure<molvarine::RtModel>::create(
                 bm3(), 300.0, 0.01, 0.3, 5.0, 0.005, -20.0, 2e-6, 0.03))),
    };
}

// Builders: the first failing field decides, with the library's name for it.
TEST(SimpleThermalBuilders, ReportTheFirstBadFieldInOrder) {
    struct Case {
        std::string label;
        Result<double> outcome;  // any value on success
        EosError expected;
    };
    auto linear = [](double tr, double a) -> Result<double> {
        auto m = Linear::create(kIsotherm, tr, a);
        if (!m) return molvarine::fail(m.error());
        return m->alpha_kt;
    };
    auto logv = [](double tr, double a, double d) -> Result<double> {
        auto m = LogVolume::create(kIsotherm, tr, a, d);
        if (!m) return molvarine::fail(m.error());
        return m->dk_dt_v;
    };
    auto taylor = [](double tr, double eta0, std::array<double, 6> c) -> Result<double> {
        auto m = Taylor::create(kIsotherm, tr, eta0, c[0], c[1], c[2], c[3], c[4], c[5]);
        if (!m) return molvarine::fail(m.error());
        return m->c5;
    };
    const EosError tr_bad = EosError::invalid_parameter("Tr", kPositiveFinite);
    const Case cases[] = {
        {"linear: tr = 0 before a NaN coefficient", linear(0.0, kNaN), tr_bad},
        {"linear: tr = -0", linear(-0.0, 1.0), tr_bad},
        {"linear: tr = inf", linear(kInf, 1.0), tr_bad},
        {"linear: infinite coefficient", linear(300.0, kInf), EosError::invalid_parameter("alpha_KT", kFinite)},
        {"linear: NaN coefficient", linear(300.0, kNaN), EosError::invalid_parameter("alpha_KT", kFinite)},
        {"log-volume: NaN tr first", logv(kNaN, kNaN, kNaN), tr_bad},
        {"log-volume: both NaN, reference coefficient first", logv(300.0, kNaN, kNaN),
         EosError::invalid_parameter("alpha_KT_ref", kFinite)},
        {"log-volume: slope", logv(300.0, 1.0, -kInf), EosError::invalid_parameter("dK_dT_V", kFinite)},
        {"taylor: tr = 0", taylor(0.0, kNaN, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}), tr_bad},
        {"taylor: eta0 before c3", taylor(300.0, kNaN, {0, 0, 0, kNaN, 0, 0}), EosError::invalid_parameter("eta0", kFinite)},
        {"taylor: c0", taylor(300.0, 0.0, {kInf, kNaN, 0, 0, 0, 0}), EosError::invalid_parameter("c0", kFinite)},
        {"taylor: c1", taylor(300.0, 0.0, {0, kNaN, kNaN, 0, 0, 0}), EosError::invalid_parameter("c1", kFinite)},
        {"taylor: c2", taylor(300.0, 0.0, {0, 0, -kInf, kNaN, 0, 0}), EosError::invalid_parameter("c2", kFinite)},
        {"taylor: c3", taylor(300.0, 0.0, {0, 0, 0, kNaN, kNaN, 0}), EosError::invalid_parameter("c3", kFinite)},
        {"taylor: c4", taylor(300.0, 0.0, {0, 0, 0, 0, kNaN, kNaN}), EosError::invalid_parameter("c4", kFinite)},
        {"taylor: c5", taylor(300.0, 0.0, {0, 0, 0, 0, 0, kInf}), EosError::invalid_parameter("c5", kFinite)},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.outcome.has_value()) << c.label;
        EXPECT_EQ(error_of(c.outcome), c.expected) << c.label;
    }
    // Zero and negative coefficients, a subnormal tr and any finite Taylor terms are valid.
    EXPECT_TRUE(linear(300.0, 0.0).has_value());
    EXPECT_TRUE(linear(5e-324, -1.0).has_value());
    EXPECT_TRUE(logv(300.0, -1.0, -3.0).has_value());
    EXPECT_TRUE(taylor(300.0, -2.0, {-1, -2, -3, -4, -5, -6}).has_value());
}

// Every model checks the volume first, then the temperature, in the thermal pressure
// and hence in the pressure, the increment and the confined thermal pressure.
TEST(SimpleThermalModels, CheckVolumeBeforeTemperature) {
    const EosError bad_v = EosError::invalid_state("volume", kPositiveFinite);
    const EosError bad_t = EosError::invalid_state("temperature", kPositiveFinite);
    struct Case {
        double v, t;
        EosError expected;
    };
    const Case cases[] = {
        {0.0, kNaN, bad_v}, {-1.0, 300.0, bad_v}, {kInf, 300.0, bad_v}, {kNaN, 0.0, bad_v},
        {9.0, 0.0, bad_t},  {9.0, -0.0, bad_t},   {9.0, -5.0, bad_t},   {9.0, kInf, bad_t},
    };
    for (const auto& m : all_models()) {
        for (const auto& c : cases) {
            for (auto r : {m.thermal_pressure(c.v, c.t), m.pressure(c.v, c.t), m.increment(c.v, c.t)}) {
                ASSERT_FALSE(r.has_value()) << m.label << " " << c.v << " " << c.t;
                EXPECT_EQ(error_of(r), c.expected) << m.label << " " << c.v << " " << c.t;
            }
        }
    }
}

// Linear and log-volume: P_th(V, tr) is exactly zero at every volume, so the pressure
// at tr is the reference pressure to the bit, and below tr the sign flips.
TEST(SimpleThermalModels, LinearAndLogVolumeVanishExactlyAtTr) {
    const LogIsotherm ref = kIsotherm;
    const auto linear = built(Linear::create(ref, 300.0, 0.006));
    const auto logv = built(LogVolume::create(ref, 300.0, 0.006, 0.02));
    for (double v : {1e-3, 6.0, 9.999, 10.0, 13.0, 1e6}) {
        for (auto r : {linear.thermal_pressure(v, 300.0), logv.thermal_pressure(v, 300.0)}) {
            EXPECT_EQ(value(r), 0.0) << v;
        }
        EXPECT_EQ(value(linear.pressure(v, 300.0)), value(ref.pressure(v)));
        EXPECT_EQ(value(logv.pressure(v, 300.0)), value(ref.pressure(v)));
        EXPECT_LT(value(linear.thermal_pressure(v, 200.0)), 0.0);
        // The log-volume coefficient is positive up to V = V0 exp(0.3), about 13.5.
        if (v < 13.5) {
            EXPECT_LT(value(logv.thermal_pressure(v, 200.0)), 0.0) << v;
        }
    }
    // Linear: the volume does not enter. Log-volume: alpha_kt_ref at V0, growing with
    // compression for a positive slope: ln 2 * 0.02 + 0.006 at V0 / 2 (ln 2 from mpmath).
    // ln 2 as quoted: python3 tests/reference/constants.py.
    EXPECT_EQ(value(linear.thermal_pressure(1e-3, 500.0)), value(linear.thermal_pressure(1e6, 500.0)));
    EXPECT_DOUBLE_EQ(value(logv.thermal_pressure(10.0, 500.0)), 0.006 * 200.0);
    EXPECT_NEAR(value(logv.thermal_pressure(5.0, 500.0)), (0.6931471805599453 * 0.02 + 0.006) * 200.0, 1e-13);
}

// Taylor: the pure-volume terms make P_th(V, tr) non-zero, while its own increment,
// and hence the confined thermal pressure, is exactly zero there.
TEST(TaylorThermalPressure, IsNonZeroAtTrButItsIncrementIsExactlyZero) {
    const auto m = built(Taylor::create(kIsotherm, 300.0, 0.01, 0.3, 5.0, 0.005, -20.0, 2e-6, 0.03));
    for (double v : {7.0, 9.9, 10.0, 12.5}) {
        const double eta = (1.0 - v / 10.0) - 0.01;
        const double p_th = value(m.thermal_pressure(v, 300.0));
        EXPECT_NEAR(p_th, 0.3 + 5.0 * eta - 10.0 * eta * eta, 1e-14) << v;
        EXPECT_NE(p_th, 0.0) << v;
        EXPECT_EQ(value(m.thermal_pressure_increment(v, 300.0)), 0.0) << v;
        EXPECT_EQ(value(m.dac_thermal_pressure(v, 300.0, 0.7)), 0.0) << v;
        // The pressure at tr is off the reference pressure by that same amount.
        EXPECT_NEAR(value(m.pressure(v, 300.0)) - value(kIsotherm.pressure(v)), p_th, 1e-12);
    }
    // Away from tr the increment keeps only the temperature terms; tau = 50, eta as above.
    const double eta = (1.0 - 0.9) - 0.01;
    EXPECT_NEAR(value(m.thermal_pressure_increment(9.0, 350.0)), 0.005 * 50 + 1e-6 * 2500 + 0.015 * eta * 50, 1e-14);
    // The increment checks like the thermal pressure.
    EXPECT_EQ(error_of(m.thermal_pressure_increment(9.0, 0.0)),
              EosError::invalid_state("temperature", kPositiveFinite));
}

// Values in exact binary arithmetic (V0 = 8): the constant, the two linear terms and
// the three second-order terms, each of the latter with weight 1/2, the mixed term
// eta * tau included (5 c5 below, not the 10 c5 of a symmetric Taylor expansion), also
// for tau < 0 and eta < 0.
TEST(TaylorThermalPressure, PolynomialTermsHaveTheirWeights) {
    struct Case {
        double eta0, c0, c1, c2, c3, c4, c5, v, t, expected;
    };
    const Case cases[] = {
        // eta = 0.125, tau = 100: 1 + 0.25 + 300 + 4 * 0.0078125 + 5 * 5000 + 6 * 6.25.
        {0.0, 1, 2, 3, 4, 5, 6, 7.0, 400.0, 25338.78125},
        // Only the mixed term: eta = 0.1 (0.125 - 0.025 is not exact, hence the tolerance
        // below), tau = 100: 5 c5, not 10 c5.
        {0.025, 0, 0, 0, 0, 0, 2, 7.0, 400.0, 10.0},
        // eta = 0, tau = 0: c0 alone.
        {0.125, 7.5, 1, 1, 1, 1, 1, 7.0, 300.0, 7.5},
        // eta = -0.25 (V = 10 > V0), tau = -200: 1 - 0.5 - 600 + 0.125 + 100000 + 150.
        {0.0, 1, 2, 3, 4, 5, 6, 10.0, 100.0, 99550.625},
    };
    for (const auto& c : cases) {
        LogIsotherm ref = kIsotherm;
        ref.v0 = 8.0;
        const auto m = built(Taylor::create(ref, 300.0, c.eta0, c.c0, c.c1, c.c2, c.c3, c.c4, c.c5));
        EXPECT_NEAR(value(m.thermal_pressure(c.v, c.t)), c.expected, 1e-12 * std::fabs(c.expected)) << c.v << " " << c.t;
    }
}

// (dP/dT)_V = alpha K_T: the expansivity and the bulk modulus of the provided
// operations against a five-point temperature derivative of the pressure.
TEST(SimpleThermalModels, SatisfyTheMaxwellRelation) {
    for (const auto& m : all_models()) {
        for (double v : {8.0, 10.0, 11.0}) {
            for (double t : {150.0, 300.0, 1200.0}) {
                auto p = [&](double tt) { return value(m.pressure(v, tt)); };
                const double dp_dt = derivative(p, t, 1e-2 * t);
                const double alpha = value(m.thermal_expansivity(v, t, 1e-5));
                const double k_t = value(m.bulk_modulus(v, t, 1e-6));
                EXPECT_NEAR(alpha * k_t, dp_dt, 1e-8 * std::fabs(dp_dt) + 1e-12) << m.label << " " << v << " " << t;
            }
        }
    }
}

// The log-volume bulk modulus exceeds the reference K0 by dk_dt_v (T - tr), and
// alpha K_T gives back the coefficient c(V); the linear model adds nothing to K.
TEST(SimpleThermalModels, BulkModulusCarriesOnlyTheVolumeDependentCoefficient) {
    const auto linear = built(Linear::create(kIsotherm, 300.0, 0.006));
    const auto logv = built(LogVolume::create(kIsotherm, 300.0, 0.006, 0.02));
    for (double v : {7.0, 10.0, 12.0}) {
        // The central difference of K0 ln(V0/V) is K0 (1 + h^2/3 + ...), h = 1e-4.
        EXPECT_NEAR(value(linear.bulk_modulus(v, 900.0, 1e-4)), 160.0, 1e-6);
        EXPECT_NEAR(value(logv.bulk_modulus(v, 900.0, 1e-4)), 160.0 + 0.02 * 600.0, 1e-6) << v;
        const double c = std::log(10.0 / v) * 0.02 + 0.006;
        EXPECT_NEAR(value(logv.thermal_expansivity(v, 900.0, 1e-5)) * value(logv.bulk_modulus(v, 900.0, 1e-6)), c,
                    1e-9);
    }
    // A step of 1 puts the lower probe at V = 0: the thermal pressure's own volume error.
    EXPECT_EQ(error_of(linear.bulk_modulus(9.0, 900.0, 1.0)), EosError::invalid_state("volume", kPositiveFinite));
}

// pressure(volume(P, T), T) = P and temperature(P(V, T), V) = T, and the confined
// volume with f_dac = 0 is the plain volume.
TEST(SimpleThermalModels, InversionsRoundTrip) {
    for (const auto& m : all_models()) {
        for (double p : {-3.0, 0.0, 12.0, 55.0}) {
            for (double t : {120.0, 300.0, 1500.0}) {
                const double v = value(m.volume(p, t));
                EXPECT_LE(std::fabs(value(m.pressure(v, t)) - p), 1e-8 * std::max(std::fabs(p), 1.0))
                    << m.label << " " << p << " " << t;
                EXPECT_EQ(value(m.dac_volume(p, t, 0.0)), v) << m.label;
            }
        }
        for (double v : {8.0, 10.0, 11.0}) {
            for (double t : {120.0, 300.0, 777.0, 2000.0}) {
                const double p = value(m.pressure(v, t));
                EXPECT_NEAR(value(m.temperature(p, v)), t, 1e-8 * t) << m.label << " " << v << " " << t;
            }
            // At tr the solver accepts its start point: tr itself.
            EXPECT_EQ(value(m.temperature(value(m.pressure(v, 300.0)), v)), 300.0) << m.label;
        }
    }
}

// The confined volume solves P(V, T) = P + f_dac * increment(V, T). For the Taylor
// model the increment is its own (zero at tr), not the thermal pressure.
TEST(TaylorThermalPressure, ConfinedVolumeUsesItsOwnIncrement) {
    const auto m = built(Taylor::create(kIsotherm, 300.0, 0.01, 0.3, 5.0, 0.005, -20.0, 2e-6, 0.03));
    // At tr the increment vanishes, so confinement changes nothing.
    EXPECT_EQ(value(m.volume_with_dac_confinement(20.0, 300.0, 0.5)), value(m.volume(20.0, 300.0)));
    const double v = value(m.volume_with_dac_confinement(20.0, 1100.0, 0.5));
    const double residual = value(m.pressure(v, 1100.0)) - 0.5 * value(m.thermal_pressure_increment(v, 1100.0)) - 20.0;
    EXPECT_LE(std::fabs(residual), 1e-8 * 20.0);
}

// The linear model's temperature inversion from tr: a target met at a bracket end is
// returned exactly, a reachable one within the tolerances, an unreachable one fails.
TEST(LinearThermalPressure, TemperatureInversionCases) {
    const LogIsotherm ref = kIsotherm;
    const double v = 9.0;
    const double p_ref = value(ref.pressure(v));
    const auto unit = built(Linear::create(ref, 300.0, 1.0));
    // 0.8 * 300 = 240 is the first lower probe, with a residual of exactly zero.
    EXPECT_EQ(value(unit.temperature(p_ref - 60.0, v)), 240.0);

    const auto m = built(Linear::create(ref, 300.0, 0.01));
    EXPECT_NEAR(value(m.temperature(p_ref + 1.0, v)), 400.0, 1e-6);
    // T = 0 would be needed: no sign change anywhere in the scan.
    EXPECT_EQ(error_of(m.temperature(p_ref - 3.0, v)), EosError::outside_invertible_range());

    // A zero coefficient: only the start is a solution.
    const auto flat = built(Linear::create(ref, 300.0, 0.0));
    EXPECT_EQ(value(flat.temperature(p_ref + 5e-11, v)), 300.0);
    EXPECT_EQ(error_of(flat.temperature(p_ref + 1e-3, v)), EosError::outside_invertible_range());
    // Likewise the log-volume model with alpha_kt_ref = 0 at V0.
    const auto logv = built(LogVolume::create(ref, 300.0, 0.0, 0.5));
    EXPECT_EQ(value(logv.temperature(0.0, 10.0)), 300.0);
    EXPECT_EQ(error_of(logv.temperature(1.0, 10.0)), EosError::outside_invertible_range());
}

// With c2 = c4 = c5 = 0 the Taylor thermal pressure does not depend on temperature.
TEST(TaylorThermalPressure, TemperatureFreePolynomialOnlyInvertsAtTr) {
    const auto m = built(Taylor::create(kIsotherm, 300.0, 0.0, 1.0, 2.0, 0.0, 3.0, 0.0, 0.0));
    const double p = value(m.pressure(9.0, 300.0));
    EXPECT_EQ(value(m.temperature(p, 9.0)), 300.0);
    EXPECT_EQ(error_of(m.temperature(p + 1.0, 9.0)), EosError::outside_invertible_range());
}

}  // namespace
