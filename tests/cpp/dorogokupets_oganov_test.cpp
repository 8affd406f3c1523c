#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/dorogokupets_oganov.hpp"
#include "thermal_support.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::error::EosError;
using molvarine::thermal::DorogokupetsOganov2007;
using molvarine::thermal::ThermodynamicTerms;

using namespace molvarine::test_support;

using Model = DorogokupetsOganov2007<RtModel>;

constexpr double kTr = 298.15;

// Constructor arguments after rt_eos, in field order.
enum Field {
    Tr, ThetaB1, DB1, MB1, ThetaB2, DB2, MB2, ThetaE1, ME1, ThetaE2, ME2, Gamma0, GammaInf, Beta,
    AnharmonicA, AnharmonicM, ElectronicE, ElectronicG, DefectH, DefectS, N, kFieldCount
};

// Multiplicities 4 x 1.5 = 3 n; every term of the free energy switched on.
struct Params {
    double v[kFieldCount] = {kTr, 500.0, 2.0, 1.5, 800.0, 1.5, 1.5, 300.0, 1.5, 700.0, 1.5,
                             1.5, 0.6, 1.8, 15.0, 5.0, 50.0, 1.2, 30000.0, 2.0, 2.0};
};

Result<Model> build(const Params& p) {
    const double* v = p.v;
    return Model::create(vinet_isotherm(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                         v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20]);
}

Model make(const Params& p = {}) { return built(build(p)); }

// Only the quasi-harmonic oscillators: no anharmonic or electronic term, and a defect
// enthalpy so large that the defect term underflows to zero.
Params harmonic() {
    Params p;
    p.v[AnharmonicA] = 0.0;
    p.v[ElectronicE] = 0.0;
    p.v[DefectH] = 1e9;
    return p;
}

ThermodynamicTerms terms(const Model& m, double v, double t) {
    auto r = m.thermodynamic_terms(v, t);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : ThermodynamicTerms{kNaN, kNaN, kNaN, kNaN};
}

TEST(DorogokupetsOganov, CreateChecksInOrderWithExactNamesAndReasons) {
    const FieldCase cases[] = {
        {Tr, 0.0, "Tr", kPositiveFinite},
        {ThetaB1, kNaN, "theta_B1", kPositiveFinite},
        {DB1, -1.0, "d_B1", kPositiveFinite},
        {MB1, 0.0, "m_B1", kPositiveFinite},
        {ThetaB2, kInf, "theta_B2", kPositiveFinite},
        {DB2, 0.0, "d_B2", kPositiveFinite},
        {MB2, -0.0, "m_B2", kPositiveFinite},
        {ThetaE1, -300.0, "theta_E1", kPositiveFinite},
        {ME1, kNaN, "m_E1", kPositiveFinite},
        {ThetaE2, 0.0, "theta_E2", kPositiveFinite},
        {ME2, -1.5, "m_E2", kPositiveFinite},
        {Gamma0, 0.0, "gamma0", kPositiveFinite},
        {GammaInf, 0.0, "gamma_inf", kPositiveFinite},  // must be positive here
        {GammaInf, 3.0, nullptr, nullptr},  // and may exceed gamma0
        {Beta, kInf, "beta", kPositiveFinite},
        {AnharmonicA, kNaN, "anharmonic_a", kFinite},
        {AnharmonicA, -15.0, nullptr, nullptr},
        {AnharmonicM, kInf, "anharmonic_m", kFinite},
        {AnharmonicM, 0.0, nullptr, nullptr},
        {AnharmonicM, -2.0, nullptr, nullptr},
        {ElectronicE, -kInf, "electronic_e", kFinite},
        {ElectronicE, -50.0, nullptr, nullptr},
        {ElectronicG, kNaN, "electronic_g", kFinite},
        {ElectronicG, -1.0, nullptr, nullptr},
        {DefectH, 0.0, "defect_H", kPositiveFinite},
        {DefectS, kNaN, "defect_S", kFinite},
        {DefectS, -3.0, nullptr, nullptr},
        {N, 0.0, "n", kPositiveFinite},
    };
    expect_field_checks<Params>(build, cases);
    Params p;
    p.v[Tr] = kNaN;
    p.v[ThetaB1] = kNaN;
    EXPECT_EQ(error_of(build(p)), EosError::invalid_parameter("Tr", kPositiveFinite));
    p = Params{};
    p.v[DefectS] = kNaN;
    p.v[N] = 0.0;
    EXPECT_EQ(error_of(build(p)), EosError::invalid_parameter("defect_S", kFinite));
    // The multiplicity rule comes last: here n = 0 is reported, not the sum.
    p = Params{};
    p.v[N] = 0.0;
    p.v[ME2] = 100.0;
    EXPECT_EQ(error_of(build(p)), EosError::invalid_parameter("n", kPositiveFinite));
}

TEST(DorogokupetsOganov, MultiplicitiesMustSumToThreeTimesTheAtomCount) {
    const EosError sum_error =
        EosError::invalid_parameter("oscillator multiplicities", "must sum to three times the atom count");
    // Binary-exact cases: with n = 2^-12 (resp. 2^-8) and three weights of 2^-30 the
    // computed difference s - 3 n is exactly +0.005 (resp. -0.005), checked with
    // Python's fractions; the next double of the first weight leaves the tolerance.
    const double tiny = 0x1p-30;
    struct Case {
        double m_b1, m_b2, m_e1, m_e2, n;
        bool accepted;
    };
    const double above = 0.005732419081032276;
    const double below = 0.006718747206032276;
    const Case cases[] = {
        {1.5, 1.5, 1.5, 1.5, 2.0, true},
        {1.5, 1.5, 1.5, 1.504, 2.0, true},
        {1.5, 1.5, 1.5, 1.496, 2.0, true},
        {1.5, 1.5, 1.5, 1.53, 2.0, false},
        {1.5, 1.5, 1.5, 1.47, 2.0, false},
        {above, tiny, tiny, tiny, 0x1p-12, true},
        {std::nextafter(above, 1.0), tiny, tiny, tiny, 0x1p-12, false},
        {below, tiny, tiny, tiny, 0x1p-8, true},
        {std::nextafter(below, 0.0), tiny, tiny, tiny, 0x1p-8, false},
    };
    for (const Case& c : cases) {
        Params p;
        p.v[MB1] = c.m_b1;
        p.v[MB2] = c.m_b2;
        p.v[ME1] = c.m_e1;
        p.v[ME2] = c.m_e2;
        p.v[N] = c.n;
        auto m = build(p);
        EXPECT_EQ(m.has_value(), c.accepted) << c.m_b1 << " " << c.m_e2 << " " << c.n;
        if (!m) {
            EXPECT_EQ(m.error(), sum_error);
        }
    }
}

TEST(DorogokupetsOganov, ThermalPressureIsExactlyZeroAtTrAndIsItsOwnIncrement) {
    const Model model = make();
    for (double x : {0.4, 0.75, 1.0, 1.1}) {
        SCOPED_TRACE(x);
        const double v = x * kV0;
        EXPECT_EQ(value(model.thermal_pressure(v, kTr)), 0.0);
        EXPECT_EQ(value(model.temperature(value(model.rt_eos.pressure(v)), v)), kTr);
        for (double t : {10.0, 1000.0, 3000.0}) {
            EXPECT_EQ(value(model.thermal_pressure_increment(v, t)), value(model.thermal_pressure(v, t)));
            EXPECT_EQ(value(model.thermal_pressure(v, t)),
                      value(model.absolute_nonreference_pressure(v, t)) -
                          value(model.absolute_nonreference_pressure(v, kTr)));
        }
    }
}

// Every combination of signs of the anharmonic, electronic and defect-entropy terms.
std::vector<Params> sign_combinations() {
    std::vector<Params> all;
    for (double a : {15.0, -15.0}) {
        for (double e : {50.0, -50.0}) {
            for (double s : {2.0, -2.0}) {
                Params p;
                p.v[AnharmonicA] = a;
                p.v[ElectronicE] = e;
                p.v[DefectS] = s;
                p.v[DefectH] = 15000.0;  // a defect term that matters at 2500 K
                all.push_back(p);
            }
        }
    }
    return all;
}

TEST(DorogokupetsOganov, FreeEnergyConsistency) {
    // P_abs = -dF/dV / 1e4, S = -dF/dT, Cv = dE/dT = T dS/dT, by finite differences of
    // the closed-form F and E.
    for (const Params& p : sign_combinations()) {
        const Model model = make(p);
        for (double x : {0.5, 0.9, 1.1}) {
            for (double t : {150.0, 900.0, 2500.0}) {
                SCOPED_TRACE(testing::Message() << "a " << p.v[AnharmonicA] << " e " << p.v[ElectronicE] << " S "
                                                << p.v[DefectS] << " x " << x << " T " << t);
                const double v = x * kV0;
                const ThermodynamicTerms here = terms(model, v, t);
                auto f_of_v = [&](double vv) { return terms(model, vv, t).helmholtz_free_energy; };
                auto f_of_t = [&](double tt) { return terms(model, v, tt).helmholtz_free_energy; };
                auto e_of_t = [&](double tt) { return terms(model, v, tt).internal_energy; };
                auto s_of_t = [&](double tt) { return terms(model, v, tt).entropy; };
                const double p_abs = value(model.absolute_nonreference_pressure(v, t));
                const double p_fd = -derivative(f_of_v, v, 1e-4 * v) / 1e4;
                EXPECT_NEAR(p_abs, p_fd, 1e-8 * std::max(1.0, std::fabs(p_abs)));
                const double s_fd = -derivative(f_of_t, t, 1e-3 * t);
                EXPECT_NEAR(here.entropy, s_fd, 1e-7 * std::max(1.0, std::fabs(here.entropy)));
                const double cv_fd = derivative(e_of_t, t, 1e-3 * t);
                EXPECT_NEAR(here.heat_capacity_v, cv_fd, 1e-7 * std::max(1.0, std::fabs(cv_fd)));
                EXPECT_NEAR(here.heat_capacity_v, t * derivative(s_of_t, t, 1e-3 * t),
                            1e-7 * std::max(1.0, std::fabs(cv_fd)));
            }
        }
    }
}

// mpmath at 50 digits: F written from the definition of the free energy alone
// (Bose term T ln(1 - (1 + theta/(d T))^-d), Einstein term T ln(1 - e^-u), the
// anharmonic, electronic and defect terms), theta_i from the integral of gamma dln V;
// S = -dF/dT, E = F + T S, Cv = -T d2F/dT2 and P_abs = -dF/dV / 1e4 by mpmath.diff.
// These pin the constants (1e-6, 1.5 n R, the defect exponent) that the self-consistency
// checks above cannot see.
// The reference values of this file: python3 tests/reference/dorogokupets_oganov.py.
TEST(DorogokupetsOganov, ThermalFunctionsMatchHighPrecisionReference) {
    struct Reference {
        double a, e, s, x, t, f, energy, entropy, cv, p_abs;
    };
    const Reference references[] = {
        {15, 50, 2, 0.8, 2500, -170485.92161591669251, 121334.38451695446009, 116.72812245314846104,
         55.006584671452820906, 1.5922368860834563434},
        {-15, -50, -2, 1.1, 1200, -62531.419206467268896, 53508.33923645236378, 96.69979870243302723,
         45.936208306677766725, 0.75254411669434771285},
        {15, -50, 2, 0.5, 4000, -254929.93677891401779, 175975.9742322072601, 107.72647775278031947,
         44.234293482399372794, 2.6199910608597768777},
    };
    for (const Reference& r : references) {
        SCOPED_TRACE(testing::Message() << "x " << r.x << " T " << r.t);
        Params p;
        p.v[AnharmonicA] = r.a;
        p.v[ElectronicE] = r.e;
        p.v[DefectS] = r.s;
        p.v[DefectH] = 15000.0;
        const Model model = make(p);
        const double v = r.x * kV0;
        const ThermodynamicTerms here = terms(model, v, r.t);
        EXPECT_NEAR(here.helmholtz_free_energy, r.f, 1e-12 * std::fabs(r.f));
        EXPECT_NEAR(here.internal_energy, r.energy, 1e-12 * std::fabs(r.energy));
        EXPECT_NEAR(here.entropy, r.entropy, 1e-11 * r.entropy);
        EXPECT_NEAR(here.heat_capacity_v, r.cv, 1e-11 * r.cv);
        EXPECT_NEAR(value(model.absolute_nonreference_pressure(v, r.t)), r.p_abs, 1e-11 * r.p_abs);
    }
}

TEST(DorogokupetsOganov, MaxwellRelationAlphaKtIsDsDv) {
    // (dP/dT)_V = (dS/dV)_T / 1e4: the provided alpha K_T against a volume derivative
    // of the closed-form entropy.
    for (const Params& p : sign_combinations()) {
        const Model model = make(p);
        for (double x : {0.5, 1.05}) {
            for (double t : {400.0, 2500.0}) {
                const double v = x * kV0;
                auto s_of_v = [&](double vv) { return terms(model, vv, t).entropy; };
                const double ds_dv = derivative(s_of_v, v, 1e-4 * v) / 1e4;
                const double alpha_kt =
                    value(model.thermal_expansivity(v, t, 1e-5)) * value(model.bulk_modulus(v, t, 1e-6));
                EXPECT_NEAR(alpha_kt, ds_dv, 1e-6 * std::fabs(ds_dv)) << x << " " << t;
            }
        }
    }
}

TEST(DorogokupetsOganov, IsobaricHeatCapacityAlongAnIsobar) {
    // Cp = T (dS/dT)_P, with the volume of each temperature found on the isobar, and
    // Cp - Cv = T V alpha^2 K_T 1e4.
    const Model model = make();
    for (double pressure : {0.0, 50.0, 300.0}) {
        for (double t : {500.0, 2000.0}) {
            SCOPED_TRACE(testing::Message() << pressure << " GPa " << t << " K");
            const double v = value(model.volume(pressure, t));
            auto s_on_isobar = [&](double tt) { return terms(model, value(model.volume(pressure, tt)), tt).entropy; };
            const double cp_isobar = t * derivative(s_on_isobar, t, 1e-3 * t);
            const double cv = value(model.molar_heat_capacity_v(v, t));
            const double alpha = value(model.thermal_expansivity(v, t, 1e-5));
            const double k_t = value(model.bulk_modulus(v, t, 1e-6));
            EXPECT_NEAR(value(model.molar_heat_capacity_p(v, t)), cp_isobar, 1e-5 * cp_isobar);
            EXPECT_NEAR(cp_isobar - cv, t * v * alpha * alpha * k_t * 1e4, 1e-4 * (cp_isobar - cv));
        }
    }
}

TEST(DorogokupetsOganov, HarmonicGruneisenParameterIsGammaOfV) {
    // With one gamma(V) for every mode, V alpha K_T 1e4 / Cv is gamma(V) itself.
    const Model model = make(harmonic());
    for (double x : {0.4, 0.8, 1.0, 1.15}) {
        const double gamma = 0.6 + (1.5 - 0.6) * std::pow(x, 1.8);
        for (double t : {200.0, 1000.0, 4000.0}) {
            EXPECT_NEAR(value(model.gruneisen_parameter(x * kV0, t)), gamma, 1e-6 * gamma) << x << " " << t;
        }
    }
}

TEST(DorogokupetsOganov, HighAndLowTemperatureLimits) {
    const Model model = make(harmonic());
    // Dulong-Petit: Cv -> 3 n R = (sum of multiplicities) R far above every theta.
    for (double x : {0.5, 1.0}) {
        EXPECT_NEAR(value(model.molar_heat_capacity_v(x * kV0, 1e6)) / (3.0 * 2.0 * kR), 1.0, 1e-6) << x;
    }
    // Far below every theta (here at V0, theta_i = theta_i0) F and E both approach the
    // zero-point energy sum_i m_i R z_i + K_i theta_i^2 / 4, z = theta/2 (Einstein) or
    // (d - 1) theta / (2 d) (Bose), K_i = a 1e-6 m_i R / 6; S and Cv vanish.
    Params cold;
    cold.v[ElectronicE] = 0.0;
    const Model anharmonic = make(cold);
    const double thetas[] = {500.0, 800.0, 300.0, 700.0};
    const double zero_point[] = {500.0 * (2.0 - 1.0) / 4.0, 800.0 * 0.5 / 3.0, 150.0, 350.0};
    double expected = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double k = 15.0 * 1e-6 * 1.5 * kR / 6.0;
        expected += 1.5 * kR * zero_point[i] + k * thetas[i] * thetas[i] / 4.0;
    }
    // The Bose modes approach it only as a power of T / theta (about 1e-5 of 3 n R at
    // a thousandth of the smallest theta), the Einstein modes exponentially.
    const ThermodynamicTerms low = terms(anharmonic, kV0, 0.3);
    const ThermodynamicTerms lower = terms(anharmonic, kV0, 0.003);
    EXPECT_NEAR(low.helmholtz_free_energy, expected, 1e-7 * expected);
    EXPECT_NEAR(low.internal_energy, expected, 1e-7 * expected);
    EXPECT_NEAR(lower.internal_energy, expected, 1e-11 * expected);
    EXPECT_GT(low.entropy, 0.0);
    EXPECT_LT(low.entropy, 1e-3);
    EXPECT_LT(low.heat_capacity_v, 1e-3);
    EXPECT_LT(lower.entropy, 1e-3 * low.entropy);
    EXPECT_LT(lower.heat_capacity_v, 1e-3 * low.heat_capacity_v);
}

TEST(DorogokupetsOganov, EnthalpyMinusGibbsIsTS) {
    for (const Params& p : sign_combinations()) {
        const Model model = make(p);
        const double v = 0.7 * kV0;
        const double t = 1700.0;
        const ThermodynamicTerms here = terms(model, v, t);
        const double h = value(model.thermal_enthalpy(v, t));
        const double g = value(model.thermal_gibbs_free_energy(v, t));
        EXPECT_NEAR(h - g, t * here.entropy, 1e-9 * std::fabs(t * here.entropy));
    }
}

TEST(DorogokupetsOganov, ThermodynamicTermsAreAllFourOrAnError) {
    const EosError nf = EosError::non_finite_result();
    struct Case {
        const char* what;
        double defect_s;
        double t;
    };
    const Case cases[] = {
        // exp(S_d / x) overflows: F and E are infinite.
        {"defect term overflows", 1000.0, 3000.0},
        // theta/T ~ 1e155: F, E and S stay finite, but (u u) n of the Einstein heat
        // capacity is inf 0.
        {"only Cv non-finite", 2.0, 1e-152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Params p;
        p.v[DefectS] = c.defect_s;
        const Model model = make(p);
        EXPECT_EQ(error_of(model.thermodynamic_terms(kV0, c.t)), nf);
        EXPECT_EQ(error_of(model.molar_heat_capacity_v(kV0, c.t)), nf);
        EXPECT_EQ(error_of(model.thermal_enthalpy(kV0, c.t)), nf);
        EXPECT_EQ(error_of(model.thermal_gibbs_free_energy(kV0, c.t)), nf);
    }
    const EosError volume = EosError::invalid_state("volume", kPositiveFinite);
    const EosError temperature = EosError::invalid_state("temperature", kPositiveFinite);
    const Model model = make();
    EXPECT_EQ(error_of(model.thermodynamic_terms(0.0, kNaN)), volume);
    EXPECT_EQ(error_of(model.thermodynamic_terms(kV0, -0.0)), temperature);
    EXPECT_EQ(error_of(model.absolute_nonreference_pressure(kNaN, kNaN)), volume);
    EXPECT_EQ(error_of(model.absolute_nonreference_pressure(kV0, kInf)), temperature);
    EXPECT_EQ(error_of(model.thermal_pressure(kV0, 0.0)), temperature);
}

TEST(DorogokupetsOganov, VolumeAndTemperatureRoundTrip) {
    expect_volume_and_temperature_round_trips(make(), {0.45 * kV0, 0.8 * kV0, 1.05 * kV0},
                                              {100.0, kTr, 1500.0, 3500.0});
}

}  // namespace
