#include <gtest/gtest.h>

#include <cmath>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/power_law_debye.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::thermal::kGasConstant;

using namespace molvarine::test_support;

using Model = molvarine::thermal::AsymptoticPowerLawMieGruneisenDebye<LogIsotherm>;

Model make(double a, double b, double gamma0 = 1.5, double theta0 = 760.0) {
    return built(Model::create(LogIsotherm{}, 300.0, theta0, gamma0, a, b, 2.0));
}

TEST(PowerLawDebye, CreateChecksTheWeightFirstThenTheFields) {
    struct Case {
        double tr, theta0, gamma0, a, b, n;
        const char* name;
        const char* reason;
    };
    const char* pf = "must be positive and finite";
    const char* f = "must be finite";
    const char* unit = "must lie between zero and one";
    const Case cases[] = {
        // A bad weight is reported even when everything else is bad too.
        {0.0, 0.0, kNaN, kNaN, kNaN, 0.0, "a", f},
        {0.0, 0.0, kNaN, -kInf, kNaN, 0.0, "a", f},
        {0.0, 0.0, kNaN, -1e-300, kNaN, 0.0, "a", unit},
        {300, 760, 1.5, 1.0000000000000002, 1, 2, "a", unit},
        {0.0, 0.0, kNaN, 0.5, kNaN, 0.0, "Tr", pf},
        {kNaN, 760, 1.5, 0.5, 1, 2, "Tr", pf},
        {300, -760, kNaN, 0.5, kNaN, 0.0, "theta0", pf},
        {300, 760, kNaN, 0.5, kNaN, 0.0, "gamma0", f},
        {300, 760, 1.5, 0.5, kInf, 0.0, "b", f},
        {300, 760, 1.5, 0.5, 1, -0.0, "n", pf},
        {300, 760, 1.5, 0.5, 1, kNaN, "n", pf},
    };
    for (const auto& c : cases) {
        auto m = Model::create(LogIsotherm{}, c.tr, c.theta0, c.gamma0, c.a, c.b, c.n);
        ASSERT_FALSE(m.has_value()) << c.name;
        EXPECT_EQ(m.error(), EosError::invalid_parameter(c.name, c.reason));
    }
    // Both ends of the weight, -0.0 among them, and negative gamma0 or b are allowed.
    for (double a : {0.0, -0.0, 1.0}) {
        EXPECT_TRUE(Model::create(LogIsotherm{}, 300, 760, -1.0, a, -2.0, 1.0).has_value()) << a;
    }
}

// theta(V) = theta0 exp(-integral of gamma0 (1 - a + a e^(b t)) dt over t = 0..ln(V/V0)),
// the energy 3 n R T D3(theta/T) and the entropy n R (4 D3 - 3 ln(1 - e^-u)) at
// T = 1500, all computed independently with mpmath (40 digits, numerical quadrature).
TEST(PowerLawDebye, DebyeTemperatureEnergyAndEntropyAgainstIndependentValues) {
    const Model m = make(0.6, 2.5);
    struct Case {
        double v, theta, energy, entropy;
    };
    const Case cases[] = {
        {9.0, 1013.2621385629178979, 57572.615860951598425, 86.65029448043077266},
        {12.5, 639.8933922336229483, 63538.755458189586104, 109.24141281439119443},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(value(m.characteristic_temperature(c.v)), c.theta, 1e-12 * c.theta) << c.v;
        EXPECT_NEAR(value(m.thermal_energy(c.v, 1500.0)), c.energy, 1e-9 * c.energy) << c.v;
        EXPECT_NEAR(value(m.thermal_entropy(c.v, 1500.0)), c.entropy, 1e-9 * c.entropy) << c.v;
    }
}

TEST(PowerLawDebye, LimitsOfTheGammaLaw) {
    const double v0 = 11.248, v = 8.0, x = v / v0;
    struct Case {
        double a, b, v;
        double gamma, theta;
    };
    const Case cases[] = {
        // a = 0 or b = 0: constant gamma, theta0 x^-gamma0.
        {0.0, 2.5, v, 1.5, 760.0 * std::pow(x, -1.5)},
        {0.6, 0.0, v, 1.5, 760.0 * std::pow(x, -1.5)},
        // a = 1: the pure power law gamma0 x^b of the constant-q model.
        {1.0, 2.5, v, 1.5 * std::pow(x, 2.5), 760.0 * std::exp(-1.5 * (std::pow(x, 2.5) - 1.0) / 2.5)},
        // Strong compression with b > 0: gamma tends to gamma0 (1 - a).
        {0.6, 2.5, 1e-8, 1.5 * 0.4, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b << " V " << c.v);
        const Model m = make(c.a, c.b);
        EXPECT_NEAR(value(m.gruneisen_parameter(c.v, 300.0)), c.gamma, 1e-14 * c.gamma);
        if (!std::isnan(c.theta)) {
            EXPECT_NEAR(value(m.characteristic_temperature(c.v)), c.theta, 1e-13 * c.theta);
        }
    }
    // At V0 theta = theta0 and gamma = gamma0 exactly.
    const Model m = make(0.6, 2.5);
    EXPECT_EQ(value(m.characteristic_temperature(v0)), 760.0);
    EXPECT_EQ(value(m.gruneisen_parameter(v0, 300.0)), 1.5);
}

TEST(PowerLawDebye, ThermalPressureVanishesExactlyAtTr) {
    for (double a : {0.0, 0.6, 1.0}) {
        const Model m = make(a, 2.5);
        for (double v : {6.0, 9.0, 11.248, 13.0}) {
            EXPECT_EQ(value(m.thermal_pressure(v, 300.0)), 0.0) << a << " " << v;
            const double p_ref = value(m.rt_eos.pressure(v));
            EXPECT_EQ(value(m.pressure(v, 300.0)), p_ref);
            EXPECT_EQ(value(m.temperature(p_ref, v)), 300.0);
            EXPECT_EQ(value(m.dac_thermal_pressure(v, 300.0, 0.5)), 0.0);
        }
    }
}

TEST(PowerLawDebye, ThermodynamicIdentities) {
    struct Case {
        double a, b, v, t;
    };
    const Case cases[] = {
        {0.6, 2.5, 9.0, 1500.0}, {0.6, 2.5, 12.0, 400.0}, {1.0, -1.0, 8.0, 2500.0}, {0.3, 0.0, 10.0, 900.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b << " V " << c.v << " T " << c.t);
        const Model m = make(c.a, c.b);
        const double alpha = value(m.thermal_expansivity(c.v, c.t, 1e-5));
        const double k_t = value(m.bulk_modulus(c.v, c.t, 1e-6));
        const double cv = value(m.molar_heat_capacity_v(c.v, c.t));

        // Maxwell: (dP/dT)_V = alpha K_T.
        auto p_of_t = [&](double t) { return value(m.pressure(c.v, t)); };
        const double dp_dt = derivative(p_of_t, c.t, 1e-3 * c.t);
        EXPECT_NEAR(alpha * k_t, dp_dt, 1e-6 * std::fabs(dp_dt));

        // Cp - Cv = T V alpha^2 K_T 1e4.
        const double cp = value(m.molar_heat_capacity_p(c.v, c.t));
        const double expected = c.t * c.v * dp_dt * dp_dt / k_t * 1e4;
        EXPECT_NEAR(cp - cv, expected, 1e-5 * expected);

        // V alpha K_T / Cv is the closed-form gamma(V).
        const double gamma = value(m.gruneisen_parameter(c.v, c.t));
        EXPECT_NEAR(c.v * dp_dt * 1e4 / cv, gamma, 1e-6 * std::fabs(gamma));
        EXPECT_NEAR(value(m.CaloricEos<Model>::gruneisen_parameter(c.v, c.t)), gamma, 1e-6 * std::fabs(gamma));

        // S = -dF/dT; P_vib = -dF/dV / 1e4 (theta(V) consistent with gamma(V)); Cv = T dS/dT.
        auto f_of_t = [&](double t) { return value(m.thermal_helmholtz_free_energy(c.v, t)); };
        auto f_of_v = [&](double v) { return value(m.thermal_helmholtz_free_energy(v, c.t)); };
        auto s_of_t = [&](double t) { return value(m.thermal_entropy(c.v, t)); };
        const double s = value(m.thermal_entropy(c.v, c.t));
        EXPECT_NEAR(-derivative(f_of_t, c.t, 1e-3 * c.t), s, 1e-7 * s);
        const double p_vib = value(m.vibrational_pressure(c.v, c.t));
        EXPECT_NEAR(-derivative(f_of_v, c.v, 1e-4 * c.v) / 1e4, p_vib, 1e-7 * std::fabs(p_vib));
        EXPECT_NEAR(c.t * derivative(s_of_t, c.t, 1e-3 * c.t), cv, 1e-6 * cv);
        // Enthalpy and Gibbs energy add the same P_vib V term to E and F.
        const double e = value(m.thermal_energy(c.v, c.t));
        const double f = value(m.thermal_helmholtz_free_energy(c.v, c.t));
        EXPECT_NEAR(value(m.thermal_enthalpy(c.v, c.t)) - e, c.v * p_vib * 1e4, 1e-9 * std::fabs(e));
        EXPECT_NEAR(value(m.thermal_gibbs_free_energy(c.v, c.t)) - f, c.v * p_vib * 1e4, 1e-9 * std::fabs(e));
    }
}

TEST(PowerLawDebye, HeatCapacityApproachesDulongPetit) {
    const Model m = make(0.6, 2.5);
    for (double v : {8.0, 12.0}) {
        const double theta = value(m.characteristic_temperature(v));
        EXPECT_NEAR(value(m.molar_heat_capacity_v(v, 100.0 * theta)), 6.0 * kGasConstant, 6e-5 * kGasConstant);
    }
}

TEST(PowerLawDebye, InversionsRoundTrip) {
    const Model m = make(0.6, 2.5);
    for (double v : {8.0, 10.5, 12.0}) {
        for (double t : {150.0, 1200.0, 3000.0}) {
            const double p = value(m.pressure(v, t));
            EXPECT_NEAR(value(m.volume(p, t)), v, 1e-9 * v) << v << " " << t;
            EXPECT_NEAR(value(m.temperature(p, v)), t, 1e-7 * t) << v << " " << t;
            // Without confinement the cell volume is the free volume.
            EXPECT_NEAR(value(m.volume_with_dac_confinement(p, t, 0.0)), v, 1e-9 * v);
        }
    }
}

TEST(PowerLawDebye, StateErrorsFollowTheOrderOfEachOperation) {
    const Model m = make(0.6, 2.5);
    const EosError bad_v = EosError::invalid_state("volume", "must be positive and finite");
    const EosError bad_t = EosError::invalid_state("temperature", "must be positive and finite");
    EXPECT_EQ(m.thermal_energy(-1.0, 0.0).error(), bad_t);
    EXPECT_EQ(m.thermal_entropy(kNaN, -5.0).error(), bad_t);
    EXPECT_EQ(m.thermal_helmholtz_free_energy(0.0, kInf).error(), bad_t);
    EXPECT_EQ(m.thermal_enthalpy(0.0, 0.0).error(), bad_t);
    EXPECT_EQ(m.thermal_gibbs_free_energy(0.0, 0.0).error(), bad_t);
    EXPECT_EQ(m.thermal_pressure(0.0, 0.0).error(), bad_t);
    EXPECT_EQ(m.molar_heat_capacity_v(0.0, 0.0).error(), bad_t);
    EXPECT_EQ(m.vibrational_pressure(0.0, 0.0).error(), bad_v);
    EXPECT_EQ(m.characteristic_temperature(-0.0).error(), bad_v);
    EXPECT_EQ(m.gruneisen_parameter(kInf, 0.0).error(), bad_v);
    EXPECT_EQ(value(m.gruneisen_parameter(11.248, -40.0)), 1.5);
    // theta is not tested for positivity: an underflowed theta reaches the Debye
    // function, which names its argument.
    const Model stiff = make(0.0, 1.0, 800.0);
    EXPECT_EQ(value(stiff.characteristic_temperature(1e3)), 0.0);
    EXPECT_EQ(stiff.thermal_energy(1e3, 300.0).error(),
              EosError::invalid_state("Debye-function argument", "must be positive and finite"));
}

// Over the library's reference-model variant: at Tr the thermal pressure vanishes,
// so the volume at 30 GPa is that of the BM3 isotherm (V0 10, K0 160, K0' 4.5):
// 8.715856818564232 (40-digit root of the BM3 pressure).
TEST(PowerLawDebye, OverTheReferenceModelVariant) {
    auto bm3 = molvarine::isothermal::BM3::create(10.0, 160.0, 4.5);
    ASSERT_TRUE(bm3.has_value());
    const molvarine::RtModel rt(*bm3);
    auto model = molvarine::thermal::AsymptoticPowerLawMieGruneisenDebye<molvarine::RtModel>::create(rt, 300.0, 760.0, 1.5, 0.6, 2.5, 2.0);
    ASSERT_TRUE(model.has_value());
    EXPECT_NEAR(value(model->volume(30.0, 300.0)), 8.715856818564232, 1e-11);
    EXPECT_EQ(value(model->temperature(30.0, value(rt.volume(30.0)))), 300.0);
    for (double v : {8.0, 9.5, 10.5}) {
        const double p = value(model->pressure(v, 1800.0));
        EXPECT_NEAR(value(model->volume(p, 1800.0)), v, 1e-9 * v) << v;
        EXPECT_NEAR(value(model->temperature(p, v)), 1800.0, 1e-7 * 1800.0) << v;
    }
}

}  // namespace
