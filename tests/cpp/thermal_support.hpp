// Scaffolding shared by the tests of thermal models: the gas constant, a Vinet reference
// isotherm, the identities every Mie-Grueneisen-Debye model obeys, and the round trips
// over the library's reference-model variant. Only what several thermal test files
// would otherwise write again in the same words lives here.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>

#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/interfaces.hpp"

namespace molvarine::test_support {

// J/(mol K), typed here rather than taken from the library.
inline constexpr double kR = 8.31446261815324;

// Reference volume of the thermal tests' isotherms, cm^3/mol.
inline constexpr double kV0 = 11.248;

// A Vinet isotherm (V0 11.248, K0 160, K0' 4) in the library's reference-model variant.
inline RtModel vinet_isotherm() { return RtModel(*isothermal::Vinet::create(kV0, 160.0, 4.0)); }

// A BM3 isotherm in the library's reference-model variant; by default the one the
// thermal-model and fitting tests stand on (V0 10, K0 160, K0' 4).
inline RtModel bm3_isotherm(double v0 = 10.0, double k0 = 160.0, double k0_prime = 4.0) {
    return RtModel(built(isothermal::BM3::create(v0, k0, k0_prime)));
}

// A modified Tait isotherm (K0 160, K0' 4.5, K0'' = -K0'/K0), the reference of the
// thermal modified Tait.
inline isothermal::ModifiedTait tait_isotherm(double v0) {
    return built(isothermal::ModifiedTait::create(v0, 160.0, 4.5, -4.5 / 160.0));
}

// The identities of a Mie-Grueneisen-Debye model at (V, T), each against finite
// differences of the model's own closed forms: the Maxwell relation (dP/dT)_V =
// alpha K_T, Cp - Cv = T V alpha^2 K_T 1e4, V alpha K_T / Cv = gamma(V) (also through
// the provided Grueneisen parameter), S = -dF/dT, P_vib = -dF/dV / 1e4 (holds only if
// theta(V) is the integral of gamma over ln V) and Cv = T dS/dT.
template <class Model>
void expect_mie_gruneisen_debye_identities(const Model& m, double v, double t) {
    const double alpha = value(m.thermal_expansivity(v, t, 1e-5));
    const double k_t = value(m.bulk_modulus(v, t, 1e-6));
    const double cv = value(m.molar_heat_capacity_v(v, t));

    auto p_of_t = [&](double tt) { return value(m.pressure(v, tt)); };
    const double dp_dt = derivative(p_of_t, t, 1e-3 * t);
    EXPECT_NEAR(alpha * k_t, dp_dt, 1e-6 * std::fabs(dp_dt));

    const double cp = value(m.molar_heat_capacity_p(v, t));
    const double expected = t * v * dp_dt * dp_dt / k_t * 1e4;
    EXPECT_NEAR(cp - cv, expected, 1e-5 * expected);

    const double gamma = value(m.gruneisen_parameter(v, t));
    EXPECT_NEAR(v * dp_dt * 1e4 / cv, gamma, 1e-6 * std::fabs(gamma));
    const double provided = value(m.molvarine::thermal::CaloricEos<Model>::gruneisen_parameter(v, t));
    EXPECT_NEAR(provided, gamma, 1e-6 * std::fabs(gamma));

    auto f_of_t = [&](double tt) { return value(m.thermal_helmholtz_free_energy(v, tt)); };
    auto f_of_v = [&](double vv) { return value(m.thermal_helmholtz_free_energy(vv, t)); };
    auto s_of_t = [&](double tt) { return value(m.thermal_entropy(v, tt)); };
    const double s = value(m.thermal_entropy(v, t));
    EXPECT_NEAR(-derivative(f_of_t, t, 1e-3 * t), s, 1e-7 * s);
    const double p_vib = value(m.vibrational_pressure(v, t));
    EXPECT_NEAR(-derivative(f_of_v, v, 1e-4 * v) / 1e4, p_vib, 1e-7 * std::fabs(p_vib));
    EXPECT_NEAR(t * derivative(s_of_t, t, 1e-3 * t), cv, 1e-6 * cv);
}

// V(P(V, T), T) = V and T(P(V, T), V) = T at every pair of the volumes and
// temperatures; `also`, where given, checks more at each state from its pressure.
template <class Model>
void expect_volume_and_temperature_round_trips(const Model& m, std::initializer_list<double> volumes,
                                               std::initializer_list<double> temperatures,
                                               const std::function<void(double p, double v, double t)>& also = {}) {
    for (double v : volumes) {
        for (double t : temperatures) {
            SCOPED_TRACE(::testing::Message() << "V " << v << " T " << t);
            const double p = value(m.pressure(v, t));
            EXPECT_NEAR(value(m.volume(p, t)), v, 1e-9 * v);
            EXPECT_NEAR(value(m.temperature(p, v)), t, 1e-7 * t);
            if (also) also(p, v, t);
        }
    }
}

// With both the volume and the temperature bad, the energy-based operations of a
// Mie-Grueneisen-Debye model name the temperature, the volume-based ones the volume.
template <class Model>
void expect_state_errors_in_operation_order(const Model& m) {
    const error::EosError bad_v = error::EosError::invalid_state("volume", kPositiveFinite);
    const error::EosError bad_t = error::EosError::invalid_state("temperature", kPositiveFinite);
    EXPECT_EQ(error_of(m.thermal_energy(-1.0, 0.0)), bad_t);
    EXPECT_EQ(error_of(m.thermal_entropy(kNaN, -5.0)), bad_t);
    EXPECT_EQ(error_of(m.thermal_helmholtz_free_energy(0.0, kInf)), bad_t);
    EXPECT_EQ(error_of(m.thermal_enthalpy(0.0, 0.0)), bad_t);
    EXPECT_EQ(error_of(m.thermal_gibbs_free_energy(0.0, 0.0)), bad_t);
    EXPECT_EQ(error_of(m.thermal_pressure(0.0, 0.0)), bad_t);
    EXPECT_EQ(error_of(m.molar_heat_capacity_v(0.0, 0.0)), bad_t);
    EXPECT_EQ(error_of(m.vibrational_pressure(0.0, 0.0)), bad_v);
    EXPECT_EQ(error_of(m.characteristic_temperature(-0.0)), bad_v);
    EXPECT_EQ(error_of(m.gruneisen_parameter(kInf, 0.0)), bad_v);
}

// Over the library's reference-model variant, a model whose thermal pressure vanishes
// at Tr = 300 K (`build` makes it over the isotherm it is given): the volume at 30 GPa
// and Tr is that of the BM3 isotherm (V0 10, K0 160, K0' 4.5), 8.715856818564232
// (40-digit root of the BM3 pressure, tests/reference/rt_model.py), the temperature
// there is Tr, and V and T invert back at 1800 K.
template <class Build>
void expect_tr_isotherm_and_round_trips_over_bm3(Build build) {
    auto bm3 = isothermal::BM3::create(10.0, 160.0, 4.5);
    ASSERT_TRUE(bm3.has_value());
    const RtModel rt(*bm3);
    auto model = build(rt);
    ASSERT_TRUE(model.has_value());
    EXPECT_NEAR(value(model->volume(30.0, 300.0)), 8.715856818564232, 1e-11);
    EXPECT_EQ(value(model->temperature(30.0, value(rt.volume(30.0)))), 300.0);
    for (double v : {8.0, 9.5, 10.5}) {
        const double p = value(model->pressure(v, 1800.0));
        EXPECT_NEAR(value(model->volume(p, 1800.0)), v, 1e-9 * v) << v;
        EXPECT_NEAR(value(model->temperature(p, v)), 1800.0, 1e-7 * 1800.0) << v;
    }
}

}  // namespace molvarine::test_support
