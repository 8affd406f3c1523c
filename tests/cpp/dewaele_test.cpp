/*
 * Tests Dewaele2006 over the Vinet isotherm: the order and wording of its argument checks, which
 * combinations of zero-point pressure and thermal-pressure reference with_options accepts, thermal
 * pressures and dP/dT against 40-digit references, the pressure rise from Tr under every accepted
 * setting, the high- and low-temperature limits, the constant-gamma case, round trips and the
 * order of state checks. The ten constructor arguments after the isotherm live in Params as an
 * array, so a test changes one by index; build passes them to create and returns the Result
 * unopened, and make also applies with_options.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/dewaele.hpp"
#include "thermal_support.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::error::EosError;
using molvarine::thermal::Dewaele2006;
using molvarine::thermal::ThermalPressureReference;
using molvarine::thermal::ZeroPointPressure;

using namespace molvarine::test_support;

using Model = Dewaele2006<RtModel>;

// Also the first default in Params, so the default models are referenced to this temperature.
constexpr double kTr = 300.0;

// Constructor arguments after rt_eos: tr, theta0, gamma0, gamma_inf, beta,
// anharmonic_a, anharmonic_m, electronic_e, electronic_g, n.
struct Params {
    // Index order: 0 Tr, 1 theta0, 2 gamma0, 3 gamma_inf, 4 beta, 5 anharmonic_a, 6 anharmonic_m,
    // 7 electronic_e, 8 electronic_g, 9 n; gamma_inf 0.5 lies below gamma0 1.5 so gamma varies
    // with volume.
    double v[10] = {kTr, 760.0, 1.5, 0.5, 2.0, 2e-5, 1.5, 5e-5, 1.2, 2.0};
};

// Returns the Result so the tests can inspect create's errors.
Result<Model> build(const Params& p) {
    const double* v = p.v;
    return Model::create(vinet_isotherm(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
}

// Two steps: create with Params, then with_options; the default options are the ones create itself
// sets, as OptionRules checks.
Model make(ZeroPointPressure zp = ZeroPointPressure::Omitted,
           ThermalPressureReference ref = ThermalPressureReference::ReferenceTemperature, const Params& p = {}) {
    return built(built(build(p)).with_options(zp, ref));
}

TEST(Dewaele, CreateChecksInOrderWithExactNamesAndReasons) {
    // Rows pair a Params index with a value and the expected name and reason; the null rows are
    // boundary values that must pass, such as -0.0 for gamma_inf, and gamma_inf equal to gamma0
    // while the next double above it fails.
    const FieldCase cases[] = {
        {2, kNaN, "gamma0", kPositiveFinite},
        {2, 0.0, "gamma0", kPositiveFinite},
        {3, kInf, "gamma_inf", kFinite},
        {3, -1e-300, "gamma_inf", kNotNegative},
        {3, -0.0, nullptr, nullptr},
        {3, 0.0, nullptr, nullptr},
        {3, 1.5, nullptr, nullptr},  // equal to gamma0
        {3, std::nextafter(1.5, 2.0), "gamma_inf", "must not exceed gamma0"},
        {0, 0.0, "Tr", kPositiveFinite},
        {1, -760.0, "theta0", kPositiveFinite},
        {4, 0.0, "beta", kPositiveFinite},
        {5, kNaN, "anharmonic_a", kFinite},
        {5, -1e-9, "anharmonic_a", kNotNegative},
        {5, -0.0, nullptr, nullptr},
        {6, 0.0, "anharmonic_m", kPositiveFinite},
        {7, -kInf, "electronic_e", kFinite},
        {7, -1.0, "electronic_e", kNotNegative},
        {7, 0.0, nullptr, nullptr},
        {8, kInf, "electronic_g", kPositiveFinite},
        {9, 0.0, "n", kPositiveFinite},
    };
    expect_field_checks<Params>(build, cases);
    // gamma0 and gamma_inf come before Tr; the first failure wins.
    Params p;
    // Tr and gamma0 both NaN: the gamma0 error shows the gamma checks run before the Tr check.
    p.v[0] = kNaN;
    p.v[2] = kNaN;
    EXPECT_EQ(error_of(build(p)), EosError::invalid_parameter("gamma0", kPositiveFinite));
    p.v[2] = 1.5;
    // gamma_inf 2.0 exceeds gamma0 1.5 while Tr is still NaN, so the comparison with gamma0 also
    // runs before Tr is checked.
    p.v[3] = 2.0;
    EXPECT_EQ(error_of(build(p)), EosError::invalid_parameter("gamma_inf", "must not exceed gamma0"));
}

TEST(Dewaele, OptionRules) {
    auto base = build(Params{});
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->zero_point_pressure, ZeroPointPressure::Omitted);
    EXPECT_EQ(base->thermal_pressure_reference, ThermalPressureReference::ReferenceTemperature);
    struct Case {
        ZeroPointPressure zp;
        ThermalPressureReference ref;
        const char* name;  // nullptr: accepted
        const char* reason;
    };
    // Including the zero-point pressure is only allowed with AbsoluteZero, and ReferenceIsentrope
    // is always rejected, by a check that runs before the zero-point rule.
    const Case cases[] = {
        {ZeroPointPressure::Omitted, ThermalPressureReference::ReferenceTemperature, nullptr, nullptr},
        {ZeroPointPressure::Omitted, ThermalPressureReference::AbsoluteZero, nullptr, nullptr},
        {ZeroPointPressure::Included, ThermalPressureReference::AbsoluteZero, nullptr, nullptr},
        {ZeroPointPressure::Included, ThermalPressureReference::ReferenceTemperature, "zero_point_pressure",
         "inclusion requires absolute_zero"},
        {ZeroPointPressure::Omitted, ThermalPressureReference::ReferenceIsentrope, "thermal_pressure_reference",
         "reference_isentrope is unsupported for Dewaele2006"},
        // The isentrope rule comes first.
        {ZeroPointPressure::Included, ThermalPressureReference::ReferenceIsentrope, "thermal_pressure_reference",
         "reference_isentrope is unsupported for Dewaele2006"},
    };
    for (const Case& c : cases) {
        auto m = base->with_options(c.zp, c.ref);
        if (c.name == nullptr) {
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(m->zero_point_pressure, c.zp);
            EXPECT_EQ(m->thermal_pressure_reference, c.ref);
            continue;
        }
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(m.error(), EosError::invalid_parameter(c.name, c.reason));
    }
}

// mpmath at 40 digits over the Vinet isotherm (V0 11.248, K0 160, K0' 4): D3 by
// mpmath.quad, theta by integrating gamma(x)/x (not from the closed form), and
// dP/dT from the Debye heat capacity 3nR (4 D3(u) - 3u/(e^u - 1)) plus the T-derivative
// of the quadratic terms.
// The reference values of this file: python3 tests/reference/dewaele.py.
struct Reference {
    double x, t, p_th_from_tr, p_th_absolute_with_zero_point, dp_dt;
};
// Each row: V/V0, T, thermal pressure from Tr, absolute thermal pressure with the zero-point term,
// and dP/dT at constant V.
const Reference kReferences[] = {
    {0.8, 2000.0, 1.0670777344744609808, 1.3550246852447738966, 0.00069861151187828377274},
    {0.5, 1500.0, 0.6750546723401140461, 1.0881037949137418855, 0.00067934018254235271281},
    {1.05, 600.0, 0.18342147033976105688, 0.44098399004732898426, 0.00065672218804633268833},
};

TEST(Dewaele, ThermalPressureMatchesHighPrecisionReference) {
    const Model from_tr = make();
    const Model absolute = make(ZeroPointPressure::Included, ThermalPressureReference::AbsoluteZero);
    for (const Reference& r : kReferences) {
        SCOPED_TRACE(r.x);
        const double v = r.x * kV0;
        EXPECT_NEAR(value(from_tr.thermal_pressure(v, r.t)), r.p_th_from_tr, 1e-11 * r.p_th_from_tr);
        EXPECT_NEAR(value(absolute.thermal_pressure(v, r.t)), r.p_th_absolute_with_zero_point,
                    1e-11 * r.p_th_absolute_with_zero_point);
    }
    // theta at V = 0.8 V0 from the integrated gamma, checked to 1e-12 relative.
    EXPECT_NEAR(value(from_tr.characteristic_temperature(0.8 * kV0)), 1017.2825749576985977, 1e-12 * 1017.28);
}

TEST(Dewaele, MaxwellRelationAlphaKtIsDpDt) {
    // One dP/dT row serves both settings, as the terms that differ between them do not depend on
    // T.
    for (const Model& model :
         {make(), make(ZeroPointPressure::Included, ThermalPressureReference::AbsoluteZero)}) {
        for (const Reference& r : kReferences) {
            SCOPED_TRACE(r.x);
            const double v = r.x * kV0;
            const double alpha = value(model.thermal_expansivity(v, r.t, 1e-5));
            const double k_t = value(model.bulk_modulus(v, r.t, 1e-6));
            // alpha K_T from two finite-difference quantities, held to 1e-7 of the reference
            // slope.
            EXPECT_NEAR(alpha * k_t, r.dp_dt, 1e-7 * r.dp_dt);
        }
    }
}

TEST(Dewaele, IncrementFromTrIsExactlyZeroAtTrUnderEveryOptionSetting) {
    const Model models[] = {
        make(),
        make(ZeroPointPressure::Omitted, ThermalPressureReference::AbsoluteZero),
        make(ZeroPointPressure::Included, ThermalPressureReference::AbsoluteZero),
    };
    for (const Model& model : models) {
        for (double x : {0.4, 0.7, 1.0, 1.1}) {
            SCOPED_TRACE(x);
            const double v = x * kV0;
            // The absolute settings carry a nonzero thermal pressure at Tr, yet the increment from
            // Tr is still exactly zero.
            EXPECT_EQ(value(model.thermal_pressure_increment(v, kTr)), 0.0);
            // The cell's share of the thermal pressure never holds the zero-point pressure.
            EXPECT_EQ(value(model.dac_thermal_pressure(v, kTr, 0.5)), 0.0);
        }
    }
    // Referenced to tr, every term is itself zero there.
    const Model& from_tr = models[0];
    for (double x : {0.4, 0.7, 1.0, 1.1}) {
        const double v = x * kV0;
        EXPECT_EQ(value(from_tr.thermal_pressure(v, kTr)), 0.0);
        EXPECT_EQ(value(from_tr.vibrational_pressure_increment(v, kTr)), 0.0);
        // The two quadratic terms with the anharmonic (2e-5, 1.5) and electronic (5e-5, 1.2)
        // coefficients from Params, each zero at Tr.
        EXPECT_EQ(value(from_tr.quadratic_pressure_increment(v, kTr, 2e-5, 1.5)), 0.0);
        EXPECT_EQ(value(from_tr.quadratic_pressure_increment(v, kTr, 5e-5, 1.2)), 0.0);
        EXPECT_EQ(value(from_tr.temperature(value(from_tr.rt_eos.pressure(v)), v)), kTr);
    }
    // The absolute thermal pressure is not zero at tr; with the zero-point pressure
    // it exceeds the plain absolute one by (9/8) n R gamma theta / V / 1e4.
    const double v = 0.7 * kV0;
    // gamma = (gamma0 - gamma_inf) x^beta + gamma_inf with beta = 2: 1.0 x 0.49 + 0.5 = 0.99 at x
    // = 0.7.
    const double gamma = (1.5 - 0.5) * 0.7 * 0.7 + 0.5;
    const double theta = value(from_tr.characteristic_temperature(v));
    EXPECT_GT(value(models[1].thermal_pressure(v, kTr)), 0.0);
    EXPECT_NEAR(value(models[2].thermal_pressure(v, kTr)) - value(models[1].thermal_pressure(v, kTr)),
                9.0 / 8.0 * 2.0 * kR * gamma * theta / v / 1e4, 1e-14);
}

TEST(Dewaele, IncrementIsTheSameWhateverTheReference) {
    // Measured from tr directly or as a difference of absolute pressures, the rise of
    // the thermal pressure from tr is one physical quantity.
    const Model from_tr = make();
    const Model absolute = make(ZeroPointPressure::Included, ThermalPressureReference::AbsoluteZero);
    for (double x : {0.45, 0.9, 1.08}) {
        for (double t : {50.0, 700.0, 2500.0}) {
            const double v = x * kV0;
            const double a = value(from_tr.thermal_pressure_increment(v, t));
            // Relative tolerance, floored at 1 for increments near zero, such as at T = 700 close
            // to Tr.
            EXPECT_NEAR(value(absolute.thermal_pressure_increment(v, t)), a, 1e-13 * std::max(1.0, std::fabs(a)));
            // The cell's share is a fraction of the increment alone, here 0.25 of it.
            EXPECT_NEAR(value(absolute.dac_thermal_pressure(v, t, 0.25)), 0.25 * a, 1e-13);
        }
    }
}

TEST(Dewaele, LimitsOfTheAbsoluteThermalPressure) {
    Params harmonic;
    // Zeroing both quadratic coefficients leaves only the Debye vibrational pressure, whose limits
    // have closed forms.
    harmonic.v[5] = 0.0;  // anharmonic_a
    harmonic.v[7] = 0.0;  // electronic_e
    const Model model = make(ZeroPointPressure::Omitted, ThermalPressureReference::AbsoluteZero, harmonic);
    for (double x : {0.5, 1.0}) {
        const double v = x * kV0;
        const double gamma = (1.5 - 0.5) * x * x + 0.5;
        // Dulong-Petit: (dP/dT)_V -> gamma 3 n R / V / 1e4 far above theta.
        const double t = 1.0e6;
        const double slope = value(model.thermal_expansivity(v, t, 1e-5)) * value(model.bulk_modulus(v, t, 1e-6));
        // n = 2 in the Dulong-Petit slope gamma 3 n R / V / 1e4.
        EXPECT_NEAR(slope / (gamma * 3.0 * 2.0 * kR / v / 1e4), 1.0, 1e-6) << x;
        // Debye T^4 law far below theta: E = (3/5) pi^4 n R T^4 / theta^3.
        const double cold = 2.0;
        const double theta = value(model.characteristic_temperature(v));
        const double e = 0.6 * std::pow(M_PI, 4) * 2.0 * kR * std::pow(cold, 4) / std::pow(theta, 3);
        // With AbsoluteZero and the zero-point term omitted, the thermal pressure is gamma E / V /
        // 1e4.
        EXPECT_NEAR(value(model.thermal_pressure(v, cold)) / (gamma * e / v / 1e4), 1.0, 1e-9) << x;
    }
}

TEST(Dewaele, ConstantGammaWhenGammaInfEqualsGamma0) {
    Params p;
    // gamma_inf = gamma0 = 1.5 makes gamma constant, so theta = 760 x^-1.5, e.g. about 1062 at x =
    // 0.8.
    p.v[3] = 1.5;
    const Model model = make(ZeroPointPressure::Omitted, ThermalPressureReference::ReferenceTemperature, p);
    EXPECT_EQ(value(model.characteristic_temperature(kV0)), 760.0);
    for (double x : {0.3, 0.8, 1.2}) {
        EXPECT_NEAR(value(model.characteristic_temperature(x * kV0)), 760.0 * std::pow(x, -1.5), 1e-12 * 760.0);
    }
}

TEST(Dewaele, VolumeAndTemperatureRoundTrip) {
    const Model models[] = {
        make(),
        make(ZeroPointPressure::Included, ThermalPressureReference::AbsoluteZero),
    };
    for (const Model& model : models) {
        // Confinement with f_dac = 0 is the plain volume.
        auto free_cell = [&](double p, double v, double t) {
            // With an f_dac of 0 the confined volume must equal the solved volume v.
            EXPECT_NEAR(value(model.volume_with_dac_confinement(p, t, 0.0)), v, 1e-9 * v);
        };
        expect_volume_and_temperature_round_trips(model, {0.45 * kV0, 0.8 * kV0, 1.05 * kV0},
                                                  {100.0, 300.0, 2000.0, 4000.0}, free_cell);
    }
}

TEST(Dewaele, StateChecksInEvaluationOrder) {
    const EosError volume = EosError::invalid_state("volume", kPositiveFinite);
    const EosError temperature = EosError::invalid_state("temperature", kPositiveFinite);
    const Model from_tr = make();
    const Model absolute = make(ZeroPointPressure::Omitted, ThermalPressureReference::AbsoluteZero);
    for (const Model* m : {&from_tr, &absolute}) {
        // Volume 0 and temperature NaN: the volume error comes first.
        EXPECT_EQ(error_of(m->thermal_pressure(0.0, kNaN)), volume);
        EXPECT_EQ(error_of(m->thermal_pressure(kV0, -1.0)), temperature);
        EXPECT_EQ(error_of(m->characteristic_temperature(kInf)), volume);
        // The quadratic term checks volume and then temperature the same way.
        EXPECT_EQ(error_of(m->quadratic_pressure_increment(-1.0, kNaN, 1.0, 1.0)), volume);
        EXPECT_EQ(error_of(m->quadratic_pressure_increment(kV0, 0.0, 1.0, 1.0)), temperature);
    }
    // Referenced to tr, the reference energy is formed before the temperature is
    // looked at: where theta overflows (gamma = 1.5 at x = 1e-300) that error comes first.
    Params steep;
    // Constant gamma 1.5: at x = 1e-300, theta = 760 (1e-300)^-1.5 = 760e450, which overflows.
    steep.v[3] = 1.5;
    const Model steep_from_tr = make(ZeroPointPressure::Omitted, ThermalPressureReference::ReferenceTemperature, steep);
    const Model steep_absolute = make(ZeroPointPressure::Omitted, ThermalPressureReference::AbsoluteZero, steep);
    const double tiny = 1e-300 * kV0;
    // The temperature is NaN, yet the overflowing reference energy at Tr fails first.
    EXPECT_EQ(error_of(steep_from_tr.vibrational_pressure_increment(tiny, kNaN)), EosError::non_finite_result());
    // Without a Tr reference no energy is formed first, so the NaN temperature is reported.
    EXPECT_EQ(error_of(steep_absolute.vibrational_pressure_increment(tiny, kNaN)), temperature);
    // A theta / T that underflows to zero is the Debye function's argument error.
    Params cold;
    // With theta0 = 1e-20 and T = 1e308, theta/T ~ 1e-328 lies below the smallest subnormal double
    // and rounds to zero.
    cold.v[1] = 1e-20;  // theta0
    EXPECT_EQ(make(ZeroPointPressure::Omitted, ThermalPressureReference::ReferenceTemperature, cold)
                  .thermal_pressure(kV0, 1e308)
                  .error(),
              EosError::invalid_state("Debye-function argument", kPositiveFinite));
}

}  // namespace
