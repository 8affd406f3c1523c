#include <gtest/gtest.h>

#include <cmath>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/variable_q.hpp"
#include "thermal_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::thermal::kGasConstant;

using namespace molvarine::test_support;

using Model = molvarine::thermal::VariableQMieGruneisenDebye<LogIsotherm>;

Model make(double q0, double q1, double theta0 = 760.0, double gamma0 = 1.442, double n = 2.0) {
    return built(Model::create(LogIsotherm{}, 300.0, theta0, gamma0, q0, q1, n));
}

TEST(VariableQ, CreateChecksEveryParameterInOrder) {
    struct Case {
        double tr, theta0, gamma0, q0, q1, n;
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {0.0, kNaN, kNaN, kNaN, kNaN, 0.0, "Tr", kPositiveFinite},
        {-0.0, 760, 1.4, 1, 1, 2, "Tr", kPositiveFinite},
        {kInf, 760, 1.4, 1, 1, 2, "Tr", kPositiveFinite},
        {300, 0.0, kNaN, kNaN, kNaN, 0.0, "theta0", kPositiveFinite},
        {300, kNaN, 1.4, 1, 1, 2, "theta0", kPositiveFinite},
        {300, 760, kInf, kNaN, kNaN, 0.0, "gamma0", kFinite},
        {300, 760, 1.4, -kInf, kNaN, 0.0, "q0", kFinite},
        {300, 760, 1.4, 1, kNaN, 0.0, "q1", kFinite},
        {300, 760, 1.4, 1, 1, 0.0, "n", kPositiveFinite},
        {300, 760, 1.4, 1, 1, kInf, "n", kPositiveFinite},
    };
    for (const auto& c : cases) {
        auto m = Model::create(LogIsotherm{}, c.tr, c.theta0, c.gamma0, c.q0, c.q1, c.n);
        ASSERT_FALSE(m.has_value()) << c.name;
        EXPECT_EQ(m.error(), EosError::invalid_parameter(c.name, c.reason));
    }
    // Zero and negative gamma0, q0, q1 and a subnormal n are in the domain.
    EXPECT_TRUE(Model::create(LogIsotherm{}, 300, 760, 0.0, -1.0, -2.0, 5e-324).has_value());
    EXPECT_TRUE(Model::create(LogIsotherm{}, 300, 760, -1.0, 0.0, 0.0, 1.0).has_value());
}

// theta(V) = theta0 exp(-integral of gamma over ln V) and gamma(V) against values
// computed independently with mpmath (40 digits, quad of gamma0 exp(q0 (e^(q1 t) - 1) / q1)
// over t from 0 to ln(V/V0)), and the energy 3 n R T D3(theta/T) and entropy
// n R (4 D3 - 3 ln(1 - e^-u)) at T = 1500 from the same script.
// The reference values of this file: python3 tests/reference/variable_q.py.
TEST(VariableQ, DebyeTemperatureEnergyAndEntropyAgainstIndependentValues) {
    const Model m = make(1.7, 0.5);
    struct Case {
        double v, theta, energy, entropy;
    };
    const Case cases[] = {
        {9.0, 994.85323547042295448, 57856.176467264396687, 87.544802179932642906},
        {12.5, 643.12974599093756842, 63485.08617636366027, 108.99202577288899699},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(value(m.characteristic_temperature(c.v)), c.theta, 1e-10 * c.theta) << c.v;
        EXPECT_NEAR(value(m.thermal_energy(c.v, 1500.0)), c.energy, 1e-9 * c.energy) << c.v;
        EXPECT_NEAR(value(m.thermal_entropy(c.v, 1500.0)), c.entropy, 1e-9 * c.entropy) << c.v;
        const double gamma = 1.442 * std::exp(1.7 * (std::pow(c.v / 11.248, 0.5) - 1.0) / 0.5);
        EXPECT_NEAR(value(m.gruneisen_parameter(c.v, 1500.0)), gamma, 1e-14 * gamma) << c.v;
    }
}

TEST(VariableQ, ClosedFormLimitsOfTheVolumeLaw) {
    const double v0 = 11.248;
    struct Case {
        double q0, q1, v;
        double gamma, theta;  // the closed forms of the limit
    };
    const double v = 8.5, x = v / v0;
    const Case cases[] = {
        // q0 = 0: constant gamma, theta0 x^-gamma0.
        {0.0, 0.7, v, 1.442, 760.0 * std::pow(x, -1.442)},
        {-0.0, -3.0, v, 1.442, 760.0 * std::pow(x, -1.442)},
        // q1 = 0: constant q, the Mie-Grueneisen power law gamma0 x^q0.
        {1.3, 0.0, v, 1.442 * std::pow(x, 1.3), 760.0 * std::exp(-1.442 * (std::pow(x, 1.3) - 1.0) / 1.3)},
        // At V0 theta = theta0 and gamma = gamma0 exactly, whatever the law.
        {1.7, 0.5, v0, 1.442, 760.0},
    };
    for (const auto& c : cases) {
        const Model m = make(c.q0, c.q1);
        EXPECT_NEAR(value(m.gruneisen_parameter(c.v, 300.0)), c.gamma, 1e-14 * c.gamma) << c.q0 << " " << c.q1;
        EXPECT_NEAR(value(m.characteristic_temperature(c.v)), c.theta, 1e-13 * c.theta) << c.q0 << " " << c.q1;
    }
    EXPECT_EQ(value(make(1.7, 0.5).characteristic_temperature(v0)), 760.0);
    EXPECT_EQ(value(make(1.7, 0.5).gruneisen_parameter(v0, 300.0)), 1.442);
    // A small q1 approaches the constant-q law through the quadrature branch.
    const double theta_limit = value(make(1.3, 0.0).characteristic_temperature(v));
    EXPECT_NEAR(value(make(1.3, 1e-7).characteristic_temperature(v)), theta_limit, 1e-6 * theta_limit);
}

// The thermal pressure is measured from Tr: exactly zero there, so the total
// pressure is the reference pressure and the temperature inversion returns Tr.
TEST(VariableQ, ThermalPressureVanishesExactlyAtTr) {
    for (double q1 : {0.5, 0.0}) {
        const Model m = make(1.7, q1);
        for (double v : {6.0, 9.0, 11.248, 13.0}) {
            EXPECT_EQ(value(m.thermal_pressure(v, 300.0)), 0.0) << v;
            const double p_ref = value(m.rt_eos.pressure(v));
            EXPECT_EQ(value(m.pressure(v, 300.0)), p_ref);
            EXPECT_EQ(value(m.temperature(p_ref, v)), 300.0);
        }
    }
}

// Thermodynamic identities at states across compression, expansion and temperature.
TEST(VariableQ, ThermodynamicIdentities) {
    struct Case {
        double q0, q1, v, t;
    };
    const Case cases[] = {
        {1.7, 0.5, 9.0, 1500.0}, {1.7, 0.5, 12.0, 400.0}, {0.9, -1.5, 8.0, 2500.0}, {1.3, 0.0, 10.0, 900.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "q0 " << c.q0 << " q1 " << c.q1 << " V " << c.v << " T " << c.t);
        expect_mie_gruneisen_debye_identities(make(c.q0, c.q1), c.v, c.t);
    }
}

TEST(VariableQ, HeatCapacityLimits) {
    const Model m = make(1.7, 0.5);
    const double v = 9.0;
    const double theta = value(m.characteristic_temperature(v));
    // Dulong-Petit: 3 n R once T >> theta (Cv / 3nR = 1 - u^2 / 20 + ...).
    EXPECT_NEAR(value(m.molar_heat_capacity_v(v, 100.0 * theta)), 6.0 * kGasConstant, 1e-5 * 6.0 * kGasConstant);
    // Debye T^3 law: Cv = (12 pi^4 / 5) n R (T / theta)^3 once T << theta.
    const double t = theta / 100.0;
    const double pi = 3.14159265358979323846;
    const double debye_law = 12.0 * std::pow(pi, 4) / 5.0 * 2.0 * kGasConstant * std::pow(t / theta, 3);
    EXPECT_NEAR(value(m.molar_heat_capacity_v(v, t)), debye_law, 1e-6 * debye_law);
}

TEST(VariableQ, InversionsRoundTrip) {
    expect_volume_and_temperature_round_trips(make(1.7, 0.5), {8.0, 10.5, 12.0}, {150.0, 1200.0, 3000.0});
}

TEST(VariableQ, StateErrorsFollowTheOrderOfEachOperation) {
    const Model m = make(1.7, 0.5);
    expect_state_errors_in_operation_order(m);
    // With only the volume bad, an energy-based operation names the volume.
    EXPECT_EQ(error_of(m.thermal_energy(kNaN, 300.0)), EosError::invalid_state("volume", kPositiveFinite));
    // gamma ignores the temperature, a negative one included.
    EXPECT_EQ(value(m.gruneisen_parameter(11.248, -40.0)), 1.442);
}

TEST(VariableQ, DebyeTemperatureUnderflowIsReportedAsSuch) {
    // A large gamma makes exp(-integral of gamma) underflow to zero under expansion,
    // in the closed form and through the quadrature alike.
    const Model m = make(0.0, 0.0, 760.0, 800.0);
    const EosError bad_theta = EosError::invalid_state("Debye temperature", "must be positive and finite");
    EXPECT_EQ(error_of(m.characteristic_temperature(1e3)), bad_theta);
    EXPECT_EQ(error_of(m.thermal_energy(1e3, 300.0)), bad_theta);
    const Model quadrature = make(2.0, 1.0, 760.0, 50.0);
    EXPECT_EQ(error_of(quadrature.characteristic_temperature(200.0)), bad_theta);
    // The other way, under strong compression theta overflows: a non-finite result.
    EXPECT_EQ(error_of(m.characteristic_temperature(1e-3)), EosError::non_finite_result());
}

TEST(VariableQ, OverTheReferenceModelVariant) {
    expect_tr_isotherm_and_round_trips_over_bm3([](const molvarine::RtModel& rt) {
        using Over = molvarine::thermal::VariableQMieGruneisenDebye<molvarine::RtModel>;
        return Over::create(rt, 300.0, 760.0, 1.442, 1.7, 0.5, 2.0);
    });
}

}  // namespace
