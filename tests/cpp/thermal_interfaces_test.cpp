// The provided thermal operations, exercised through small instrumented models:
// a logarithmic reference pressure k0 ln(V0/V) (bulk modulus k0) and a thermal
// pressure a (T - tr) V0 / V, so that every derivative has a closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "thermal/interfaces.hpp"

namespace {

using molvarine::is_positive_finite;
using molvarine::Result;
using molvarine::error::EosError;
using namespace molvarine::thermal;

using namespace molvarine::test_support;

const EosError kBadVolume = EosError::invalid_state("volume", "must be positive and finite");
const EosError kBadTemperature = EosError::invalid_state("temperature", "must be positive and finite");
const EosError kBadStep = EosError::invalid_state("relative_step", "must be positive and finite");
const EosError kBadPressure = EosError::invalid_state("pressure", "must be finite");
const EosError kFdacNotFinite = EosError::invalid_state("f_dac", "must be finite");
const EosError kFdacRange = EosError::invalid_state("f_dac", "must lie in [0, 1)");
// Raised by the toy reference model only, to tell its errors from the thermal part's.
const EosError kReferenceFailure = EosError::bracketing_failed();

struct Counters {
    int thermal = 0;
    int reference = 0;
    int heat_capacity = 0;
    int increment = 0;
    std::vector<std::pair<double, double>> thermal_points;  // (V, T) of every thermal pressure
};

struct LogReference {
    double v0 = 10.0;
    double k0 = 160.0;
    double fail_above = kInf;  // fails beyond this volume
    Counters* counters = nullptr;
    Result<double> pressure(double v) const {
        ++counters->reference;
        if (!is_positive_finite(v) || v > fail_above) return std::unexpected(kReferenceFailure);
        return k0 * std::log(v0 / v);
    }
    double reference_volume() const { return v0; }
};

constexpr double kA = 0.004;   // (dP/dT)_V at V0
constexpr double kCv = 75.0;   // constant heat capacity

template <class Self>
struct Toy : ThermalEos<Self>, CaloricEos<Self> {
    LogReference rt_eos;
    double tr = 300.0;
    Counters* counters = nullptr;

    Result<double> thermal_pressure(double v, double t) const {
        ++counters->thermal;
        counters->thermal_points.emplace_back(v, t);
        if (!is_positive_finite(v)) return std::unexpected(kBadVolume);
        if (!is_positive_finite(t)) return std::unexpected(kBadTemperature);
        return kA * (t - tr) * rt_eos.v0 / v;
    }
    Result<double> molar_heat_capacity_v(double, double t) const {
        ++counters->heat_capacity;
        if (!is_positive_finite(t)) return std::unexpected(kBadTemperature);
        return kCv;
    }
};

struct Plain : Toy<Plain> {};

// Supplies its own bulk modulus: every provided operation that needs K_T must use it.
struct OwnBulkModulus : Toy<OwnBulkModulus> {
    Result<double> bulk_modulus(double, double, double) const { return 1234.0; }
};

// Supplies its own increment, measured from absolute zero rather than from tr.
struct OwnIncrement : Toy<OwnIncrement> {
    Result<double> thermal_pressure_increment(double v, double t) const {
        ++counters->increment;
        auto p = thermal_pressure(v, t);
        if (!p) return p;
        return *p + 1.0;
    }
};

template <class M>
M make(Counters& c, double fail_above = kInf) {
    M m{};
    m.rt_eos.counters = &c;
    m.rt_eos.fail_above = fail_above;
    m.counters = &c;
    return m;
}

TEST(ThermalInterfaces, EvaluationCounts) {
    // Evaluations of the thermal pressure (each with one reference pressure) and of
    // the heat capacity per provided operation.
    struct Case {
        const char* what;
        Result<double> (*op)(const Plain&);
        int thermal, reference, heat_capacity;
    };
    const Case cases[] = {
        {"pressure", [](const Plain& m) { return m.pressure(9.0, 500.0); }, 1, 1, 0},
        {"bulk_modulus", [](const Plain& m) { return m.bulk_modulus(9.0, 500.0, 1e-6); }, 2, 2, 0},
        {"thermal_expansivity", [](const Plain& m) { return m.thermal_expansivity(9.0, 500.0, 1e-5); }, 4, 4, 0},
        {"isothermal_compressibility", [](const Plain& m) { return m.isothermal_compressibility(9.0, 500.0); }, 2,
         2, 0},
        {"thermal_pressure_increment", [](const Plain& m) { return m.thermal_pressure_increment(9.0, 500.0); }, 1,
         0, 0},
        {"dac_thermal_pressure", [](const Plain& m) { return m.dac_thermal_pressure(9.0, 500.0, 0.5); }, 1, 0, 0},
        {"molar_heat_capacity_p", [](const Plain& m) { return m.molar_heat_capacity_p(9.0, 500.0); }, 6, 6, 1},
        {"adiabatic_bulk_modulus", [](const Plain& m) { return m.adiabatic_bulk_modulus(9.0, 500.0); }, 8, 8, 2},
        {"gruneisen_parameter", [](const Plain& m) { return m.gruneisen_parameter(9.0, 500.0); }, 6, 6, 1},
    };
    for (const auto& c : cases) {
        Counters counters;
        const Plain m = make<Plain>(counters);
        ASSERT_TRUE(c.op(m)) << c.what;
        EXPECT_EQ(counters.thermal, c.thermal) << c.what;
        EXPECT_EQ(counters.reference, c.reference) << c.what;
        EXPECT_EQ(counters.heat_capacity, c.heat_capacity) << c.what;
    }
}

TEST(ThermalInterfaces, ProbeOrderOfTheDerivatives) {
    Counters c;
    const Plain m = make<Plain>(c);
    const double v = 9.0, t = 300.0;
    // The step is capped at 0.49 T: T = 300 probes 447 then 153, then the volume
    // probes of K_T at V(1 +- 1e-6).
    ASSERT_TRUE(m.thermal_expansivity(v, t, 0.5));
    const double h = 1e-6 * v;
    const std::vector<std::pair<double, double>> expected = {
        {v, 447.0}, {v, 153.0}, {v + h, t}, {v - h, t}};
    EXPECT_EQ(c.thermal_points, expected);
}

TEST(ThermalInterfaces, ValuesAgainstClosedForms) {
    Counters c;
    const Plain m = make<Plain>(c);
    const double v = 9.0, t = 800.0;
    // K_T = k0 + a (T - tr) V0 / V; alpha K_T = a V0 / V.
    const double k_t = 160.0 + kA * (t - 300.0) * 10.0 / v;
    const double alpha = kA * 10.0 / v / k_t;
    auto k = m.bulk_modulus(v, t, 1e-6);
    auto a = m.thermal_expansivity(v, t, 1e-5);
    ASSERT_TRUE(k && a);
    EXPECT_NEAR(*k, k_t, 1e-7 * k_t);
    EXPECT_NEAR(*a, alpha, 1e-7 * alpha);
    // The compressibility is exactly 1 / K_T at the step 1e-6; K_S is exactly
    // K_T Cp / Cv.
    EXPECT_EQ(value(m.isothermal_compressibility(v, t)), 1.0 / *k);
    auto cp = m.molar_heat_capacity_p(v, t);
    ASSERT_TRUE(cp);
    EXPECT_EQ(value(m.adiabatic_bulk_modulus(v, t)), (*k * *cp) / kCv);
    EXPECT_NEAR(*cp - kCv, alpha * alpha * k_t * v * t * 10000.0, 1e-6 * (*cp - kCv));
    EXPECT_NEAR(value(m.gruneisen_parameter(v, t)), v * alpha * k_t * 10000.0 / kCv, 1e-6);
}

TEST(ThermalInterfaces, InversionsRoundTrip) {
    Counters c;
    const Plain m = make<Plain>(c);
    for (double t : {150.0, 300.0, 1500.0}) {
        for (double p : {-1.0, 0.0, 5.0, 60.0}) {
            auto v = m.volume(p, t);
            ASSERT_TRUE(v) << p << " " << t;
            EXPECT_NEAR(value(m.pressure(*v, t)), p, 1e-8 * std::max(std::fabs(p), 1.0));
            // With f_dac = 0 the confined sample has the plain volume.
            auto v_dac = m.volume_with_dac_confinement(p, t, 0.0);
            ASSERT_TRUE(v_dac);
            EXPECT_EQ(*v_dac, *v);
            // With f_dac > 0 it satisfies P(V, T) = p + f_dac dP_th(V, T).
            auto v_half = m.volume_with_dac_confinement(p, t, 0.5);
            ASSERT_TRUE(v_half);
            const double lhs = value(m.pressure(*v_half, t)) - 0.5 * value(m.thermal_pressure_increment(*v_half, t));
            EXPECT_NEAR(lhs, p, 1e-8 * std::max(std::fabs(p), 1.0));
        }
        auto back = m.temperature(value(m.pressure(8.5, t)), 8.5);
        ASSERT_TRUE(back);
        EXPECT_NEAR(*back, t, 1e-9 * t);
    }
    // The thermal pressure vanishes at tr: the solver accepts its start point.
    EXPECT_EQ(value(m.temperature(value(m.pressure(8.5, 300.0)), 8.5)), 300.0);
}

TEST(ThermalInterfaces, StateChecksInOrder) {
    struct Case {
        const char* what;
        Result<double> (*op)(const Plain&);
        EosError error;
    };
    const Case cases[] = {
        // The thermal part is evaluated first: its error, not the reference's.
        {"pressure, thermal part first", [](const Plain& m) { return m.pressure(-1.0, kNaN); }, kBadVolume},
        {"pressure, bad reference", [](const Plain& m) { return m.pressure(1e6, 300.0); }, kReferenceFailure},
        {"volume, bad T before pressure", [](const Plain& m) { return m.volume(kNaN, 0.0); }, kBadTemperature},
        {"volume, bad P", [](const Plain& m) { return m.volume(kInf, 300.0); }, kBadPressure},
        {"temperature, P first", [](const Plain& m) { return m.temperature(kNaN, -1.0); }, kBadPressure},
        {"temperature, V", [](const Plain& m) { return m.temperature(1.0, 0.0); }, kBadVolume},
        {"bulk_modulus V", [](const Plain& m) { return m.bulk_modulus(kNaN, kNaN, 0.0); }, kBadVolume},
        {"bulk_modulus T", [](const Plain& m) { return m.bulk_modulus(9.0, -0.0, 0.0); }, kBadTemperature},
        {"bulk_modulus step", [](const Plain& m) { return m.bulk_modulus(9.0, 300.0, 0.0); }, kBadStep},
        // A step of 1 makes the lower probe volume zero: the model's own volume error.
        {"bulk_modulus step 1", [](const Plain& m) { return m.bulk_modulus(9.0, 300.0, 1.0); }, kBadVolume},
        {"expansivity T before step", [](const Plain& m) { return m.thermal_expansivity(9.0, kNaN, 0.0); },
         kBadTemperature},
        {"expansivity step", [](const Plain& m) { return m.thermal_expansivity(9.0, 300.0, kInf); }, kBadStep},
        {"dac f_dac NaN", [](const Plain& m) { return m.dac_thermal_pressure(-1.0, -1.0, kNaN); },
         kFdacNotFinite},
        {"dac f_dac 1", [](const Plain& m) { return m.dac_thermal_pressure(-1.0, -1.0, 1.0); }, kFdacRange},
        {"dac f_dac negative", [](const Plain& m) { return m.dac_thermal_pressure(9.0, 300.0, -1e-300); },
         kFdacRange},
        // f_dac = 0 still evaluates the increment, so its errors surface.
        {"dac f_dac 0, bad T", [](const Plain& m) { return m.dac_thermal_pressure(9.0, kNaN, 0.0); },
         kBadTemperature},
        {"confined, T first", [](const Plain& m) { return m.volume_with_dac_confinement(kNaN, 0.0, kNaN); },
         kBadTemperature},
        {"confined, f_dac", [](const Plain& m) { return m.volume_with_dac_confinement(kNaN, 300.0, kInf); },
         kFdacNotFinite},
        {"confined, range", [](const Plain& m) { return m.volume_with_dac_confinement(kNaN, 300.0, 1.0); },
         kFdacRange},
        {"compressibility", [](const Plain& m) { return m.isothermal_compressibility(0.0, 300.0); }, kBadVolume},
        {"Cp, Cv first", [](const Plain& m) { return m.molar_heat_capacity_p(-1.0, -1.0); }, kBadTemperature},
        {"K_S, K_T first", [](const Plain& m) { return m.adiabatic_bulk_modulus(-1.0, -1.0); }, kBadVolume},
        {"gamma, alpha first", [](const Plain& m) { return m.gruneisen_parameter(-1.0, -1.0); }, kBadVolume},
    };
    for (const auto& c : cases) {
        Counters counters;
        const Plain m = make<Plain>(counters, 1e5);
        auto r = c.op(m);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

TEST(ThermalInterfaces, DacValues) {
    Counters c;
    const Plain m = make<Plain>(c);
    const double dp = value(m.thermal_pressure_increment(9.0, 900.0));
    EXPECT_EQ(value(m.dac_thermal_pressure(9.0, 900.0, 0.25)), 0.25 * dp);
    auto zero = m.dac_thermal_pressure(9.0, 900.0, -0.0);  // -0 compares equal to 0 and passes
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, 0.0);
}

TEST(ThermalInterfaces, ModelsOwnOperationsAreCalled) {
    {
        Counters c;
        const OwnBulkModulus m = make<OwnBulkModulus>(c);
        const double dpdt = kA * 10.0 / 9.0;
        EXPECT_NEAR(value(m.thermal_expansivity(9.0, 500.0, 1e-5)), dpdt / 1234.0, 1e-9 * dpdt / 1234.0);
        EXPECT_EQ(value(m.isothermal_compressibility(9.0, 500.0)), 1.0 / 1234.0);
        const double alpha = value(m.thermal_expansivity(9.0, 500.0, 1e-5));
        EXPECT_EQ(value(m.molar_heat_capacity_p(9.0, 500.0)), kCv + alpha * alpha * 1234.0 * 9.0 * 500.0 * 10000.0);
    }
    {
        Counters c;
        const OwnIncrement m = make<OwnIncrement>(c);
        auto dac = m.dac_thermal_pressure(9.0, 300.0, 0.5);
        ASSERT_TRUE(dac);
        EXPECT_EQ(c.increment, 1);
        EXPECT_EQ(*dac, 0.5);  // the model's increment is 1 at tr
        // And the confined volume solves with it: P(V, tr) = p + 0.5 at the root.
        auto v = m.volume_with_dac_confinement(2.0, 300.0, 0.5);
        ASSERT_TRUE(v);
        EXPECT_NEAR(value(m.pressure(*v, 300.0)), 2.5, 1e-8 * 2.5);
    }
}

}  // namespace
