#include <gtest/gtest.h>

#include <cmath>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/anharmonic_debye.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;

using namespace molvarine::test_support;

constexpr double kR = 8.31451;  // this model's own gas constant
constexpr double kV0 = 11.248;
constexpr double kK0 = 160.0;
constexpr double kTr = 300.0;
constexpr double kTheta0 = 760.0;

const EosError kOutsideIsotherm = EosError::invalid_state("volume", "outside the test isotherm");

// A reference isotherm with constant bulk modulus, P = K0 ln(V0 / V), defined up to
// 1.5 V0 only. Its cold energy has the closed form
// -1e4 * integral_V0^V P = -1e4 K0 (V ln(V0 / V) + V - V0).
struct BoundedLogIsotherm {
    Result<double> pressure(double v) const {
        if (!molvarine::is_positive_finite(v)) {
            return molvarine::fail(EosError::invalid_state("volume", "must be positive and finite"));
        }
        if (v > 1.5 * kV0) return molvarine::fail(kOutsideIsotherm);
        return kK0 * std::log(kV0 / v);
    }
    double reference_volume() const { return kV0; }
};

using Model = molvarine::thermal::DebyeAnharmonicHelmholtz<BoundedLogIsotherm>;

Model make(double b1, double b2, double b3, double gamma0 = 1.5, double q = 1.2) {
    return built(Model::create(BoundedLogIsotherm{}, kTr, kTheta0, gamma0, q, b1, b2, b3));
}

// F_anh written out independently: R b1 theta0 t^4 / (1 + b2 t^2) exp(b3 (V/V0 - 1)).
double anharmonic_f(double b1, double b2, double b3, double v, double t) {
    const double tt = t / kTheta0;
    return kR * b1 * kTheta0 * std::pow(tt, 4) / (1.0 + b2 * tt * tt) * std::exp(b3 * (v / kV0 - 1.0));
}

TEST(AnharmonicDebye, CreateChecksB2FirstThenTheRestInOrder) {
    struct Case {
        double tr, theta0, gamma0, q, b1, b2, b3;
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {0.0, 0.0, kNaN, kNaN, kNaN, kNaN, kNaN, "b2", kFinite},
        {0.0, 0.0, kNaN, kNaN, kNaN, kInf, kNaN, "b2", kFinite},
        {0.0, 0.0, kNaN, kNaN, kNaN, -1.0, kNaN, "b2", "must be nonnegative"},
        {300, 760, 1.5, 1, 1, -5e-324, 1, "b2", "must be nonnegative"},
        {0.0, 0.0, kNaN, kNaN, kNaN, 1.0, kNaN, "Tr", kPositiveFinite},
        {300, -1, kNaN, kNaN, kNaN, 1.0, kNaN, "theta0", kPositiveFinite},
        {300, 760, -kInf, kNaN, kNaN, 1.0, kNaN, "gamma0", kFinite},
        {300, 760, 1.5, kNaN, kNaN, 1.0, kNaN, "q", kFinite},
        {300, 760, 1.5, 1, kInf, 1.0, kNaN, "b1", kFinite},
        {300, 760, 1.5, 1, 1, 1.0, kNaN, "b3", kFinite},
    };
    for (const auto& c : cases) {
        auto m = Model::create(BoundedLogIsotherm{}, c.tr, c.theta0, c.gamma0, c.q, c.b1, c.b2, c.b3);
        ASSERT_FALSE(m.has_value()) << c.name;
        EXPECT_EQ(m.error(), EosError::invalid_parameter(c.name, c.reason));
    }
    // -0.0 is not below zero; negative b1 and b3 are allowed.
    EXPECT_TRUE(Model::create(BoundedLogIsotherm{}, 300, 760, 1.5, 1, -1.0, -0.0, -3.0).has_value());
}

TEST(AnharmonicDebye, EmbedsAOneAtomDebyeModelFromAbsoluteZero) {
    const Model m = make(1e-3, 0.5, 2.0);
    EXPECT_EQ(m.debye.tr, kTr);
    EXPECT_EQ(m.debye.theta0, kTheta0);
    EXPECT_EQ(m.debye.gamma0, 1.5);
    EXPECT_EQ(m.debye.q, 1.2);
    EXPECT_EQ(m.debye.n, 1.0);
    EXPECT_EQ(m.debye.cvmax, 24.943530000000003);
    EXPECT_EQ(m.debye.debye_temperature_law, molvarine::thermal::DebyeTemperatureLaw::IntegratedGruneisen);
    EXPECT_EQ(m.debye.thermal_pressure_reference, molvarine::thermal::ThermalPressureReference::AbsoluteZero);
}

// The thermal pressure is absolute; only its increment vanishes at Tr, exactly.
TEST(AnharmonicDebye, IncrementVanishesExactlyAtTrWhileThePressureDoesNot) {
    for (double b3 : {2.0, -1.0, 0.0}) {
        const Model m = make(5e-3, 0.5, b3);
        for (double v : {7.0, 10.0, 11.248, 14.0}) {
            SCOPED_TRACE(testing::Message() << "b3 " << b3 << " V " << v);
            EXPECT_EQ(value(m.thermal_pressure_increment(v, kTr)), 0.0);
            const double p_th = value(m.thermal_pressure(v, kTr));
            EXPECT_GT(std::fabs(p_th), 1e-3);
            EXPECT_EQ(value(m.pressure(v, kTr)), p_th + kK0 * std::log(kV0 / v));
            // The increment is the difference of two absolute pressures, and the cell
            // takes its fraction of it.
            const double inc = value(m.thermal_pressure_increment(v, 1500.0));
            EXPECT_NEAR(inc, value(m.thermal_pressure(v, 1500.0)) - p_th, 1e-12 * std::fabs(inc));
            EXPECT_EQ(value(m.dac_thermal_pressure(v, 1500.0, 0.5)), 0.5 * inc);
        }
    }
}

// Every quantity is a derivative of one free energy F = F_cold + F_D + F_anh.
TEST(AnharmonicDebye, QuantitiesAreDerivativesOfTheFreeEnergy) {
    struct Case {
        double b1, b2, b3, v, t;
    };
    const Case cases[] = {
        {5e-3, 0.5, 2.0, 9.0, 1500.0},  {5e-3, 0.5, 2.0, 12.5, 300.0}, {-2e-2, 0.0, -1.5, 8.0, 2500.0},
        {1e-2, 3.0, 0.0, 10.0, 700.0}, {0.0, 1.0, 1.0, 11.0, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "b1 " << c.b1 << " b2 " << c.b2 << " b3 " << c.b3 << " V " << c.v
                                        << " T " << c.t);
        const Model m = make(c.b1, c.b2, c.b3);
        auto f_of_v = [&](double v) { return value(m.helmholtz_free_energy(v, c.t)); };
        auto f_of_t = [&](double t) { return value(m.helmholtz_free_energy(c.v, t)); };
        auto s_of_t = [&](double t) { return value(m.entropy(c.v, t)); };
        auto u_of_t = [&](double t) { return value(m.internal_energy(c.v, t)); };

        const double p = value(m.pressure(c.v, c.t));
        EXPECT_NEAR(-derivative(f_of_v, c.v, 1e-3 * c.v) / 1e4, p, 1e-7 * std::max(std::fabs(p), 1.0));
        const double s = value(m.entropy(c.v, c.t));
        EXPECT_NEAR(-derivative(f_of_t, c.t, 1e-3 * c.t), s, 1e-7 * std::fabs(s));
        const double cv = value(m.molar_heat_capacity_v(c.v, c.t));
        EXPECT_NEAR(c.t * derivative(s_of_t, c.t, 1e-3 * c.t), cv, 1e-6 * std::fabs(cv));
        EXPECT_NEAR(derivative(u_of_t, c.t, 1e-3 * c.t), cv, 1e-6 * std::fabs(cv));
        EXPECT_NEAR(value(m.internal_energy(c.v, c.t)), value(m.helmholtz_free_energy(c.v, c.t)) + c.t * s,
                    1e-9 * std::fabs(p * c.v * 1e4));
    }
}

TEST(AnharmonicDebye, ColdEnergyIsTheIntegralOfTheReferencePressure) {
    const Model m = make(5e-3, 0.5, 2.0);
    for (double v : {6.0, 9.5, 13.0, 16.0}) {
        const double cold = -1e4 * kK0 * (v * std::log(kV0 / v) + v - kV0);
        const double f = value(m.helmholtz_free_energy(v, 800.0));
        EXPECT_NEAR(f - value(m.thermal_helmholtz_free_energy(v, 800.0)), cold, 1e-9 * std::fabs(cold)) << v;
    }
    // Compression raises the free energy.
    EXPECT_GT(value(m.helmholtz_free_energy(8.0, 800.0)), value(m.thermal_helmholtz_free_energy(8.0, 800.0)));
    // At V0 the cold energy is zero and the reference model is not evaluated.
    EXPECT_EQ(value(m.helmholtz_free_energy(kV0, 800.0)), value(m.thermal_helmholtz_free_energy(kV0, 800.0)));
}

TEST(AnharmonicDebye, CaloricIdentities) {
    const Model m = make(5e-3, 0.5, 2.0);
    for (double v : {8.0, 11.0}) {
        for (double t : {200.0, 1500.0}) {
            SCOPED_TRACE(testing::Message() << "V " << v << " T " << t);
            auto p_of_t = [&](double x) { return value(m.pressure(v, x)); };
            const double dp_dt = derivative(p_of_t, t, 1e-3 * t);
            const double k_t = value(m.bulk_modulus(v, t, 1e-6));
            EXPECT_NEAR(value(m.thermal_expansivity(v, t, 1e-5)) * k_t, dp_dt, 1e-6 * std::fabs(dp_dt));
            const double cv = value(m.molar_heat_capacity_v(v, t));
            const double expected = t * v * dp_dt * dp_dt / k_t * 1e4;
            EXPECT_NEAR(value(m.molar_heat_capacity_p(v, t)) - cv, expected, 1e-5 * expected);
            // The thermodynamic ratio of this model is the provided one.
            EXPECT_NEAR(value(m.gruneisen_parameter(v, t)), v * dp_dt * 1e4 / cv, 1e-6);
            const double p = value(m.pressure(v, t));
            EXPECT_NEAR(value(m.volume(p, t)), v, 1e-9 * v);
            EXPECT_NEAR(value(m.temperature(p, v)), t, 1e-7 * t);
        }
    }
}

// Without anharmonicity the model is a one-atom Debye solid from absolute zero.
TEST(AnharmonicDebye, HarmonicLimit) {
    const Model m = make(0.0, 0.5, 2.0);
    for (double v : {8.0, 11.248, 13.0}) {
        SCOPED_TRACE(testing::Message() << "V " << v);
        const double gamma = 1.5 * std::pow(v / kV0, 1.2);
        EXPECT_NEAR(value(m.gruneisen_parameter(v, 900.0)), gamma, 1e-6 * gamma);
        EXPECT_EQ(value(m.entropy(v, 900.0)), value(m.debye.thermal_entropy(v, 900.0)));
        EXPECT_EQ(value(m.thermal_pressure(v, 900.0)), value(m.debye.vibrational_pressure(v, 900.0)));
        // Dulong-Petit with this model's gas constant: 3R (1 - u^2 / 20 + O(u^4)) at u = 0.01.
        const double theta = value(m.debye.characteristic_temperature(v));
        EXPECT_NEAR(value(m.molar_heat_capacity_v(v, 100.0 * theta)), 3.0 * kR * (1.0 - 1e-4 / 20.0), 1e-9);
        // Far below theta (u = 800, past the cut-off of 3u/(e^u - 1)): the T^3 law
        // 3R (4/5) pi^4 / u^3.
        const double u = 800.0;
        const double pi = 3.14159265358979323846;
        const double t3_law = 3.0 * kR * 0.8 * std::pow(pi, 4) / (u * u * u);
        EXPECT_NEAR(value(m.molar_heat_capacity_v(v, theta / u)), t3_law, 1e-12 * t3_law);
    }
}

// With b2 = 0 the anharmonic entropy is -4 F_anh / T and its heat capacity -12 F_anh / T.
TEST(AnharmonicDebye, AnharmonicTermsAgainstTheirClosedForms) {
    struct Case {
        double b1, b2, b3, v, t;
        double ds_factor, dcv_factor;  // S - S_D = factor F_anh / T, likewise Cv
    };
    const Case cases[] = {
        {2e-2, 0.0, 1.5, 9.0, 1200.0, -4.0, -12.0},
        {-1e-2, 0.0, -2.0, 12.0, 2000.0, -4.0, -12.0},
    };
    for (const auto& c : cases) {
        const Model m = make(c.b1, c.b2, c.b3);
        const Model harmonic = make(0.0, c.b2, c.b3);
        const double f_anh = anharmonic_f(c.b1, c.b2, c.b3, c.v, c.t);
        EXPECT_NEAR(value(m.entropy(c.v, c.t)) - value(harmonic.entropy(c.v, c.t)), c.ds_factor * f_anh / c.t,
                    1e-12 * std::fabs(f_anh / c.t) + 1e-12);
        EXPECT_NEAR(value(m.molar_heat_capacity_v(c.v, c.t)) - value(harmonic.molar_heat_capacity_v(c.v, c.t)),
                    c.dcv_factor * f_anh / c.t, 1e-11 * std::fabs(f_anh / c.t) + 1e-12);
        // Its pressure -dF_anh/dV / 1e4 = -b3 F_anh / (V0 1e4).
        EXPECT_NEAR(value(m.thermal_pressure(c.v, c.t)) - value(harmonic.thermal_pressure(c.v, c.t)),
                    -c.b3 * f_anh / (kV0 * 1e4), 1e-12 * std::fabs(f_anh) + 1e-15);
        // And it enters the free energy.
        EXPECT_NEAR(value(m.thermal_helmholtz_free_energy(c.v, c.t)) -
                        value(harmonic.thermal_helmholtz_free_energy(c.v, c.t)),
                    f_anh, 1e-10 * std::fabs(f_anh));
    }
}

TEST(AnharmonicDebye, StateErrors) {
    const Model m = make(5e-3, 0.5, 2.0);
    const EosError bad_v = EosError::invalid_state("volume", "must be positive and finite");
    const EosError bad_t = EosError::invalid_state("temperature", "must be positive and finite");
    // The volume is reported before the temperature everywhere.
    EXPECT_EQ(error_of(m.thermal_pressure(0.0, 0.0)), bad_v);
    EXPECT_EQ(error_of(m.thermal_pressure_increment(-1.0, kNaN)), bad_v);
    EXPECT_EQ(error_of(m.molar_heat_capacity_v(kInf, 0.0)), bad_v);
    EXPECT_EQ(error_of(m.entropy(0.0, 0.0)), bad_v);
    EXPECT_EQ(error_of(m.thermal_helmholtz_free_energy(0.0, 0.0)), bad_v);
    EXPECT_EQ(error_of(m.helmholtz_free_energy(0.0, 0.0)), bad_v);
    EXPECT_EQ(error_of(m.internal_energy(0.0, 0.0)), bad_v);
    EXPECT_EQ(error_of(m.entropy(10.0, -1.0)), bad_t);
    EXPECT_EQ(error_of(m.molar_heat_capacity_v(10.0, 0.0)), bad_t);
    // The cold energy integrates first, then the thermal part checks the temperature.
    EXPECT_EQ(error_of(m.helmholtz_free_energy(10.0, 0.0)), bad_t);
    // Outside the reference model's domain only the operations with the cold energy fail.
    EXPECT_EQ(error_of(m.helmholtz_free_energy(20.0, 800.0)), kOutsideIsotherm);
    EXPECT_EQ(error_of(m.internal_energy(20.0, 800.0)), kOutsideIsotherm);
    EXPECT_EQ(error_of(m.helmholtz_free_energy(20.0, 0.0)), kOutsideIsotherm);
    EXPECT_TRUE(m.thermal_helmholtz_free_energy(20.0, 800.0).has_value());
    EXPECT_TRUE(m.entropy(20.0, 800.0).has_value());
    EXPECT_TRUE(m.thermal_pressure(20.0, 800.0).has_value());
    // exp(b3 (x - 1)) overflowing is a non-finite result.
    const Model steep = make(5e-3, 0.5, 800.0);
    EXPECT_EQ(error_of(steep.thermal_pressure(30.0, 800.0)), EosError::non_finite_result());
    EXPECT_EQ(error_of(steep.thermal_pressure_increment(30.0, 800.0)), EosError::non_finite_result());
    EXPECT_EQ(error_of(steep.entropy(30.0, 800.0)), EosError::non_finite_result());
    EXPECT_EQ(error_of(steep.molar_heat_capacity_v(30.0, 800.0)), EosError::non_finite_result());
}

// Over the library's reference-model variant (BM3, V0 10, K0 160, K0' 4.5) the cold
// energy is the BM3 strain energy 1e4 (9/16) V0 K0 ((eta - 1)^3 K0' + (eta - 1)^2 (6 - 4 eta)),
// eta = (V0/V)^(2/3), and the thermal pressure rides on the BM3 pressure.
TEST(AnharmonicDebye, OverTheReferenceModelVariant) {
    auto bm3 = molvarine::isothermal::BM3::create(10.0, 160.0, 4.5);
    ASSERT_TRUE(bm3.has_value());
    const molvarine::RtModel rt(*bm3);
    auto model = molvarine::thermal::DebyeAnharmonicHelmholtz<molvarine::RtModel>::create(rt, kTr, kTheta0, 1.5,
                                                                                           1.2, 5e-3, 0.5, 2.0);
    ASSERT_TRUE(model.has_value());
    for (double v : {7.5, 9.0, 11.0}) {
        SCOPED_TRACE(testing::Message() << "V " << v);
        const double eta = std::pow(10.0 / v, 2.0 / 3.0);
        const double cold = 1e4 * (9.0 / 16.0) * 10.0 * 160.0 *
                            (std::pow(eta - 1.0, 3) * 4.5 + std::pow(eta - 1.0, 2) * (6.0 - 4.0 * eta));
        EXPECT_NEAR(value(model->helmholtz_free_energy(v, 900.0)) - value(model->thermal_helmholtz_free_energy(v, 900.0)),
                    cold, 1e-8 * std::fabs(cold));
        EXPECT_EQ(value(model->thermal_pressure_increment(v, kTr)), 0.0);
        EXPECT_EQ(value(model->pressure(v, 900.0)),
                  value(model->thermal_pressure(v, 900.0)) + value(rt.pressure(v)));
        const double p = value(model->pressure(v, 1800.0));
        EXPECT_NEAR(value(model->volume(p, 1800.0)), v, 1e-9 * v);
        EXPECT_NEAR(value(model->temperature(p, v)), 1800.0, 1e-7 * 1800.0);
    }
}

}  // namespace
