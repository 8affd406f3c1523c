#include <gtest/gtest.h>

#include <cmath>

#include "isothermal_eos.hpp"
#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/multi_oscillator.hpp"
#include "thermal_support.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::error::EosError;
using molvarine::thermal::MultiOscillatorGruneisen;
using molvarine::thermal::VolumeTerms;

using namespace molvarine::test_support;

constexpr double kTr = 300.0;

// Field values in constructor order (after rt_eos): Tr, QE1o, mE1, QE2o, mE2, delta, t,
// a_0, m, g, e_0, beta, QBo, d, mb, QB1o, d1, mb1, n. Both Bose modes are switched on
// and the weights (6.5) deliberately differ from 3 n.
struct Params {
    double v[19] = {kTr, 300.0, 3.0, 700.0, 2.0, 0.05, 1.5, 10.0, 3.0, 1.5, 20.0, 0.5,
                    500.0, 2.0, 1.0, 900.0, 1.5, 0.5, 2.0};
};

// Over a constant bulk modulus (K' = 0) a negative t keeps gamma positive.
Params counting_params() {
    Params p;
    p.v[6] = -1.0;
    return p;
}

template <class E>
Result<MultiOscillatorGruneisen<E>> build(E rt, const Params& p) {
    const double* v = p.v;
    return MultiOscillatorGruneisen<E>::create(rt, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                               v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18]);
}

using Model = MultiOscillatorGruneisen<RtModel>;

Model make(const Params& p = {}) { return built(build(vinet_isotherm(), p)); }

// A constant-bulk-modulus isotherm P = K ln(V0 / V) that counts its pressure
// evaluations and refuses volumes above `limit`.
struct CountingIsotherm : molvarine::IsothermalEos<CountingIsotherm> {
    double v0 = kV0;
    double k = 160.0;
    double limit = kInf;
    long* pressure_calls = nullptr;

    Result<double> pressure(double v) const {
        if (pressure_calls != nullptr) ++*pressure_calls;
        if (v > limit) return molvarine::fail(EosError::invalid_state("volume", "beyond the test isotherm"));
        return k * std::log(v0 / v);
    }
    Result<double> bulk_modulus(double) const { return k; }
    double reference_volume() const { return v0; }
};

// The model over the counting isotherm, its pressure evaluations added up in `calls`.
MultiOscillatorGruneisen<CountingIsotherm> counting_model(long& calls) {
    CountingIsotherm iso;
    iso.pressure_calls = &calls;
    return built(build(iso, counting_params()));
}

TEST(MultiOscillator, ConstructorChecksFieldsInOrderWithTheirNames) {
    const FieldCase cases[] = {
        {0, 0.0, "Tr", kPositiveFinite},     {1, -1.0, "QE1o", kPositiveFinite}, {2, kInf, "mE1", kFinite},
        {2, -1e-300, "mE1", kNotNegative},   {2, -0.0, nullptr, nullptr},         {2, 0.0, nullptr, nullptr},
        {3, kNaN, "QE2o", kPositiveFinite},  {4, -kInf, "mE2", kFinite},          {4, -2.0, "mE2", kNotNegative},
        {5, kNaN, "delta", kFinite},         {6, kInf, "t", kFinite},             {7, kNaN, "a_0", kFinite},
        {8, kNaN, "m", kFinite},             {9, kNaN, "g", kFinite},             {10, kNaN, "e_0", kFinite},
        {11, kNaN, "beta", kFinite},         {12, 0.0, "QBo", kPositiveFinite},   {13, -0.0, "d", kPositiveFinite},
        {14, kNaN, "mb", kFinite},           {14, -1.0, "mb", kNotNegative},      {15, kInf, "QB1o", kPositiveFinite},
        {16, 0.0, "d1", kPositiveFinite},    {17, kInf, "mb1", kFinite},          {17, -1e-300, "mb1", kNotNegative},
        {18, 0.0, "n", kPositiveFinite},     {5, -3.0, nullptr, nullptr},         {11, -2.0, nullptr, nullptr},
        {7, -5.0, nullptr, nullptr},         {18, 100.0, nullptr, nullptr},  // weights far from 3 n pass
    };
    expect_field_checks<Params>([](const Params& p) { return build(vinet_isotherm(), p); }, cases);
    // Only the first failing field is reported.
    Params p;
    p.v[0] = kNaN;
    p.v[18] = -1.0;
    EXPECT_EQ(error_of(build(vinet_isotherm(), p)), EosError::invalid_parameter("Tr", kPositiveFinite));
    p.v[0] = kTr;
    p.v[2] = -1.0;
    p.v[12] = 0.0;
    EXPECT_EQ(error_of(build(vinet_isotherm(), p)), EosError::invalid_parameter("mE1", kNotNegative));
}

// Reference values from mpmath at 40 digits over the Vinet isotherm (V0 11.248, K0 160,
// K0' 4), with K' = dK/dP by mpmath differentiation of the closed-form K(V), gamma /x
// integrated by mpmath.quad, and the oscillator energies written from their
// definitions (Einstein theta/2 + theta/(e^u - 1); Bose with z = (1 + w)^(-d)).
// dP/dT differentiates the oscillator sum in T.
// The reference values of this file: python3 tests/reference/multi_oscillator.py.
struct Reference {
    double x, t, gamma, scale, p_th, dp_dt;
};
const Reference kReferences[] = {
    {0.35, 3000.0, 0.78658203565409810644, 3.0874775092148006927, 2.4546832296131793459, 0.0010628692990954944504},
    {0.5, 2000.0, 0.93969452702637995136, 2.272570717283932972, 1.3047320888865390643, 0.00088401540337139896156},
    {0.8, 1200.0, 1.2651074513020058137, 1.3651303913894389447, 0.60964549035660387886, 0.00074684178870939374102},
    {1.1, 500.0, 1.7371706422516994065, 0.85540261742010599576, 0.13401095751977671613, 0.00070380339862579534149},
};

TEST(MultiOscillator, VolumeTermsAndThermalPressureMatchHighPrecisionReference) {
    const Model model = make();
    for (const Reference& r : kReferences) {
        SCOPED_TRACE(r.x);
        const double v = r.x * kV0;
        auto terms = model.volume_terms(v);
        ASSERT_TRUE(terms.has_value()) << terms.error();
        EXPECT_NEAR(terms->gamma, r.gamma, 1e-8 * r.gamma);
        // All four characteristic temperatures carry the same scale factor.
        EXPECT_NEAR(terms->theta_e1 / 300.0, r.scale, 1e-9 * r.scale);
        EXPECT_NEAR(terms->theta_e2 / 700.0, r.scale, 1e-9 * r.scale);
        EXPECT_NEAR(terms->theta_b / 500.0, r.scale, 1e-9 * r.scale);
        EXPECT_NEAR(terms->theta_b1 / 900.0, r.scale, 1e-9 * r.scale);
        EXPECT_NEAR(value(model.thermal_pressure(v, r.t)), r.p_th, 1e-8 * r.p_th);
        EXPECT_NEAR(value(model.thermal_pressure_from_terms(r.t, *terms)), r.p_th, 1e-8 * r.p_th);
    }
}

TEST(MultiOscillator, MaxwellRelationAlphaKtIsDpDt) {
    const Model model = make();
    for (const Reference& r : kReferences) {
        SCOPED_TRACE(r.x);
        const double v = r.x * kV0;
        const double alpha = value(model.thermal_expansivity(v, r.t, 1e-5));
        const double k_t = value(model.bulk_modulus(v, r.t, 1e-6));
        EXPECT_NEAR(alpha * k_t, r.dp_dt, 1e-6 * r.dp_dt);
    }
}

TEST(MultiOscillator, ThermalPressureIsExactlyZeroAtTrAndTemperatureReturnsTr) {
    const Model model = make();
    for (double x : {0.3, 0.45, 0.7, 0.999, 1.0, 1.2}) {
        SCOPED_TRACE(x);
        const double v = x * kV0;
        EXPECT_EQ(value(model.thermal_pressure(v, kTr)), 0.0);
        EXPECT_EQ(value(model.thermal_pressure_increment(v, kTr)), 0.0);
        const double p_ref = value(model.rt_eos.pressure(v));
        EXPECT_EQ(value(model.temperature(p_ref, v)), kTr);
    }
}

TEST(MultiOscillator, AtTheReferenceVolumeTheCharacteristicTemperaturesAreTheirInputs) {
    long calls = 0;
    const auto model = counting_model(calls);
    auto terms = model.volume_terms(kV0);
    ASSERT_TRUE(terms.has_value());
    EXPECT_EQ(terms->theta_e1, 300.0);
    EXPECT_EQ(terms->theta_e2, 700.0);
    EXPECT_EQ(terms->theta_b, 500.0);
    EXPECT_EQ(terms->theta_b1, 900.0);
    // P, and the two pressures of K': no quadrature sample at x = 1.
    EXPECT_EQ(calls, 3);
    // With gamma > 0 expansion lowers them and compression raises them.
    const Model vinet_model = make();
    EXPECT_LT(built(vinet_model.volume_terms(1.1 * kV0)).theta_e1, 300.0);
    EXPECT_GT(built(vinet_model.volume_terms(0.9 * kV0)).theta_e1, 300.0);
}

TEST(MultiOscillator, HighTemperatureSlopeIsTheClassicalLimit) {
    // Einstein modes only and no quadratic terms: (dP/dT)_V -> gamma R (mE1 + mE2) / V / 1e4.
    Params p;
    p.v[7] = 0.0;   // a_0
    p.v[10] = 0.0;  // e_0
    p.v[14] = 0.0;  // mb
    p.v[17] = 0.0;  // mb1
    const Model model = make(p);
    for (double x : {0.4, 0.8, 1.0}) {
        const double v = x * kV0;
        const double t = 2.0e5;
        const double gamma = built(model.volume_terms(v)).gamma;
        const double slope = value(model.thermal_expansivity(v, t, 1e-5)) * value(model.bulk_modulus(v, t, 1e-6));
        EXPECT_NEAR(slope / (gamma * kR * 5.0 / v / 1e4), 1.0, 1e-5) << x;
    }
}

TEST(MultiOscillator, VolumeAndTemperatureRoundTrip) {
    expect_volume_and_temperature_round_trips(make(), {0.4 * kV0, 0.6 * kV0, 0.9 * kV0, 1.05 * kV0},
                                              {150.0, 300.0, 1500.0, 3000.0});
}

TEST(MultiOscillator, TemperatureInversionFormsTheVolumeTermsOnce) {
    long calls = 0;
    const auto model = counting_model(calls);
    const double v = 0.6 * kV0;
    ASSERT_TRUE(model.thermal_pressure(v, 1000.0).has_value());
    const long per_evaluation = calls;
    const double p = value(model.pressure(v, 1800.0));
    calls = 0;
    EXPECT_NEAR(value(model.temperature(p, v)), 1800.0, 1e-6);
    // One reference pressure and one set of volume terms, however many solver steps.
    EXPECT_EQ(calls, per_evaluation + 1);
}

TEST(MultiOscillator, ErrorsComeInEvaluationOrder) {
    CountingIsotherm iso;
    iso.limit = 1.2 * kV0;
    auto model = build(iso, counting_params());
    ASSERT_TRUE(model.has_value());
    const EosError volume = EosError::invalid_state("volume", kPositiveFinite);
    const EosError temperature = EosError::invalid_state("temperature", kPositiveFinite);
    const EosError beyond = EosError::invalid_state("volume", "beyond the test isotherm");
    // The volume is checked, and all the volume work done, before the temperature.
    EXPECT_EQ(error_of(model->thermal_pressure(-1.0, kNaN)), volume);
    EXPECT_EQ(error_of(model->thermal_pressure(1.5 * kV0, kNaN)), beyond);
    EXPECT_EQ(error_of(model->thermal_pressure(0.8 * kV0, 0.0)), temperature);
    // K' probes the isotherm just above the volume itself.
    EXPECT_EQ(error_of(model->thermal_pressure(iso.limit, 500.0)), beyond);
    EXPECT_EQ(error_of(model->temperature(kNaN, -1.0)), EosError::invalid_state("pressure", kFinite));
    EXPECT_EQ(error_of(model->temperature(1.0, 0.0)), volume);
    EXPECT_EQ(error_of(model->temperature(1.0, 1.5 * kV0)), beyond);

    // V / V0 overflowing passes the reference model but not the ratio check.
    CountingIsotherm small;
    small.v0 = 0.5;
    auto tiny_v0 = build(small, counting_params());
    ASSERT_TRUE(tiny_v0.has_value());
    EXPECT_EQ(error_of(tiny_v0->volume_terms(1.7e308)), EosError::invalid_state("volume ratio", kPositiveFinite));
    // The reference model is asked for P, K and K' before the ratio is tested, so its
    // own failure at that volume is the one reported.
    small.limit = 1e308;
    auto refusing = build(small, counting_params());
    ASSERT_TRUE(refusing.has_value());
    EXPECT_EQ(error_of(refusing->volume_terms(1.7e308)), beyond);
}

TEST(MultiOscillator, SwitchedOffModeIsStillEvaluated) {
    // mb = 0: a Bose mode whose compressed theta overflows still fails the call, while a
    // finite one adds exactly nothing.
    Params off;
    off.v[14] = 0.0;
    Params huge = off;
    huge.v[12] = 1e308;  // QBo
    const double v = 0.8 * kV0;
    EXPECT_EQ(error_of(make(huge).thermal_pressure(v, 1000.0)), EosError::non_finite_result());
    Params other = off;
    other.v[12] = 1.0;
    EXPECT_EQ(value(make(off).thermal_pressure(v, 1000.0)), value(make(other).thermal_pressure(v, 1000.0)));
}

TEST(MultiOscillator, QuadraticTermsAloneWithoutOscillators) {
    // All weights zero: P_th = A (T^2 - tr^2) / 1e4 with A = 1.5 n R 1e-6 (a_0 m x^m + e_0 g x^g) / V.
    Params p;
    p.v[2] = p.v[4] = p.v[14] = p.v[17] = 0.0;
    const Model model = make(p);
    const double x = 0.7;
    const double v = x * kV0;
    const double t = 2500.0;
    const double a = 1.5 * 2.0 * kR * 1e-6 * (10.0 * 3.0 * std::pow(x, 3.0) + 20.0 * 1.5 * std::pow(x, 1.5)) / v;
    EXPECT_NEAR(value(model.thermal_pressure(v, t)), a * (t * t - kTr * kTr) / 1e4, 1e-14);
}

TEST(SokolovaGruneisenIntegrand, ValuesAndSingularities) {
    // (9 K K' + 2 P t' - 3 K - 6 K t') / (6 (3 K - 2 P t')) + delta, over x, with
    // t' = t - cbrt(x) beta; mpmath at 40 digits.
    using molvarine::thermal::sokolova_gruneisen_integrand;
    EXPECT_NEAR(value(sokolova_gruneisen_integrand(0.9, 10.0, 180.0, 4.2, 0.1, 0.5, 0.3)), 2.199060341376757581,
                1e-14 * 2.2);
    // At x = 1, P = 0, t = beta = delta = 0: (3 K' - 1) / 6.
    EXPECT_NEAR(value(sokolova_gruneisen_integrand(1.0, 0.0, 160.0, 4.0, 0.0, 0.0, 0.0)), 11.0 / 6.0, 1e-15);
    struct Case {
        const char* what;
        double x, p, k, kp, delta, t, beta;
    };
    const Case singular[] = {
        {"x = 0", 0.0, 10.0, 180.0, 4.2, 0.1, 0.5, 0.3},
        {"3K = 2Pt'", 1.0, 30.0, 10.0, 4.0, 0.0, 0.5, 0.0},
        {"NaN argument (nothing is checked)", 1.0, kNaN, 160.0, 4.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : singular) {
        auto r = sokolova_gruneisen_integrand(c.x, c.p, c.k, c.kp, c.delta, c.t, c.beta);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), EosError::non_finite_result()) << c.what;
    }
}

}  // namespace
