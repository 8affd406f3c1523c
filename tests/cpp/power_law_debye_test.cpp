#include <gtest/gtest.h>

#include <cmath>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/power_law_debye.hpp"
#include "thermal_support.hpp"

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
    const char* unit = "must lie between zero and one";
    const Case cases[] = {
        // A bad weight is reported even when everything else is bad too.
        {0.0, 0.0, kNaN, kNaN, kNaN, 0.0, "a", kFinite},
        {0.0, 0.0, kNaN, -kInf, kNaN, 0.0, "a", kFinite},
        {0.0, 0.0, kNaN, -1e-300, kNaN, 0.0, "a", unit},
        {300, 760, 1.5, 1.0000000000000002, 1, 2, "a", unit},
        {0.0, 0.0, kNaN, 0.5, kNaN, 0.0, "Tr", kPositiveFinite},
        {kNaN, 760, 1.5, 0.5, 1, 2, "Tr", kPositiveFinite},
        {300, -760, kNaN, 0.5, kNaN, 0.0, "theta0", kPositiveFinite},
        {300, 760, kNaN, 0.5, kNaN, 0.0, "gamma0", kFinite},
        {300, 760, 1.5, 0.5, kInf, 0.0, "b", kFinite},
        {300, 760, 1.5, 0.5, 1, -0.0, "n", kPositiveFinite},
        {300, 760, 1.5, 0.5, 1, kNaN, "n", kPositiveFinite},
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
// The reference values of this file: python3 tests/reference/power_law_debye.py.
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
        expect_mie_gruneisen_debye_identities(m, c.v, c.t);
        // Enthalpy and Gibbs energy add the same P_vib V term to E and F.
        const double p_vib = value(m.vibrational_pressure(c.v, c.t));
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
    // Without confinement the cell volume is the free volume.
    auto free_cell = [&](double p, double v, double t) {
        EXPECT_NEAR(value(m.volume_with_dac_confinement(p, t, 0.0)), v, 1e-9 * v);
    };
    expect_volume_and_temperature_round_trips(m, {8.0, 10.5, 12.0}, {150.0, 1200.0, 3000.0}, free_cell);
}

TEST(PowerLawDebye, StateErrorsFollowTheOrderOfEachOperation) {
    const Model m = make(0.6, 2.5);
    expect_state_errors_in_operation_order(m);
    EXPECT_EQ(value(m.gruneisen_parameter(11.248, -40.0)), 1.5);
    // theta is not tested for positivity: an underflowed theta reaches the Debye
    // function, which names its argument.
    const Model stiff = make(0.0, 1.0, 800.0);
    EXPECT_EQ(value(stiff.characteristic_temperature(1e3)), 0.0);
    EXPECT_EQ(error_of(stiff.thermal_energy(1e3, 300.0)),
              EosError::invalid_state("Debye-function argument", "must be positive and finite"));
}

TEST(PowerLawDebye, OverTheReferenceModelVariant) {
    expect_tr_isotherm_and_round_trips_over_bm3([](const molvarine::RtModel& rt) {
        using Over = molvarine::thermal::AsymptoticPowerLawMieGruneisenDebye<molvarine::RtModel>;
        return Over::create(rt, 300.0, 760.0, 1.5, 0.6, 2.5, 2.0);
    });
}

}  // namespace
