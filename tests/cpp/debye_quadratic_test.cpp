/*
 * Tests DebyeQuadraticThermalPressure over the LogIsotherm test isotherm: the order of its
 * argument checks, the Debye Mie-Grueneisen model it embeds, its exact reduction to that model
 * when a = 0, the added a (T^2 - Tr^2)(V/11.248)^m term, thermodynamic identities, round trips and
 * state errors. All models but one come from make, which fixes Tr = 300, theta0 = 760, gamma0 =
 * 1.5 and q = 1.2 and varies only a, m and n. The last test reruns the Tr-isotherm and round-trip
 * checks with RtModel as the reference isotherm.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/debye_quadratic.hpp"
#include "thermal_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::thermal::kGasConstant;

using namespace molvarine::test_support;

using Model = molvarine::thermal::DebyeQuadraticThermalPressure<LogIsotherm>;
using Debye = molvarine::thermal::MieGruneisenDebye<LogIsotherm>;

// Reference temperature shared by make, the embedded Debye model and the tests that expect the
// thermal pressure to vanish there.
constexpr double kTr = 300.0;

// The arguments to create go isotherm, Tr, theta0, gamma0, q, n, a, m; n defaults to 2, the value
// the plain Debye model is built with below.
Model make(double a, double m, double n = 2.0) {
    return built(Model::create(LogIsotherm{}, kTr, 760.0, 1.5, 1.2, n, a, m));
}

TEST(DebyeQuadratic, CreateChecksEveryArgumentInOrder) {
    struct Case {
        double tr, theta0, gamma0, q, n, a, m;
        const char* name;
        const char* reason;
    };
    // Each row breaks one argument while leaving later ones invalid too, so the error must name
    // the first bad argument in order: the first row has Tr = 0, theta0 = 0 and gamma0 NaN, yet
    // reports only Tr.
    const Case cases[] = {
        {0.0, 0.0, kNaN, kNaN, 0.0, kNaN, kNaN, "Tr", kPositiveFinite},
        {-0.0, 760, 1.5, 1, 2, 0, 0, "Tr", kPositiveFinite},
        {300, kInf, kNaN, kNaN, 0.0, kNaN, kNaN, "theta0", kPositiveFinite},
        {300, 760, kNaN, kNaN, 0.0, kNaN, kNaN, "gamma0", kFinite},
        {300, 760, 1.5, kInf, 0.0, kNaN, kNaN, "q", kFinite},
        {300, 760, 1.5, 1, -2.0, kNaN, kNaN, "n", kPositiveFinite},
        // The coefficient a is named "A" in its error.
        {300, 760, 1.5, 1, 2, kNaN, kNaN, "A", kFinite},
        {300, 760, 1.5, 1, 2, -kInf, 0, "A", kFinite},
        {300, 760, 1.5, 1, 2, 0, kInf, "m", kFinite},
    };
    for (const auto& c : cases) {
        auto model = Model::create(LogIsotherm{}, c.tr, c.theta0, c.gamma0, c.q, c.n, c.a, c.m);
        ASSERT_FALSE(model.has_value()) << c.name;
        EXPECT_EQ(model.error(), EosError::invalid_parameter(c.name, c.reason));
    }
    // Negative gamma0, q, a and m are accepted.
    EXPECT_TRUE(Model::create(LogIsotherm{}, 300, 760, -1.5, -1.0, 2, -1e-3, -2.0).has_value());
}

TEST(DebyeQuadratic, EmbedsTheDebyeModelWithFixedOptions) {
    const Model model = make(2e-7, 1.5, 3.0);
    EXPECT_EQ(model.debye.tr, kTr);
    EXPECT_EQ(model.debye.theta0, 760.0);
    EXPECT_EQ(model.debye.gamma0, 1.5);
    EXPECT_EQ(model.debye.q, 1.2);
    EXPECT_EQ(model.debye.n, 3.0);
    // cvmax is 3 n R, so with n = 3 it is 9 R.
    EXPECT_EQ(model.debye.cvmax, (3.0 * 3.0) * kGasConstant);
    // The law and the reference are fixed by the quadratic model, not passed to create.
    EXPECT_EQ(model.debye.debye_temperature_law, molvarine::thermal::DebyeTemperatureLaw::IntegratedGruneisen);
    EXPECT_EQ(model.debye.thermal_pressure_reference,
              molvarine::thermal::ThermalPressureReference::ReferenceTemperature);
    EXPECT_EQ(model.debye.rt_eos.v0, model.rt_eos.v0);
}

// With a = 0 the model is the Debye Mie-Grueneisen model referenced to Tr, to the
// bit, in every operation built on the thermal pressure.
TEST(DebyeQuadratic, ZeroCoefficientIsTheDebyeModel) {
    const Model model = make(0.0, 1.5);
    // Same isotherm, Tr, theta0, gamma0, q and n as make, so the only difference is the quadratic
    // term.
    const Debye debye = built(Debye::create(LogIsotherm{}, kTr, 760.0, 1.5, 1.2, 2.0));
    for (double v : {7.0, 10.0, 12.5}) {
        for (double t : {150.0, 300.0, 2000.0}) {
            SCOPED_TRACE(testing::Message() << "V " << v << " T " << t);
            // EXPECT_EQ, not a tolerance: the a = 0 term must add exactly nothing.
            EXPECT_EQ(value(model.thermal_pressure(v, t)), value(debye.thermal_pressure(v, t)));
            EXPECT_EQ(value(model.pressure(v, t)), value(debye.pressure(v, t)));
            EXPECT_EQ(value(model.bulk_modulus(v, t, 1e-6)), value(debye.bulk_modulus(v, t, 1e-6)));
            EXPECT_EQ(value(model.thermal_expansivity(v, t, 1e-5)), value(debye.thermal_expansivity(v, t, 1e-5)));
            const double p = value(debye.pressure(v, t));
            EXPECT_EQ(value(model.volume(p, t)), value(debye.volume(p, t)));
        }
    }
    // 0 x inf is not a number: the sum is non-finite.
    const Model overflowing = make(0.0, -400.0);
    // At V = 1e-3 the factor (1e-3/11.248)^-400 overflows to infinity, and 0 times it is NaN.
    EXPECT_EQ(error_of(overflowing.thermal_pressure(1e-3, 500.0)), EosError::non_finite_result());
}

// Tr is kept only in the embedded model, yet the thermal pressure vanishes there and
// the temperature search starts from it.
TEST(DebyeQuadratic, ThermalPressureVanishesExactlyAtTr) {
    // Both signs of a, because at T = Tr the factor T^2 - Tr^2 is exactly zero whatever a and m
    // are.
    for (double a : {3e-6, -3e-6}) {
        const Model model = make(a, 1.5);
        for (double v : {6.0, 9.0, 11.248, 13.0}) {
            SCOPED_TRACE(testing::Message() << "a " << a << " V " << v);
            EXPECT_EQ(value(model.thermal_pressure(v, kTr)), 0.0);
            const double p_ref = value(model.rt_eos.pressure(v));
            EXPECT_EQ(value(model.pressure(v, kTr)), p_ref);
            EXPECT_EQ(value(model.temperature(p_ref, v)), kTr);
        }
    }
}

// The quadratic term against its closed form, the DAC fraction and the m = 0 case.
TEST(DebyeQuadratic, QuadraticTermAddsToTheDebyePressure) {
    struct Case {
        double a, m, v, t;
    };
    const Case cases[] = {
        {3e-6, 1.5, 9.0, 2000.0},  {3e-6, 1.5, 12.0, 100.0},  // below Tr the term is negative
        {-2e-6, -1.0, 8.0, 1500.0}, {4e-6, 0.0, 7.0, 1000.0}, {4e-6, 0.0, 12.0, 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " m " << c.m << " V " << c.v << " T " << c.t);
        const Model model = make(c.a, c.m);
        const double p_th = value(model.thermal_pressure(c.v, c.t));
        const double p_debye = value(model.debye.thermal_pressure(c.v, c.t));
        // Worked number for the first case: 3e-6 (2000^2 - 300^2) = 11.73, times (9/11.248)^1.5 ~
        // 0.716, gives about 8.40.
        const double term = c.a * (c.t * c.t - kTr * kTr) * std::pow(c.v / 11.248, c.m);
        // The small absolute tolerance covers the m = 0 rows and any term near zero.
        EXPECT_NEAR(p_th - p_debye, term, 1e-12 * std::fabs(term) + 1e-15);
        // Referenced to Tr, the increment from Tr and the thermal pressure are the same number.
        EXPECT_EQ(value(model.thermal_pressure_increment(c.v, c.t)), p_th);
        EXPECT_EQ(value(model.dac_thermal_pressure(c.v, c.t, 0.25)), 0.25 * p_th);
    }
}

TEST(DebyeQuadratic, ThermodynamicIdentitiesAndRoundTrips) {
    const Model model = make(3e-6, 1.5);
    for (double v : {8.0, 10.5, 12.0}) {
        for (double t : {150.0, 1200.0, 3000.0}) {
            SCOPED_TRACE(testing::Message() << "V " << v << " T " << t);
            // Maxwell: (dP/dT)_V = alpha K_T.
            auto p_of_t = [&](double x) { return value(model.pressure(v, x)); };
            // Central difference in T with a step of 1e-3 T.
            const double dp_dt = derivative(p_of_t, t, 1e-3 * t);
            const double alpha_k = value(model.thermal_expansivity(v, t, 1e-5)) * value(model.bulk_modulus(v, t, 1e-6));
            EXPECT_NEAR(alpha_k, dp_dt, 1e-6 * std::fabs(dp_dt));
            // K_T = -V dP/dV.
            auto p_of_v = [&](double x) { return value(model.pressure(x, t)); };
            // Absolute tolerance of 2e-4, i.e. 1e-6 of a bulk modulus of order 200.
            EXPECT_NEAR(value(model.bulk_modulus(v, t, 1e-6)), -v * derivative(p_of_v, v, 1e-4 * v), 1e-6 * 200.0);
        }
    }
    expect_volume_and_temperature_round_trips(model, {8.0, 10.5, 12.0}, {150.0, 1200.0, 3000.0});
}

TEST(DebyeQuadratic, StateErrors) {
    const Model model = make(3e-6, 1.5);
    const EosError bad_v = EosError::invalid_state("volume", "must be positive and finite");
    const EosError bad_t = EosError::invalid_state("temperature", "must be positive and finite");
    // Both volume and temperature are bad here; the volume error comes first.
    EXPECT_EQ(error_of(model.thermal_pressure(0.0, -1.0)), bad_v);
    EXPECT_EQ(error_of(model.thermal_pressure(kNaN, 300.0)), bad_v);
    EXPECT_EQ(error_of(model.thermal_pressure(10.0, 0.0)), bad_t);
    EXPECT_EQ(error_of(model.pressure(10.0, kInf)), bad_t);
    // Far below theta the Debye argument overflows: the Debye function's error.
    EXPECT_EQ(error_of(model.thermal_pressure(10.0, 1e-307)),
              EosError::invalid_state("Debye-function argument", "must be positive and finite"));
}

TEST(DebyeQuadratic, OverTheReferenceModelVariant) {
    // Same parameters as make(3e-6, 1.5), but over whatever RtModel the helper passes in.
    expect_tr_isotherm_and_round_trips_over_bm3([](const molvarine::RtModel& rt) {
        using Over = molvarine::thermal::DebyeQuadraticThermalPressure<molvarine::RtModel>;
        return Over::create(rt, 300.0, 760.0, 1.5, 1.2, 2.0, 3e-6, 1.5);
    });
}

}  // namespace
