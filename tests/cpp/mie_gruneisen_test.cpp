// The Mie-Grueneisen model in both forms, over a third-order Birch-Murnaghan
// reference written here (V0 = 10, K0 = 160, K0' = 4.5). Values are checked against
// thermodynamic identities and against closed forms evaluated with mpmath.
// The reference values of this file: python3 tests/reference/mie_gruneisen.py.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal_support.hpp"
#include "thermal/mie_gruneisen.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using namespace molvarine::thermal;

using namespace molvarine::test_support;

const EosError kBadVolume = EosError::invalid_state("volume", "must be positive and finite");
const EosError kBadTemperature = EosError::invalid_state("temperature", "must be positive and finite");

struct Bm3 {
    double v0 = 10.0, k0 = 160.0, k0_prime = 4.5;
    Result<double> pressure(double v) const {
        if (!molvarine::is_positive_finite(v)) return std::unexpected(kBadVolume);
        const double f = std::cbrt(v0 / v);
        const double f2 = f * f;
        return 1.5 * k0 * (std::pow(f, 7.0) - std::pow(f, 5.0)) * (1.0 + 0.75 * (k0_prime - 4.0) * (f2 - 1.0));
    }
    double reference_volume() const { return v0; }
};

using Debye = MieGruneisen<Bm3, true>;
using Einstein = MieGruneisen<Bm3, false>;
using Law = DebyeTemperatureLaw;
using Ref = ThermalPressureReference;

constexpr double kTr = 300.0, kTheta0 = 400.0, kGamma0 = 1.5, kQ = 1.2, kN = 2.0;

template <class M>
M build(Ref reference = Ref::ReferenceTemperature, Law law = Law::IntegratedGruneisen,
        std::optional<double> cvmax = std::nullopt, double q = kQ) {
    auto m = M::create(Bm3{}, kTr, kTheta0, kGamma0, q, kN, cvmax, law, reference);
    return built(m);
}

// Runs a check on every form, law and reference.
template <class Check>
void for_every_model(Check check) {
    for (Ref ref : {Ref::ReferenceTemperature, Ref::ReferenceIsentrope, Ref::AbsoluteZero}) {
        for (Law law : {Law::IntegratedGruneisen, Law::VariableExponent}) {
            SCOPED_TRACE(::testing::Message() << "reference " << int(ref) << " law " << int(law));
            {
                SCOPED_TRACE("Debye");
                check(build<Debye>(ref, law));
            }
            {
                SCOPED_TRACE("Einstein");
                check(build<Einstein>(ref, law));
            }
        }
    }
}

TEST(MieGruneisen, BuildersCheckInOrder) {
    struct Case {
        double tr, theta0, gamma0, q, n;
        std::optional<double> cvmax;
        const char* name;  // nullptr: accepted
        const char* reason;
    };
    const Case cases[] = {
        {kNaN, -1.0, kNaN, kNaN, 0.0, -1.0, "Tr", kPositiveFinite},
        {0.0, 400.0, 1.5, 1.0, 2.0, std::nullopt, "Tr", kPositiveFinite},
        {300.0, -0.0, kInf, kNaN, 0.0, 0.0, "theta0", kPositiveFinite},
        {300.0, kInf, 1.5, 1.0, 2.0, std::nullopt, "theta0", kPositiveFinite},
        {300.0, 400.0, -kInf, kNaN, -2.0, 0.0, "gamma0", kFinite},
        {300.0, 400.0, 1.5, kNaN, kNaN, 0.0, "q", kFinite},
        {300.0, 400.0, 1.5, 1.0, 0.0, kNaN, "n", kPositiveFinite},
        {300.0, 400.0, 1.5, 1.0, kInf, std::nullopt, "n", kPositiveFinite},
        {300.0, 400.0, 1.5, 1.0, 2.0, 0.0, "Cvmax", kPositiveFinite},
        {300.0, 400.0, 1.5, 1.0, 2.0, kNaN, "Cvmax", kPositiveFinite},
        // Negative gamma0 and q, and positive subnormals, are valid.
        {5e-324, 5e-324, -3.0, -2.0, 5e-324, 5e-324, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "accepted");
        auto d = Debye::create(Bm3{}, c.tr, c.theta0, c.gamma0, c.q, c.n, c.cvmax);
        auto e = Einstein::create(Bm3{}, c.tr, c.theta0, c.gamma0, c.q, c.n, c.cvmax);
        if (c.name == nullptr) {
            EXPECT_TRUE(d && e);
        } else {
            ASSERT_FALSE(d);
            EXPECT_EQ(d.error(), EosError::invalid_parameter(c.name, c.reason));
            // The Einstein form never reads cvmax, so it does not check it.
            if (std::string(c.name) == "Cvmax") {
                EXPECT_TRUE(e);
            } else {
                ASSERT_FALSE(e);
                EXPECT_EQ(e.error(), d.error());
            }
        }
    }
    // Without a given cvmax, 3 n R; options are stored as given.
    auto m = Debye::create(Bm3{}, 300.0, 400.0, 1.5, 1.0, 2.5, std::nullopt, Law::VariableExponent,
                           Ref::AbsoluteZero);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->cvmax, (3.0 * 2.5) * kR);
    EXPECT_EQ(m->debye_temperature_law, Law::VariableExponent);
    EXPECT_EQ(m->thermal_pressure_reference, Ref::AbsoluteZero);
    EXPECT_EQ(static_cast<int>(Law::VariableExponent), 1);
    EXPECT_EQ(static_cast<int>(Ref::ReferenceIsentrope), 1);
    EXPECT_EQ(static_cast<int>(Ref::AbsoluteZero), 2);
}

TEST(MieGruneisen, ReferenceValues) {
    // theta0 = 400, gamma0 = 1.5, q = 1.2, n = 2, V0 = 10, at V = 9, T = 1000; mpmath at
    // 40 digits from theta0 exp(-int gamma dlnV) (quadrature), theta0 x^(-gamma(V)),
    // E_D = 3nRT D3(u), S_D = nR (4 D3 - 3 ln(1 - e^-u)) and the Einstein closed forms.
    struct Case {
        Law law;
        double theta, e_debye, s_debye, e_einstein, s_einstein;
    };
    const Case cases[] = {
        {Law::IntegratedGruneisen, 464.01767280924331498, 41741.837037133361396, 105.08789873914203837,
         39204.51064219537825, 88.636626665159601421},
        {Law::VariableExponent, 459.77414289475430488, 41811.494272313432079, 105.54136966350428012,
         39294.176756073872446, 89.086887389826909793},
    };
    for (const auto& c : cases) {
        const Debye d = build<Debye>(Ref::ReferenceTemperature, c.law);
        EXPECT_NEAR(value(d.characteristic_temperature(9.0)), c.theta, 1e-13 * c.theta);
        EXPECT_NEAR(value(d.thermal_energy(9.0, 1000.0)), c.e_debye, 1e-12 * c.e_debye);
        EXPECT_NEAR(value(d.thermal_entropy(9.0, 1000.0)), c.s_debye, 1e-12 * c.s_debye);
        // The Einstein form always follows the integrated law.
        const Einstein e = build<Einstein>(Ref::ReferenceTemperature, c.law);
        EXPECT_NEAR(value(e.characteristic_temperature(9.0)), cases[0].theta, 1e-13 * c.theta);
        EXPECT_NEAR(value(e.thermal_energy(9.0, 1000.0)), cases[0].e_einstein, 1e-12 * c.e_einstein);
        EXPECT_NEAR(value(e.thermal_entropy(9.0, 1000.0)), cases[0].s_einstein, 1e-12 * c.s_einstein);
    }
}

TEST(MieGruneisen, FreeEnergiesAndVibrationalPressure) {
    for_every_model([](const auto& m) {
        const double v = 9.3, t = 700.0;
        const double e = value(m.thermal_energy(v, t)), s = value(m.thermal_entropy(v, t));
        const double f = value(m.thermal_helmholtz_free_energy(v, t));
        const double p_vib = value(m.vibrational_pressure(v, t));
        EXPECT_EQ(f, e - t * s);
        EXPECT_NEAR(p_vib, value(m.gruneisen_parameter(v, t)) * e / v / 10000.0, 1e-15 * std::fabs(p_vib));
        EXPECT_NEAR(value(m.thermal_enthalpy(v, t)), e + p_vib * v * 10000.0, 1e-12 * e);
        EXPECT_NEAR(value(m.thermal_gibbs_free_energy(v, t)), f + p_vib * v * 10000.0, 1e-12 * std::fabs(e));
        // S = -(dF/dT)_V.
        const double dt = 1e-3 * t;
        const double dfdt = (value(m.thermal_helmholtz_free_energy(v, t + dt)) -
                             value(m.thermal_helmholtz_free_energy(v, t - dt))) / (2.0 * dt);
        EXPECT_NEAR(-dfdt, s, 1e-6 * s);
    });
}

TEST(MieGruneisen, QuasiHarmonicIdentitiesOfTheIntegratedLaw) {
    // With theta = theta0 exp(-int gamma dlnV), P_vib = -(dF/dV)_T / 1e4 and the Maxwell
    // relation (dP/dT)_V = (dS/dV)_T / 1e4 hold with the closed-form gamma.
    for (Ref ref : {Ref::ReferenceTemperature, Ref::AbsoluteZero}) {
        const Debye d = build<Debye>(ref);
        const Einstein e = build<Einstein>(ref);
        auto check = [](const auto& m) {
            for (double v : {7.5, 10.0, 11.0}) {
                for (double t : {150.0, 900.0}) {
                    const double h = 1e-4 * v;
                    const double dfdv = (value(m.thermal_helmholtz_free_energy(v + h, t)) -
                                         value(m.thermal_helmholtz_free_energy(v - h, t))) / (2.0 * h);
                    const double p_vib = value(m.vibrational_pressure(v, t));
                    EXPECT_NEAR(-dfdv / 10000.0, p_vib, 1e-6 * std::fabs(p_vib)) << v << " " << t;
                    const double dsdv =
                        (value(m.thermal_entropy(v + h, t)) - value(m.thermal_entropy(v - h, t))) / (2.0 * h);
                    const double dpdt = value(m.thermal_expansivity(v, t, 1e-5)) * value(m.bulk_modulus(v, t, 1e-6));
                    EXPECT_NEAR(dpdt, dsdv / 10000.0, 1e-6 * std::fabs(dpdt)) << v << " " << t;
                }
            }
        };
        check(d);
        check(e);
    }
}

TEST(MieGruneisen, CaloricIdentities) {
    for_every_model([](const auto& m) {
        for (double v : {8.0, 10.0}) {
            const double t = 1200.0;
            const double alpha = value(m.thermal_expansivity(v, t, 1e-5));
            const double k_t = value(m.bulk_modulus(v, t, 1e-6));
            const double cv = value(m.molar_heat_capacity_v(v, t));
            const double gamma = value(m.gruneisen_parameter(v, t));
            // (dP/dT)_V = gamma Cv / V, so the thermodynamic ratio is the closed form.
            EXPECT_NEAR(alpha * k_t * v * 10000.0 / cv, gamma, 1e-6 * std::fabs(gamma)) << v;
            EXPECT_NEAR(gamma, kGamma0 * std::pow(v / 10.0, kQ), 1e-14) << v;
            EXPECT_NEAR(value(m.molar_heat_capacity_p(v, t)) - cv, t * v * alpha * alpha * k_t * 10000.0,
                        1e-9 * cv) << v;
            EXPECT_NEAR(value(m.adiabatic_bulk_modulus(v, t)), k_t * (1.0 + alpha * gamma * t), 1e-6 * k_t) << v;
        }
    });
}

TEST(MieGruneisen, HeatCapacityLimits) {
    // Cv / (3 n R) at u = theta/T, mpmath: Debye 4 D3(u) - 3u / (e^u - 1), Einstein
    // u^2 e^u / (e^u - 1)^2.
    struct Case {
        double u, debye, einstein;
    };
    const Case cases[] = {
        {0.01, 0.999995000017857, 0.999991666708333},
        {1.0, 0.951732135703279, 0.920673594207792},
        {5.0, 0.368634823605172, 0.170741822004801},
        {20.0, 0.00974075660070459, 8.24461452374107e-7},
    };
    const Debye d = build<Debye>();
    const Einstein e = build<Einstein>();
    const double cv_max = 3.0 * kN * kR;
    for (const auto& c : cases) {
        const double t = kTheta0 / c.u;  // at V0, theta = theta0
        EXPECT_NEAR(value(d.molar_heat_capacity_v(10.0, t)) / cv_max, c.debye, 1e-8) << c.u;
        EXPECT_NEAR(value(e.molar_heat_capacity_v(10.0, t)) / cv_max, c.einstein, 1e-8) << c.u;
    }
    // Debye T^3 law far below theta (on both sides of the asymptote switch at u = 150):
    // Cv = (4 pi^4 / 5) Cvmax (T / theta)^3.
    for (double u : {100.0, 300.0}) {
        const double t = kTheta0 / u;
        const double t3 = 4.0 * std::pow(M_PI, 4) / 5.0 * cv_max / (u * u * u);
        EXPECT_NEAR(value(d.molar_heat_capacity_v(10.0, t)), t3, 1e-7 * t3) << u;
    }
    // A given Cvmax scales every Debye quantity linearly.
    const Debye doubled = build<Debye>(Ref::ReferenceTemperature, Law::IntegratedGruneisen, 2.0 * cv_max);
    // Dulong-Petit: Cv -> Cvmax far above theta (u ~ 5e-4, Cv / Cvmax = 1 - u^2 / 20).
    EXPECT_NEAR(value(doubled.molar_heat_capacity_v(9.0, 1.0e6)), 2.0 * cv_max, 1e-7 * cv_max);
    EXPECT_NEAR(value(e.molar_heat_capacity_v(9.0, 1.0e6)), cv_max, 1e-7 * cv_max);
    EXPECT_EQ(value(doubled.thermal_energy(9.0, 700.0)), 2.0 * value(d.thermal_energy(9.0, 700.0)));
    EXPECT_EQ(value(doubled.thermal_pressure(9.0, 700.0)), 2.0 * value(d.thermal_pressure(9.0, 700.0)));
}

TEST(MieGruneisen, ThermalPressureReferences) {
    for (double v : {7.0, 10.0, 12.0}) {
        for_every_model([v](const auto& m) {
            const double p = value(m.thermal_pressure(v, 900.0));
            const double inc = value(m.thermal_pressure_increment(v, 900.0));
            // The increment is exactly zero at tr whatever the reference.
            EXPECT_EQ(value(m.thermal_pressure_increment(v, kTr)), 0.0);
            switch (m.thermal_pressure_reference) {
                case Ref::ReferenceTemperature:
                    EXPECT_EQ(value(m.thermal_pressure(v, kTr)), 0.0);
                    EXPECT_EQ(inc, p);
                    break;
                case Ref::AbsoluteZero:
                    EXPECT_EQ(p, value(m.vibrational_pressure(v, 900.0)));
                    EXPECT_EQ(inc, p - value(m.thermal_pressure(v, kTr)));
                    break;
                case Ref::ReferenceIsentrope: {
                    // Zero on the isentrope through (V0, tr), where T theta0 = tr theta(V).
                    const double t_isentrope = kTr * value(m.characteristic_temperature(v)) / kTheta0;
                    EXPECT_NEAR(value(m.thermal_pressure(v, t_isentrope)), 0.0, 1e-15);
                    EXPECT_EQ(inc, p - value(m.thermal_pressure(v, kTr)));
                    break;
                }
            }
        });
    }
    // At V0 the isentrope passes through tr itself.
    EXPECT_EQ(value(build<Debye>(Ref::ReferenceIsentrope).thermal_pressure(10.0, kTr)), 0.0);
    EXPECT_EQ(value(build<Einstein>(Ref::ReferenceIsentrope).thermal_pressure(10.0, kTr)), 0.0);
}

TEST(MieGruneisen, InversionsRoundTrip) {
    for_every_model([](const auto& m) {
        for (double t : {200.0, 300.0, 2000.0}) {
            for (double p : {0.0, 25.0, 100.0}) {
                auto v = m.volume(p, t);
                ASSERT_TRUE(v) << p << " " << t;
                EXPECT_NEAR(value(m.pressure(*v, t)), p, 1e-8 * std::max(p, 1.0));
                auto v_dac = m.volume_with_dac_confinement(p, t, 0.0);
                ASSERT_TRUE(v_dac);
                EXPECT_EQ(*v_dac, *v);
            }
            for (double v : {8.0, 10.5}) {
                auto back = m.temperature(value(m.pressure(v, t)), v);
                ASSERT_TRUE(back) << v << " " << t;
                EXPECT_NEAR(*back, t, 1e-7 * t);
            }
        }
        // The DAC volume honours the model's own increment.
        auto v = m.volume_with_dac_confinement(30.0, 1500.0, 0.4);
        ASSERT_TRUE(v);
        EXPECT_NEAR(value(m.pressure(*v, 1500.0)) - 0.4 * value(m.thermal_pressure_increment(*v, 1500.0)), 30.0, 1e-7);
    });
}

TEST(MieGruneisen, LawsCoincideWithoutVolumeExponent) {
    for (double q : {0.0, -0.0}) {
        const Debye a = build<Debye>(Ref::ReferenceTemperature, Law::IntegratedGruneisen, std::nullopt, q);
        const Debye b = build<Debye>(Ref::ReferenceTemperature, Law::VariableExponent, std::nullopt, q);
        for (double v : {6.0, 13.0}) {
            EXPECT_NEAR(value(a.characteristic_temperature(v)), kTheta0 * std::pow(v / 10.0, -kGamma0),
                        1e-12 * kTheta0);
            EXPECT_EQ(value(a.characteristic_temperature(v)), value(b.characteristic_temperature(v)));
            EXPECT_EQ(value(a.gruneisen_parameter(v, 1.0)), kGamma0);
        }
    }
    // At V0 theta = theta0 and gamma = gamma0 under both laws.
    for (Law law : {Law::IntegratedGruneisen, Law::VariableExponent}) {
        const Debye m = build<Debye>(Ref::ReferenceTemperature, law);
        EXPECT_EQ(value(m.characteristic_temperature(10.0)), kTheta0);
        EXPECT_EQ(value(m.gruneisen_parameter(10.0, kNaN)), kGamma0);
    }
}

TEST(MieGruneisen, LowTemperatureLimits) {
    // Einstein: once e^(-theta/T) underflows, E and S are exactly 0.
    const Einstein e = build<Einstein>();
    EXPECT_EQ(value(e.thermal_energy(10.0, 0.5)), 0.0);
    EXPECT_EQ(value(e.thermal_entropy(10.0, 0.5)), 0.0);
    // Debye: theta/T overflowing is the Debye function's error.
    const Debye d = build<Debye>();
    for (auto r : {d.thermal_energy(10.0, 1e-306), d.thermal_entropy(10.0, 1e-306), d.thermal_pressure(10.0, 1e-306)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), EosError::invalid_state("Debye-function argument", "must be positive and finite"));
    }
}

TEST(MieGruneisen, StateChecksInOrder) {
    const Debye d = build<Debye>();
    const Einstein e = build<Einstein>(Ref::ReferenceIsentrope);
    // gamma0 so large that gamma(V) overflows in expansion.
    const Debye huge = built(Debye::create(Bm3{}, kTr, kTheta0, 1e308, 1.0, kN));
    // A strongly negative gamma0 makes tr theta(V) overflow: the isentrope's reference
    // temperature is infinite while the energy at T itself is 0.
    const Einstein steep =
        built(Einstein::create(Bm3{}, kTr, kTheta0, -1000.0, 0.0, kN, std::nullopt, Law::IntegratedGruneisen,
                          Ref::ReferenceIsentrope));
    struct Case {
        const char* what;
        Result<double> r;
        EosError error;
    };
    const Case cases[] = {
        {"theta", d.characteristic_temperature(-1.0), kBadVolume},
        {"energy V first", d.thermal_energy(kNaN, kNaN), kBadVolume},
        {"energy T", e.thermal_energy(9.0, 0.0), kBadTemperature},
        {"entropy V first", e.thermal_entropy(0.0, -1.0), kBadVolume},
        {"free energy", d.thermal_helmholtz_free_energy(9.0, kInf), kBadTemperature},
        {"enthalpy", d.thermal_enthalpy(-0.0, 300.0), kBadVolume},
        {"gibbs", e.thermal_gibbs_free_energy(9.0, -5.0), kBadTemperature},
        {"gamma ignores T", d.gruneisen_parameter(kInf, kNaN), kBadVolume},
        {"vib pressure, T after V", d.vibrational_pressure(9.0, kNaN), kBadTemperature},
        {"vib pressure, V first", d.vibrational_pressure(kNaN, kNaN), kBadVolume},
        {"vib pressure, gamma before T", huge.vibrational_pressure(20.0, kNaN), EosError::non_finite_result()},
        {"thermal pressure V first", e.thermal_pressure(-1.0, -1.0), kBadVolume},
        {"thermal pressure T", e.thermal_pressure(9.0, kNaN), kBadTemperature},
        {"increment", e.thermal_pressure_increment(9.0, 0.0), kBadTemperature},
        {"isentrope reference temperature", steep.thermal_pressure(20.14, 500.0), kBadTemperature},
        {"Cv reports T first", d.molar_heat_capacity_v(-1.0, -1.0), kBadTemperature},
        {"Cv then V", d.molar_heat_capacity_v(-1.0, 300.0), kBadVolume},
        {"dac f_dac", d.dac_thermal_pressure(9.0, 300.0, 1.0), EosError::invalid_state("f_dac", "must lie in [0, 1)")},
        {"dac f_dac 0 still checks", e.dac_thermal_pressure(9.0, kNaN, 0.0), kBadTemperature},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.r) << c.what;
        EXPECT_EQ(c.r.error(), c.error) << c.what;
    }
    // theta(V) ~ 4e306: the energy far below theta is exactly 0, not inf x 0.
    EXPECT_EQ(value(steep.thermal_energy(20.14, 500.0)), 0.0);
    EXPECT_EQ(value(steep.thermal_entropy(20.14, 500.0)), 0.0);
    EXPECT_TRUE(steep.characteristic_temperature(20.14));
    EXPECT_EQ(value(d.gruneisen_parameter(9.0, kNaN)), kGamma0 * std::exp(kQ * std::log(0.9)));
}

TEST(MieGruneisen, OverTheReferenceModelVariant) {
    // The same model over RtModel's BM3 agrees with the local BM3 above, and the
    // thermal pressure at tr vanishes: V(P, tr) is the reference model's own volume.
    auto bm3 = molvarine::isothermal::BM3::create(10.0, 160.0, 4.5);
    ASSERT_TRUE(bm3);
    const molvarine::RtModel rt(*bm3);
    auto d = MieGruneisenDebye<molvarine::RtModel>::create(rt, kTr, kTheta0, kGamma0, kQ, kN);
    auto e = MieGruneisenEinstein<molvarine::RtModel>::create(rt, kTr, kTheta0, kGamma0, kQ, kN);
    ASSERT_TRUE(d && e);
    const Debye local_d = build<Debye>();
    const Einstein local_e = build<Einstein>();
    for (double v : {8.0, 10.0, 11.0}) {
        EXPECT_NEAR(value(d->pressure(v, 1500.0)), value(local_d.pressure(v, 1500.0)), 1e-12 * 100.0) << v;
        EXPECT_NEAR(value(e->pressure(v, 1500.0)), value(local_e.pressure(v, 1500.0)), 1e-12 * 100.0) << v;
    }
    // 30 GPa on the BM3 isotherm: 8.715856818564232 (40-digit root of the BM3 pressure).
    EXPECT_NEAR(value(d->volume(30.0, kTr)), 8.715856818564232, 1e-11);
    EXPECT_NEAR(value(e->volume(30.0, kTr)), 8.715856818564232, 1e-11);
    EXPECT_EQ(value(d->temperature(30.0, value(rt.volume(30.0)))), kTr);
}

}  // namespace
