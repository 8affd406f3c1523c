// The thermal reference state over RtModel: the three building steps and their check
// order, the temperature laws of the state model (checked through derivatives and
// the moved reference state, not by retyping the laws), its own bulk modulus inside
// the provided operations, and the density polynomial that builds but never evaluates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/reference_state.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::error::EosError;
using molvarine::thermal::BulkModulusLaw;
using molvarine::thermal::ReferenceVolumeLaw;
using molvarine::thermal::ThermalExpansionLaw;
namespace iso = molvarine::isothermal;

using Trs = molvarine::thermal::ThermalReferenceState<RtModel>;

using namespace molvarine::test_support;

constexpr const char* kNoShift = "reference EOS does not support a pressure-derivative shift";

RtModel bm3(double k0_prime = 4.5) { return RtModel(built(iso::BM3::create(10.0, 160.0, k0_prime))); }
RtModel holzapfel() { return RtModel(built(iso::Holzapfel::create(10.0, 160.0, 4.5, 2.0, 26.0))); }
RtModel morse(double k0_prime) { return RtModel(built(iso::Morse3::create(10.0, 160.0, k0_prime))); }
RtModel density_polynomial() { return RtModel(built(iso::DensityPolynomial3::create(10.0, 2.0, 0.0, 1.0, 1.0, 0.5))); }

// Every reference model but the density polynomial.
std::vector<RtModel> movable_models() {
    return {
        RtModel(built(iso::Baonza::create(10.0, 160.0, 4.5))),
        RtModel(built(iso::BM2::create(10.0, 160.0))),
        bm3(),
        RtModel(built(iso::BM4::create(10.0, 160.0, 4.5, -0.03))),
        morse(4.5),
        RtModel(built(iso::Murnaghan::create(10.0, 160.0, 4.5))),
        RtModel(built(iso::SecondOrderMurnaghan::create(10.0, 160.0, 4.5, -0.03, 0.0))),
        RtModel(built(iso::ModifiedTait::create(10.0, 160.0, 4.5, -4.5 / 160.0))),
        RtModel(built(iso::NaturalStrain2::create(10.0, 160.0))),
        RtModel(built(iso::NaturalStrain3::create(10.0, 160.0, 4.5))),
        RtModel(built(iso::NaturalStrain4::create(10.0, 160.0, 4.5, -0.03))),
        RtModel(built(iso::RydbergStacey::create(10.0, 160.0, 4.5, 2.0 / 3.0))),
        RtModel(built(iso::SunMorse3::create(10.0, 160.0, 4.5))),
        RtModel(built(iso::SunMorse4::create(10.0, 160.0, 4.5))),
        RtModel(built(iso::Vinet::create(10.0, 160.0, 4.5))),
        holzapfel(),
    };
}

Trs make(RtModel rt, double alpha0 = 3e-5, double dk_dt = -0.02, double alpha1 = 0.0,
         ThermalExpansionLaw e = ThermalExpansionLaw::Constant,
         ReferenceVolumeLaw v = ReferenceVolumeLaw::IntegratedExpansivity) {
    return built(Trs::create(std::move(rt), 300.0, alpha0, dk_dt, alpha1, e, v));
}

double k0_prime_of(const RtModel& m) { return m.get_if<iso::BM3>()->k0_prime; }

TEST(ThermalReferenceStateCreate, ChecksFieldsThenLawCombinations) {
    using E = ThermalExpansionLaw;
    using V = ReferenceVolumeLaw;
    struct Case {
        double tr, alpha0, dk_dt, alpha1;
        E e;
        V v;
        EosError expected;
    };
    const EosError linear_volume = EosError::invalid_parameter(
        "reference_volume_law", "linear temperature volume requires constant expansivity configuration");
    const EosError berman = EosError::invalid_parameter(
        "reference_volume_law", "Berman volume requires linear-temperature expansivity configuration");
    const Case cases[] = {
        {0.0, kNaN, kNaN, kNaN, E::Constant, V::Berman, EosError::invalid_parameter("Tr", kPositiveFinite)},
        {300, kInf, kNaN, kNaN, E::Constant, V::Berman, EosError::invalid_parameter("alpha0", kFinite)},
        {300, 0, kNaN, kNaN, E::Constant, V::Berman, EosError::invalid_parameter("dK_dT", kFinite)},
        {300, 0, 0, kNaN, E::Constant, V::Berman, EosError::invalid_parameter("alpha1", kFinite)},
        {300, 0, 0, 1e-5, E::Constant, V::Berman,
         EosError::invalid_parameter("alpha1", "must be zero for constant thermal expansion")},
        {300, 0, 0, 1e-5, E::LinearTemperature, V::LinearTemperature, linear_volume},
        {300, 0, 0, 0.0, E::LinearReferenceTemperature, V::LinearTemperature, linear_volume},
        {300, 0, 0, 1e-8, E::LinearReferenceTemperature, V::Berman, berman},
        {300, 0, 0, 0.0, E::Constant, V::Berman, berman},
    };
    for (const auto& c : cases) {
        auto m = Trs::create(bm3(), c.tr, c.alpha0, c.dk_dt, c.alpha1, c.e, c.v);
        ASSERT_FALSE(m.has_value()) << c.expected;
        EXPECT_EQ(error_of(m), c.expected);
    }
    // Accepted combinations, with the defaults of the later steps.
    const Trs berman_ok = built(Trs::create(bm3(), 300, 3e-5, 0.0, 1e-8, E::LinearTemperature, V::Berman));
    EXPECT_EQ(berman_ok.bulk_modulus_law.kind, BulkModulusLaw::Kind::LinearTemperature);
    EXPECT_EQ(berman_ok.kprime_log_coefficient, 0.0);
    EXPECT_EQ(berman_ok.dkprime_dt, 0.0);
    EXPECT_TRUE(Trs::create(bm3(), 300, -3e-5, 0.0, 0.0, E::Constant, V::LinearTemperature).has_value());
    EXPECT_TRUE(Trs::create(bm3(), 300, 3e-5, 0.0, -1e-8, E::LinearReferenceTemperature, V::IntegratedExpansivity)
                    .has_value());
    // The option codes are the numbers the bindings pass.
    EXPECT_EQ(static_cast<int>(E::LinearReferenceTemperature), 2);
    EXPECT_EQ(static_cast<int>(V::Berman), 2);
}

TEST(ThermalReferenceStateCreate, TemperatureLawsCheckBetasThenDkDtThenCoefficientThenProbe) {
    struct Case {
        std::string label;
        RtModel rt;
        double dk_dt, c;
        BulkModulusLaw law;
        EosError expected;
    };
    const EosError beta_bad = EosError::invalid_parameter("compressibility coefficient", kFinite);
    const Case cases[] = {
        {"NaN beta2 before a non-zero dK_dT", bm3(), 0.01, kNaN, BulkModulusLaw::reciprocal_cubic(0, kNaN, 0), beta_bad},
        {"infinite beta1", bm3(), 0.0, 0.0, BulkModulusLaw::reciprocal_cubic(kInf, 0, 0), beta_bad},
        {"NaN beta3", bm3(), 0.0, 0.0, BulkModulusLaw::reciprocal_cubic(0, 0, kNaN), beta_bad},
        {"dK_dT before c", bm3(), 0.01, kNaN, BulkModulusLaw::reciprocal_cubic(1e-6, 0, 0),
         EosError::invalid_parameter("dK_dT", "must be zero with cubic compressibility")},
        {"c not finite", bm3(), 0.01, kInf, BulkModulusLaw::linear_temperature(),
         EosError::invalid_parameter("kprime_log_coefficient", kFinite)},
        {"no shift on Holzapfel", holzapfel(), 0.0, 0.5, BulkModulusLaw::linear_temperature(),
         EosError::invalid_parameter("kprime_log_coefficient", kNoShift)},
        // The probe shifts by c itself: Morse3 K0' 0.5 + 0.5 = 1 is refused.
        {"probe by c", morse(0.5), 0.0, 0.5, BulkModulusLaw::linear_temperature(),
         EosError::invalid_parameter("K0_prime", "Morse3 requires K0_prime != 1")},
        {"Baonza K0' pushed to zero", RtModel(built(iso::Baonza::create(10, 160, 4.5))), 0.0, -4.5,
         BulkModulusLaw::linear_temperature(), EosError::invalid_parameter("K0_prime", kPositiveFinite)},
    };
    for (const auto& c : cases) {
        const Trs m = make(c.rt, 3e-5, c.dk_dt);
        auto r = m.with_temperature_laws(c.c, c.law);
        ASSERT_FALSE(r.has_value()) << c.label;
        EXPECT_EQ(error_of(r), c.expected) << c.label;
    }
    // Zero for both K' terms builds over any reference model; the laws are stored.
    for (const RtModel& rt : movable_models()) {
        const Trs m = built(built(make(rt, 3e-5, 0.0).with_temperature_laws(0.0, BulkModulusLaw::reciprocal_cubic(
                                                                                    1e-6, 2e-9, -1e-12)))
                                .with_linear_pressure_derivative(0.0));
        EXPECT_EQ(m.bulk_modulus_law.beta3, -1e-12);
    }
    const Trs shifted = built(make(bm3()).with_temperature_laws(0.25, BulkModulusLaw::linear_temperature()));
    EXPECT_EQ(shifted.kprime_log_coefficient, 0.25);
}

TEST(ThermalReferenceStateCreate, LinearPressureDerivativeProbesWithTheSmallestShift) {
    EXPECT_EQ(error_of(make(bm3()).with_linear_pressure_derivative(kNaN)),
              EosError::invalid_parameter("dKprime_dT", kFinite));
    // A model that takes no shift is refused under the shift's common name.
    EXPECT_EQ(error_of(make(holzapfel()).with_linear_pressure_derivative(1e-3)),
              EosError::invalid_parameter("kprime_log_coefficient", kNoShift));
    EXPECT_EQ(built(make(holzapfel()).with_linear_pressure_derivative(-0.0)).dkprime_dt, 0.0);
    // The probe is 2^-52, not d: with K0' = 1 - 2^-51 the probe lands on 1 - 2^-52,
    // within the Morse exclusion, however harmless the shift d = 5 itself would be.
    EXPECT_EQ(error_of(make(morse(1.0 - 2 * kEps)).with_linear_pressure_derivative(5.0)),
              EosError::invalid_parameter("K0_prime", "Morse3 requires K0_prime != 1"));
    // And a d that would break the model is not probed as such.
    const Trs baonza = make(RtModel(built(iso::Baonza::create(10, 160, 4.5))));
    EXPECT_EQ(built(baonza.with_linear_pressure_derivative(-100.0)).dkprime_dt, -100.0);
}

// The laws of V0(T): d ln V0/dT is the expansivity for the integrated law; the linear
// and Berman laws are polynomials in T - tr. At tr every law gives V0 itself.
TEST(ThermalReferenceStateLaws, ReferenceVolume) {
    using E = ThermalExpansionLaw;
    const double a0 = 3e-5, a1 = 2e-8;
    struct Case {
        E law;
        double alpha1;
        double (*alpha)(double t);
    };
    const Case cases[] = {
        {E::Constant, 0.0, [](double) { return 3e-5; }},
        {E::LinearTemperature, a1, [](double t) { return 3e-5 + 2e-8 * t; }},
        {E::LinearReferenceTemperature, a1, [](double t) { return 3e-5 + 2e-8 * (t - 300.0); }},
    };
    for (const auto& c : cases) {
        const Trs m = make(bm3(), a0, 0.0, c.alpha1, c.law);
        auto v0 = [&](double t) { return built(m.state_eos(t)).reference_volume(); };
        EXPECT_EQ(v0(300.0), 10.0);
        for (double t : {100.0, 300.0, 1000.0, 2500.0}) {
            const double h = 1e-2;
            const double dln = (std::log(v0(t + h)) - std::log(v0(t - h))) / (2 * h);
            EXPECT_NEAR(dln, c.alpha(t), 1e-9 * c.alpha(t)) << static_cast<int>(c.law) << " " << t;
        }
    }
    const Trs linear = make(bm3(), a0, 0.0, 0.0, E::Constant, ReferenceVolumeLaw::LinearTemperature);
    const Trs berman = make(bm3(), a0, 0.0, a1, E::LinearTemperature, ReferenceVolumeLaw::Berman);
    for (double t : {100.0, 1300.0}) {
        const double dt = t - 300.0;
        EXPECT_NEAR(built(linear.state_eos(t)).reference_volume(), 10.0 * (1.0 + a0 * dt), 1e-14);
        EXPECT_NEAR(built(berman.state_eos(t)).reference_volume(), 10.0 * (1.0 + a0 * dt + a1 * dt * dt / 2), 1e-14);
    }
}

// K0(T): linear in T, or with d(1/K0)/dT = beta1 + 2 beta2 T + 3 beta3 T^2; the K'
// shift d (T - tr) + c (T - tr) ln(T / tr).
TEST(ThermalReferenceStateLaws, BulkModulusAndPressureDerivative) {
    const Trs linear = make(bm3(), 3e-5, -0.02);
    EXPECT_EQ(built(linear.state_eos(300.0)).reference_bulk_modulus(), 160.0);
    EXPECT_NEAR(built(linear.state_eos(800.0)).reference_bulk_modulus(), 150.0, 1e-12);

    const Trs cubic = built(make(bm3(), 3e-5, 0.0).with_temperature_laws(
        0.0, BulkModulusLaw::reciprocal_cubic(1e-6, 2e-10, -3e-14)));
    auto inv_k = [&](double t) { return 1.0 / built(cubic.state_eos(t)).reference_bulk_modulus(); };
    EXPECT_NEAR(inv_k(300.0), 1.0 / 160.0, 1e-18);
    for (double t : {150.0, 700.0, 1500.0}) {
        const double h = 1e-1;
        const double slope = (inv_k(t + h) - inv_k(t - h)) / (2 * h);
        const double expected = 1e-6 + 2 * 2e-10 * t + 3 * -3e-14 * t * t;
        EXPECT_NEAR(slope, expected, 1e-9 * std::fabs(expected)) << t;
    }

    const Trs shifted =
        built(built(make(bm3(4.0)).with_temperature_laws(0.3, BulkModulusLaw::linear_temperature()))
                  .with_linear_pressure_derivative(-1e-3));
    EXPECT_EQ(k0_prime_of(built(shifted.state_eos(300.0))), 4.0);
    // T = 600: -1e-3 * 300 + 0.3 * 300 * ln 2 (ln 2 = 0.6931471805599453).
    // ln 2 as quoted: python3 tests/reference/constants.py.
    EXPECT_NEAR(k0_prime_of(built(shifted.state_eos(600.0))), 4.0 - 0.3 + 90.0 * 0.6931471805599453, 1e-12);
    EXPECT_NEAR(k0_prime_of(built(shifted.state_eos(150.0))), 4.0 + 0.15 + -45.0 * -0.6931471805599453, 1e-12);
}

TEST(ThermalReferenceStateLaws, StatesOutsideTheLawsAreRefused) {
    const EosError bad_t = EosError::invalid_state("temperature", kPositiveFinite);
    const EosError bad_v0 = EosError::invalid_state("temperature", "produces a non-positive reference volume");
    const EosError bad_k0 = EosError::invalid_state("temperature", "produces a non-positive bulk modulus");
    // alpha0 dT = -1 at T = 200 under the linear volume law.
    const Trs linear = make(bm3(), 0.01, 0.0, 0.0, ThermalExpansionLaw::Constant, ReferenceVolumeLaw::LinearTemperature);
    // 1/160 + 1e-4 dT <= 0 for T <= 237.5.
    const Trs cubic = built(make(bm3(), 0.01, 0.0, 0.0, ThermalExpansionLaw::Constant,
                                 ReferenceVolumeLaw::LinearTemperature)
                                .with_temperature_laws(0.0, BulkModulusLaw::reciprocal_cubic(1e-4, 0, 0)));
    const Trs cubic_only = built(make(bm3(), 3e-5, 0.0).with_temperature_laws(
        0.0, BulkModulusLaw::reciprocal_cubic(1e-4, 0, 0)));
    struct Case {
        const Trs* m;
        double t;
        EosError expected;
    };
    for (const Case& c : {Case{&linear, 0.0, bad_t}, Case{&linear, kNaN, bad_t}, Case{&linear, 200.0, bad_v0},
                          Case{&linear, 150.0, bad_v0}, Case{&cubic, 190.0, bad_v0}, Case{&cubic_only, 237.5, bad_k0},
                          Case{&cubic_only, 210.0, bad_k0}}) {
        EXPECT_EQ(error_of(c.m->state_eos(c.t)), c.expected) << c.t;
        // The evaluations report the same, the volume having been checked first.
        EXPECT_EQ(error_of(c.m->thermal_pressure(9.0, c.t)), c.expected) << c.t;
        EXPECT_EQ(error_of(c.m->pressure(9.0, c.t)), c.expected) << c.t;
        EXPECT_EQ(error_of(c.m->thermal_pressure(-9.0, c.t)), EosError::invalid_state("volume", kPositiveFinite));
    }
    EXPECT_TRUE(linear.state_eos(200.5).has_value());
}

// Under the linear bulk-modulus law the state model at tr is the reference model, so
// the thermal pressure is exactly zero there over every movable reference model, and
// stays so with K' terms and non-constant expansion laws.
TEST(ThermalReferenceStateEvaluation, ThermalPressureIsExactlyZeroAtTr) {
    for (const RtModel& rt : movable_models()) {
        std::vector<Trs> variants = {make(rt), make(rt, -2e-5, 0.03, 1e-8, ThermalExpansionLaw::LinearTemperature,
                                                    ReferenceVolumeLaw::Berman)};
        // K' terms too, where the reference model takes a shift.
        auto shifted = make(rt).with_temperature_laws(0.1, BulkModulusLaw::linear_temperature());
        if (shifted) variants.push_back(built(shifted->with_linear_pressure_derivative(2e-3)));
        for (const Trs& m : variants) {
            for (double v : {7.0, 9.5, 10.0, 10.5}) {
                EXPECT_EQ(value(m.thermal_pressure(v, 300.0)), 0.0) << static_cast<int>(rt.tag()) << " " << v;
                EXPECT_EQ(value(m.pressure(v, 300.0)), value(rt.pressure(v))) << static_cast<int>(rt.tag());
            }
        }
    }
}

// The own bulk modulus is the state model's closed form: independent of the step,
// equal to -V dP/dV, checking the step, then the temperature, then the volume. The
// provided expansivity and compressibility divide by exactly this value.
TEST(ThermalReferenceStateEvaluation, OwnBulkModulusIsUsedByTheProvidedOperations) {
    const Trs m = built(built(make(RtModel(built(iso::Vinet::create(10.0, 160.0, 4.5))), 4e-5, -0.025)
                                  .with_temperature_laws(2e-4, BulkModulusLaw::linear_temperature()))
                            .with_linear_pressure_derivative(1e-4));
    for (double v : {8.0, 10.0, 10.6}) {
        for (double t : {150.0, 300.0, 1400.0}) {
            const double k = value(m.bulk_modulus(v, t, 1e-6));
            EXPECT_EQ(value(m.bulk_modulus(v, t, 0.5)), k);
            EXPECT_EQ(value(m.bulk_modulus(v, t, 1e300)), k);
            const double h = 1e-3 * v;
            auto p = [&](double vv) { return value(m.pressure(vv, t)); };
            const double k_fd = -v * derivative(p, v, h);
            EXPECT_NEAR(k, k_fd, 1e-7 * k) << v << " " << t;

            // alpha = ((P(T + dT) - P(T - dT)) / 2dT) / K, to the bit, with this K.
            const double dt = 1e-5 * t;
            const double slope = (value(m.pressure(v, t + dt)) - value(m.pressure(v, t - dt))) / (dt + dt);
            EXPECT_EQ(value(m.thermal_expansivity(v, t, 1e-5)), slope / k) << v << " " << t;
            EXPECT_EQ(value(m.isothermal_compressibility(v, t)), 1.0 / k);
        }
    }
    // The difference quotient the provided operation would have used is not this K.
    const double k_provided = value(m.molvarine::thermal::ThermalEos<Trs>::bulk_modulus(9.0, 700.0, 1e-6));
    EXPECT_NE(k_provided, value(m.bulk_modulus(9.0, 700.0, 1e-6)));

    EXPECT_EQ(error_of(m.bulk_modulus(-1.0, kNaN, 0.0)), EosError::invalid_state("relative_step", kPositiveFinite));
    EXPECT_EQ(error_of(m.bulk_modulus(9.0, 300.0, kInf)), EosError::invalid_state("relative_step", kPositiveFinite));
    EXPECT_EQ(error_of(m.bulk_modulus(-1.0, kNaN, 1e-6)), EosError::invalid_state("temperature", kPositiveFinite));
    EXPECT_EQ(error_of(m.bulk_modulus(-1.0, 300.0, 1e-6)), EosError::invalid_state("volume", kPositiveFinite));
    EXPECT_EQ(error_of(m.isothermal_compressibility(0.0, -1.0)),
              EosError::invalid_state("temperature", kPositiveFinite));
}

// (dP/dT)_V = alpha K_T, and the inversions round-trip; the confined volume with
// f_dac = 0 is the plain volume.
TEST(ThermalReferenceStateEvaluation, MaxwellRelationAndRoundTrips) {
    const std::vector<Trs> models = {
        make(bm3(), 3e-5, -0.02),
        built(built(make(RtModel(built(iso::Vinet::create(10.0, 160.0, 4.5))), 3e-5, 0.0, 1e-8,
                         ThermalExpansionLaw::LinearReferenceTemperature)
                        .with_temperature_laws(1e-4, BulkModulusLaw::reciprocal_cubic(1e-7, 1e-11, 0.0)))
                  .with_linear_pressure_derivative(1e-4)),
        make(RtModel(built(iso::ModifiedTait::create(10.0, 160.0, 4.5, -4.5 / 160.0))), 2e-5, -0.01, 2e-8,
             ThermalExpansionLaw::LinearTemperature, ReferenceVolumeLaw::Berman),
    };
    for (std::size_t i = 0; i < models.size(); ++i) {
        const Trs& m = models[i];
        for (double v : {8.5, 10.0, 10.4}) {
            for (double t : {200.0, 700.0, 1500.0}) {
                auto p = [&](double tt) { return value(m.pressure(v, tt)); };
                const double dp_dt = derivative(p, t, 1e-2 * t);
                const double alpha_k = value(m.thermal_expansivity(v, t, 1e-5)) * value(m.bulk_modulus(v, t, 1e-6));
                EXPECT_NEAR(alpha_k, dp_dt, 1e-6 * std::fabs(dp_dt)) << i << " " << v << " " << t;

                const double pressure = p(t);
                EXPECT_NEAR(value(m.temperature(pressure, v)), t, 1e-7 * t) << i << " " << v << " " << t;
            }
        }
        for (double pressure : {-1.0, 0.0, 20.0, 90.0}) {
            for (double t : {200.0, 300.0, 1500.0}) {
                const double v = value(m.volume(pressure, t));
                EXPECT_LE(std::fabs(value(m.pressure(v, t)) - pressure), 1e-8 * std::max(std::fabs(pressure), 1.0))
                    << i << " " << pressure << " " << t;
                EXPECT_EQ(value(m.volume_with_dac_confinement(pressure, t, 0.0)), v) << i;
            }
        }
        // At the reference pressure the temperature solver accepts its start.
        EXPECT_EQ(value(m.temperature(value(m.rt_eos.pressure(9.0)), 9.0)), 300.0) << i;
    }
}

// An error of the state model at a scan temperature ends the temperature inversion,
// even in the iteration whose other probe brackets the root.
TEST(ThermalReferenceStateEvaluation, TemperatureScanStopsAtAnUnbuildableState) {
    // V0(T) = (1 - 0.004 (T - 300)) V0 vanishes at 550 K. Lower probes 240, 192, 153.6;
    // upper probes 375, 468.75, 585.9...
    const Trs m = make(bm3(), -0.004, 0.0, 0.0, ThermalExpansionLaw::Constant, ReferenceVolumeLaw::LinearTemperature);
    const double v = 9.0;
    const double p_ref = value(m.rt_eos.pressure(v));
    // Bracketed in the second iteration (192 < 200 < 240), before 585.9 K is probed.
    EXPECT_NEAR(value(m.temperature(p_ref + value(m.thermal_pressure(v, 200.0)), v)), 200.0, 1e-6);
    // Bracketed by the third lower probe, but that iteration's upper probe fails.
    EXPECT_EQ(error_of(m.temperature(p_ref + value(m.thermal_pressure(v, 160.0)), v)),
              EosError::invalid_state("temperature", "produces a non-positive reference volume"));
    // A volume inversion at such a temperature fails at its first evaluation.
    EXPECT_EQ(error_of(m.volume(10.0, 600.0)),
              EosError::invalid_state("temperature", "produces a non-positive reference volume"));
}

// A density polynomial cannot move its reference state: the model builds, and every
// evaluation that needs a state model names rt_eos.
TEST(ThermalReferenceStateEvaluation, DensityPolynomialBuildsButNeverEvaluates) {
    const Trs m = built(built(make(density_polynomial()).with_temperature_laws(0.0, BulkModulusLaw::linear_temperature()))
                            .with_linear_pressure_derivative(0.0));
    // The reference model's own refusal, passed through unchanged.
    const EosError expected =
        EosError::invalid_parameter("rt_eos", "density polynomial does not support shifting its reference state");
    const double v = 9.0;
    const double p = value(m.rt_eos.pressure(v));
    const std::vector<std::pair<std::string, Result<double>>> results = {
        {"thermal_pressure", m.thermal_pressure(v, 300.0)},
        {"thermal_pressure_increment", m.thermal_pressure_increment(v, 500.0)},
        {"pressure", m.pressure(v, 300.0)},
        {"bulk_modulus", m.bulk_modulus(v, 300.0, 1e-6)},
        {"thermal_expansivity", m.thermal_expansivity(v, 300.0, 1e-5)},
        {"isothermal_compressibility", m.isothermal_compressibility(v, 300.0)},
        {"dac_thermal_pressure", m.dac_thermal_pressure(v, 300.0, 0.0)},
        {"temperature", m.temperature(p, v)},
        {"volume", m.volume(p, 300.0)},
        {"volume_with_dac_confinement", m.volume_with_dac_confinement(p, 300.0, 0.5)},
    };
    for (const auto& [name, r] : results) {
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(error_of(r), expected) << name << ": " << r.error();
    }
    // A shift of either K' term is refused at building, as for every unshiftable model.
    EXPECT_EQ(error_of(make(density_polynomial()).with_linear_pressure_derivative(1.0)),
              EosError::invalid_parameter("kprime_log_coefficient", kNoShift));
}

}  // namespace
