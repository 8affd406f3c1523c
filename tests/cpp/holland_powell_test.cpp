// Holland-Powell thermal pressure over a plain reference model and in its modified-Tait
// form: constructor checks, Einstein reference values (mpmath), the exact zero at tr,
// and the thermodynamic identities that tie the caloric operations together.
// The reference values of this file: python3 tests/reference/holland_powell.py.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "isothermal/density_polynomial.hpp"
#include "isothermal/modified_tait.hpp"
#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/holland_powell.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::isothermal::DensityPolynomial3;
using molvarine::isothermal::ModifiedTait;
using molvarine::thermal::kGasConstant;

using namespace molvarine::test_support;

// The constant-K0 reference isotherm with V0 = 10: the reference model contributes a
// known bulk modulus and nothing else.
constexpr LogIsotherm kIsotherm{10.0, 160.0};

using Plain = molvarine::thermal::HollandPowellThermalPressure<LogIsotherm>;
using Tait = molvarine::thermal::HollandPowellThermalPressure<ModifiedTait>;

// Outside V < V0 (1 - a) = 2.42...: a = 5/6.6 for K0' = 4, K0'' = 0.01.
ModifiedTait tait() { return built(ModifiedTait::create(10.0, 160.0, 4.0, 0.01)); }

// The fixture of the reference values: theta = 500, n = 2, tr = 300, alpha0 = 3e-5,
// K0 = 160.
Plain plain() { return built(Plain::create(kIsotherm, 300.0, 500.0, 3e-5, 2.0)); }

TEST(HollandPowellCreate, ChecksTrThetaAlpha0NThenTheDerivedFactors) {
    struct Case {
        double tr, theta, alpha0, n;
        EosError expected;
    };
    const EosError non_finite = EosError::non_finite_result();
    const Case cases[] = {
        {0.0, kNaN, kNaN, kNaN, EosError::invalid_parameter("Tr", kPositiveFinite)},
        {kInf, 500, 0, 1, EosError::invalid_parameter("Tr", kPositiveFinite)},
        {300, -500, kNaN, 0, EosError::invalid_parameter("theta", kPositiveFinite)},
        {300, kNaN, 0, 1, EosError::invalid_parameter("theta", kPositiveFinite)},
        {300, 500, kInf, 0, EosError::invalid_parameter("alpha0", "must be finite")},
        {300, 500, 3e-5, 0, EosError::invalid_parameter("n", kPositiveFinite)},
        {300, 500, 3e-5, -kInf, EosError::invalid_parameter("n", kPositiveFinite)},
        // exp(-1000) underflows: xi0 = 0, and K0 alpha0 / 0 is not finite.
        {1.0, 1000.0, 3e-5, 1.0, non_finite},
        // theta/tr so small that 1 - exp(-u) is 0: xi0 = 0/0.
        {300.0, 1e-300, 3e-5, 1.0, non_finite},
        // Even a zero alpha0 does not rescue xi0 = 0 (0/0).
        {1.0, 1000.0, 0.0, 1.0, non_finite},
    };
    for (const auto& c : cases) {
        auto m = Plain::create(kIsotherm, c.tr, c.theta, c.alpha0, c.n);
        ASSERT_FALSE(m.has_value()) << c.tr << " " << c.theta << " " << c.alpha0 << " " << c.n;
        EXPECT_EQ(error_of(m), c.expected) << c.tr << " " << c.theta << " " << c.alpha0 << " " << c.n;
    }
    // Zero and negative expansivities are valid models.
    EXPECT_EQ(built(Plain::create(kIsotherm, 300, 500, 0.0, 2)).coefficient, 0.0);
    EXPECT_LT(built(Plain::create(kIsotherm, 300, 500, -3e-5, 2)).coefficient, 0.0);
}

// xi0 is the Einstein heat capacity at tr and coefficient = K0 alpha0 / xi0, K0 read
// from whichever reference model the form holds.
TEST(HollandPowellCreate, DerivesXi0AndCoefficientFromTheReferenceModel) {
    // Cv / 3nR of an Einstein solid at theta/T = 1 and 5 (independent reference values).
    const double three_r = 3.0 * kGasConstant;
    EXPECT_NEAR(built(Plain::create(kIsotherm, 300, 300, 3e-5, 1)).xi0 / three_r, 0.9206735942, 1e-10);
    EXPECT_NEAR(built(Plain::create(kIsotherm, 100, 500, 3e-5, 1)).xi0 / three_r, 0.1707418220, 1e-10);
    // mpmath at 40 digits: xi0 = 6R u^2 e^u / (e^u - 1)^2, u = 5/3, and 160 * 3e-5 / xi0.
    const Plain m = plain();
    EXPECT_NEAR(m.xi0, 39.781748676783014, 1e-13);
    EXPECT_NEAR(m.coefficient, 1.206583460922954e-4, 1e-18);

    // The modified-Tait form reads its K0 field.
    const Tait t = built(Tait::create(tait(), 300.0, 500.0, 3e-5, 2.0));
    EXPECT_EQ(t.coefficient, m.coefficient);
    // A density polynomial has no K0: its bulk modulus at rho0, 2 (1 + 2*1*2 + 3*0.5*4) = 22.
    const auto dp = built(DensityPolynomial3::create(1.0, 2.0, 0.0, 1.0, 1.0, 0.5));
    const auto over_dp = built(molvarine::thermal::HollandPowellThermalPressure<DensityPolynomial3>::create(
        dp, 300.0, 500.0, 3e-5, 2.0));
    EXPECT_EQ(over_dp.coefficient, (22.0 * 3e-5) / over_dp.xi0);
    // The same through RtModel, the form the program builds.
    using OverRt = molvarine::thermal::HollandPowellThermalPressure<molvarine::RtModel>;
    const auto rt_dp = built(OverRt::create(molvarine::RtModel(dp), 300.0, 500.0, 3e-5, 2.0));
    EXPECT_EQ(rt_dp.coefficient, over_dp.coefficient);
    const auto rt_tait = built(OverRt::create(molvarine::RtModel(tait()), 300.0, 500.0, 3e-5, 2.0));
    EXPECT_EQ(rt_tait.coefficient, m.coefficient);
    // Over a density polynomial the pressure and its inversions work as over any model.
    const double v = 0.8;
    const double p = value(rt_dp.pressure(v, 900.0));
    EXPECT_NEAR(value(rt_dp.temperature(p, v)), 900.0, 1e-6);
    EXPECT_NEAR(value(rt_dp.volume(p, 900.0)), v, 1e-9);
}

// P_th depends on temperature alone and is exactly zero at tr, so there the pressure
// is the reference pressure to the bit.
TEST(HollandPowellThermalPressure, IsAFunctionOfTemperatureZeroAtTr) {
    const Plain m = plain();
    for (double v : {1e-6, 3.0, 10.0, 25.0, 1e9}) {
        EXPECT_EQ(value(m.thermal_pressure(v, 300.0)), 0.0) << v;
        EXPECT_EQ(value(m.thermal_pressure(v, 1000.0)), value(m.thermal_pressure(10.0, 1000.0))) << v;
        EXPECT_EQ(value(m.pressure(v, 300.0)), value(kIsotherm.pressure(v))) << v;
    }
    // mpmath at 40 digits: coefficient (E(T) - E(300)), E(T) = 6R 500 / (e^(500/T) - 1).
    struct Ref {
        double t, p_th;
    };
    for (const Ref& r : {Ref{1000.0, 3.938512157040795}, Ref{150.0, -0.5894741867657786},
                         Ref{2500.0, 12.89264123782502}}) {
        EXPECT_NEAR(value(m.thermal_pressure(7.0, r.t)), r.p_th, 1e-13 * std::fabs(r.p_th)) << r.t;
    }
    // A negative alpha0 makes the thermal pressure fall with temperature.
    const auto neg = built(Plain::create(kIsotherm, 300.0, 500.0, -3e-5, 2.0));
    EXPECT_NEAR(value(neg.thermal_pressure(7.0, 1000.0)), -3.938512157040795, 1e-13);
}

TEST(HollandPowellThermalPressure, ChecksVolumeBeforeTemperature) {
    const Plain m = plain();
    const EosError bad_v = EosError::invalid_state("volume", kPositiveFinite);
    const EosError bad_t = EosError::invalid_state("temperature", kPositiveFinite);
    struct Case {
        double v, t;
        EosError expected;
    };
    for (const Case& c : {Case{0.0, kNaN, bad_v}, Case{-1.0, 300.0, bad_v}, Case{kNaN, 300.0, bad_v},
                          Case{5.0, 0.0, bad_t}, Case{5.0, -300.0, bad_t}, Case{5.0, kInf, bad_t}}) {
        for (auto r : {m.thermal_pressure(c.v, c.t), m.molar_heat_capacity_v(c.v, c.t), m.pressure(c.v, c.t)}) {
            ASSERT_FALSE(r.has_value()) << c.v << " " << c.t;
            EXPECT_EQ(error_of(r), c.expected) << c.v << " " << c.t;
        }
    }
}

// The Einstein heat capacity: xi0 at tr to the bit, the Dulong-Petit limit 3nR
// (1 - u^2/12 + ...) far above theta, and zero once e^-u underflows.
TEST(HollandPowellHeatCapacity, EinsteinLimitsAndReferenceValue) {
    const Plain m = plain();
    EXPECT_EQ(value(m.molar_heat_capacity_v(4.0, 300.0)), m.xi0);
    const double six_r = 6.0 * kGasConstant;
    const double u = 500.0 / 5e5;
    EXPECT_NEAR(value(m.molar_heat_capacity_v(4.0, 5e5)), six_r * (1.0 - u * u / 12.0), 1e-12 * six_r);
    EXPECT_NEAR(value(m.molar_heat_capacity_v(4.0, 100.0)), six_r * 0.1707418220, 1e-9 * six_r);
    EXPECT_EQ(value(m.molar_heat_capacity_v(4.0, 500.0 / 760.0)), 0.0);
}

// Every model form in one table for the thermodynamic identities.
struct ThermalView {
    std::string label;
    double tr;
    std::function<Result<double>(double, double)> pressure, cv, cp, gamma, gamma_thermodynamic, volume, temperature,
        p_ref, k_ref;
    std::function<Result<double>(double, double, double)> alpha, k_t, dac_volume;
};

template <class M>
ThermalView wrap(std::string label, M m) {
    using Caloric = molvarine::thermal::CaloricEos<M>;
    return {label,
            m.tr,
            [m](double v, double t) { return m.pressure(v, t); },
            [m](double v, double t) { return m.molar_heat_capacity_v(v, t); },
            [m](double v, double t) { return m.molar_heat_capacity_p(v, t); },
            [m](double v, double t) { return m.gruneisen_parameter(v, t); },
            // The provided body: 1e4 V alpha K_T / Cv from the finite differences.
            [m](double v, double t) { return m.Caloric::gruneisen_parameter(v, t); },
            [m](double p, double t) { return m.volume(p, t); },
            [m](double p, double v) { return m.temperature(p, v); },
            [m](double v, double) { return m.rt_eos.pressure(v); },
            [m](double v, double) { return m.rt_eos.bulk_modulus(v); },
            [m](double v, double t, double s) { return m.thermal_expansivity(v, t, s); },
            [m](double v, double t, double s) { return m.bulk_modulus(v, t, s); },
            [m](double p, double t, double f) { return m.volume_with_dac_confinement(p, t, f); }};
}

std::vector<ThermalView> all_forms() {
    return {wrap("plain", plain()), wrap("modified Tait", built(Tait::create(tait(), 300.0, 500.0, 3e-5, 2.0))),
            wrap("modified Tait, low theta", built(Tait::create(tait(), 298.15, 120.0, -2e-5, 5.0)))};
}

// (dP/dT)_V = alpha K_T; Cp - Cv = T V alpha^2 K_T 1e4; and the closed-form gamma
// equals 1e4 V alpha K_T / Cv. alpha and K_T are formed here from five-point
// differences of the pressure and the reference model's own K.
TEST(HollandPowellIdentities, MaxwellHeatCapacitiesAndGrueneisen) {
    for (const auto& m : all_forms()) {
        for (double v : {8.0, 10.0, 11.5}) {
            for (double t : {80.0, 300.0, 900.0, 2500.0}) {
                auto p = [&](double tt) { return value(m.pressure(v, tt)); };
                const double dp_dt = derivative(p, t, 2e-3 * t);
                const double k_ref = value(m.k_ref(v, t));
                const double alpha = dp_dt / k_ref;
                const double cv = value(m.cv(v, t));
                const std::string at = m.label + " V=" + std::to_string(v) + " T=" + std::to_string(t);

                const double alpha_k = value(m.alpha(v, t, 1e-5)) * value(m.k_t(v, t, 1e-6));
                // The provided K_T is a central difference with step 1e-6 V: ~1e-8 of rounding.
                EXPECT_NEAR(alpha_k, dp_dt, 1e-7 * std::fabs(dp_dt)) << at;
                EXPECT_NEAR(value(m.k_t(v, t, 1e-6)), k_ref, 1e-7 * k_ref) << at;

                const double cp_minus_cv = t * v * alpha * alpha * k_ref * 10000.0;
                EXPECT_NEAR(value(m.cp(v, t)) - cv, cp_minus_cv, 1e-6 * cp_minus_cv + 1e-12) << at;

                const double gamma = value(m.gamma(v, t));
                EXPECT_NEAR(gamma, 10000.0 * v * alpha * k_ref / cv, 1e-8 * std::fabs(gamma)) << at;
                EXPECT_NEAR(gamma, value(m.gamma_thermodynamic(v, t)), 1e-6 * std::fabs(gamma)) << at;
            }
        }
    }
}

TEST(HollandPowellIdentities, GrueneisenIsProportionalToVolumeAndIgnoresTemperature) {
    const Plain m = plain();
    EXPECT_EQ(value(m.gruneisen_parameter(10.0, kNaN)), value(m.gruneisen_parameter(10.0, 300.0)));
    EXPECT_DOUBLE_EQ(value(m.gruneisen_parameter(5.0, -1.0)) * 2.0, value(m.gruneisen_parameter(10.0, 1.0)));
    EXPECT_NEAR(value(m.gruneisen_parameter(10.0, 300.0)), 12.06583460922954, 1e-12);
    EXPECT_EQ(error_of(m.gruneisen_parameter(0.0, 300.0)), EosError::invalid_state("volume", kPositiveFinite));
}

// pressure(volume(P, T), T) = P, temperature(P(V, T), V) = T, and the confined volume
// with f_dac = 0 equals the plain one.
TEST(HollandPowellIdentities, InversionsRoundTrip) {
    for (const auto& m : all_forms()) {
        for (double p : {-2.0, 0.0, 15.0, 80.0}) {
            for (double t : {150.0, 300.0, 1800.0}) {
                const double v = value(m.volume(p, t));
                EXPECT_LE(std::fabs(value(m.pressure(v, t)) - p), 1e-8 * std::max(std::fabs(p), 1.0))
                    << m.label << " " << p << " " << t;
                EXPECT_EQ(value(m.dac_volume(p, t, 0.0)), v) << m.label;
            }
        }
        for (double v : {8.0, 10.0, 11.0}) {
            for (double t : {90.0, 300.0, 1234.5, 3000.0}) {
                EXPECT_NEAR(value(m.temperature(value(m.pressure(v, t)), v)), t, 1e-7 * t) << m.label << " " << t;
            }
            // At the reference pressure the solver accepts its start, tr itself.
            EXPECT_EQ(value(m.temperature(value(m.p_ref(v, 0.0)), v)), m.tr) << m.label;
        }
    }
}

// A zero expansivity: the thermal pressure vanishes everywhere, so only tr solves.
TEST(HollandPowellIdentities, ZeroExpansivityInvertsOnlyAtTr) {
    const auto m = built(Plain::create(kIsotherm, 300.0, 500.0, 0.0, 2.0));
    const double p_ref = value(kIsotherm.pressure(9.0));
    EXPECT_EQ(value(m.thermal_pressure(9.0, 2000.0)), 0.0);
    EXPECT_EQ(value(m.temperature(p_ref, 9.0)), 300.0);
    EXPECT_EQ(error_of(m.temperature(p_ref + 0.1, 9.0)), EosError::outside_invertible_range());
}

// Outside the modified Tait domain the reference pressure fails, while the parts that
// do not involve it still evaluate.
TEST(HollandPowellModifiedTait, DomainErrorsComeFromTheReferencePressureOnly) {
    const Tait m = built(Tait::create(tait(), 300.0, 500.0, 3e-5, 2.0));
    const EosError outside = EosError::invalid_state("volume", "is outside the modified Tait EOS domain");
    EXPECT_EQ(error_of(m.pressure(2.0, 500.0)), outside);
    EXPECT_EQ(error_of(m.temperature(10.0, 2.0)), outside);
    EXPECT_TRUE(m.thermal_pressure(2.0, 500.0).has_value());
    EXPECT_TRUE(m.molar_heat_capacity_v(2.0, 500.0).has_value());
    // The temperature checks its pressure first, then its volume.
    EXPECT_EQ(error_of(m.temperature(kNaN, -1.0)), EosError::invalid_state("pressure", "must be finite"));
    EXPECT_EQ(error_of(m.temperature(1.0, -1.0)), EosError::invalid_state("volume", kPositiveFinite));
}

}  // namespace
