// ThermalModel quantities that are evaluated in closed form rather than by a model
// operation: their values to the last bit (each formula is rewritten here in the
// library's order of operations, since an equivalent reordering rounds differently),
// over a reference model whose V0 is not its first field, and the order in which they
// check the state they read.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "isothermal/density_polynomial.hpp"
#include "rt_model.hpp"
#include "thermal/thermal_model.hpp"
#include "thermal_support.hpp"

namespace {

using molvarine::RtModel;
using molvarine::ThermalModel;
using molvarine::error::EosError;
using molvarine::thermal::Evaluation;
using molvarine::thermal::UnsupportedQuantity;
namespace thermal = molvarine::thermal;
namespace iso = molvarine::isothermal;

using namespace molvarine::test_support;

constexpr double kTr = 300.0;

// A density polynomial keeps V0 in its fifth field, after c0..c3: a closed form that
// read the wrong field would see 0, 1, 0.5 or 0.25 instead of 7.
constexpr double kV0 = 7.0;
RtModel density_polynomial() { return RtModel(built(iso::DensityPolynomial3::create(kV0, 2.0, 0.0, 1.0, 0.5, 0.25))); }

constexpr double kGamma0 = 1.5;
constexpr double kQ = 1.3;
constexpr double kPowerA = 0.4;
constexpr double kPowerB = 2.7;
constexpr double kQ0 = 0.9;
constexpr double kQ1 = 1.7;
constexpr double kGammaInf = 0.6;
constexpr double kBeta = 1.9;
constexpr double kTheta = 650.0;
constexpr double kN = 2.0;
constexpr double kAlpha0 = 3e-5;
constexpr double kAlphaKt = 0.0071;

ThermalModel mie_gruneisen_debye() {
    return built(thermal::MieGruneisenDebye<RtModel>::create(density_polynomial(), kTr, 760.0, kGamma0, kQ, kN));
}
ThermalModel mie_gruneisen_einstein() {
    return built(thermal::MieGruneisenEinstein<RtModel>::create(density_polynomial(), kTr, 760.0, kGamma0, kQ, kN));
}
ThermalModel power_law() {
    return built(thermal::AsymptoticPowerLawMieGruneisenDebye<RtModel>::create(density_polynomial(), kTr, 760.0,
                                                                               kGamma0, kPowerA, kPowerB, kN));
}
ThermalModel variable_q() {
    return built(thermal::VariableQMieGruneisenDebye<RtModel>::create(density_polynomial(), kTr, 760.0, kGamma0, kQ0,
                                                                      kQ1, kN));
}
ThermalModel dewaele() {
    return built(thermal::Dewaele2006<RtModel>::create(density_polynomial(), kTr, 760.0, kGamma0, kGammaInf, kBeta,
                                                       20e-6, 2.0, 10e-6, 1.5, kN));
}
ThermalModel holland_powell() {
    return built(thermal::HollandPowellThermalPressure<RtModel>::create(density_polynomial(), kTr, kTheta, kAlpha0, kN));
}
ThermalModel thermal_modified_tait() {
    return built(thermal::HollandPowellThermalPressure<iso::ModifiedTait>::create(tait_isotherm(kV0), kTr, kTheta,
                                                                                  kAlpha0, kN));
}
ThermalModel linear() {
    return built(thermal::LinearThermalPressure<RtModel>::create(density_polynomial(), kTr, kAlphaKt));
}

// K0 alpha0 / xi0 as the Holland-Powell record stores it.
template <class E>
double pressure_coefficient(const ThermalModel& m) {
    return m.get_if<thermal::HollandPowellThermalPressure<E>>()->coefficient;
}

std::string describe(const Evaluation& e) {
    if (e) return "value " + std::to_string(*e);
    if (const auto* err = std::get_if<EosError>(&e.error())) {
        std::ostringstream text;
        text << *err;
        return text.str();
    }
    return std::get<UnsupportedQuantity>(e.error()).message();
}

// The closed forms, each written here with the library's order of operations
// (x = V / V0) so that the two agree bit for bit, against the dispatch at a few states;
// the second number is NaN for the ones that must not read it.
TEST(ThermalClosedForms, ValuesToTheBit) {
    const double v_list[] = {1.3, 6.1, kV0, 9.4, 23.0};
    const double t_list[] = {150.0, kTr, 1234.5};
    const ThermalModel hp = holland_powell();
    const ThermalModel tait_hp = thermal_modified_tait();
    const double hp_coefficient = pressure_coefficient<RtModel>(hp);
    const double tait_coefficient = pressure_coefficient<iso::ModifiedTait>(tait_hp);

    auto einstein_cv = [](double t) {
        const double u = kTheta / t;
        const double e = std::exp(-u);
        return kN * 3.0 * kR * u * u * e / ((1.0 - e) * (1.0 - e));
    };
    const struct {
        const char* label;
        ThermalModel model;
        const char* quantity;
        bool reads_temperature;
        std::function<double(double v, double t)> expected;
    } cases[] = {
        {"MieGruneisenDebye", mie_gruneisen_debye(), "gruneisen_parameter", false,
         [](double v, double) { return kGamma0 * std::exp(kQ * std::log(v / kV0)); }},
        {"MieGruneisenEinstein", mie_gruneisen_einstein(), "gruneisen_parameter", false,
         [](double v, double) { return kGamma0 * std::exp(kQ * std::log(v / kV0)); }},
        {"AsymptoticPowerLaw", power_law(), "gruneisen_parameter", false,
         [](double v, double) { return kGamma0 * (1.0 + kPowerA * (std::pow(v / kV0, kPowerB) - 1.0)); }},
        {"VariableQ", variable_q(), "gruneisen_parameter", false,
         [](double v, double) { return kGamma0 * std::exp(kQ0 * std::expm1(kQ1 * std::log(v / kV0)) / kQ1); }},
        {"Dewaele2006", dewaele(), "gruneisen_parameter", false,
         [](double v, double) { return kGammaInf + (kGamma0 - kGammaInf) * std::pow(v / kV0, kBeta); }},
        {"HollandPowell", hp, "gruneisen_parameter", false,
         [&](double v, double) { return v * hp_coefficient * 10000.0; }},
        {"ThermalModifiedTait", tait_hp, "gruneisen_parameter", false,
         [&](double v, double) { return v * tait_coefficient * 10000.0; }},
        {"HollandPowell", hp, "heat_capacity_v", true, [&](double, double t) { return einstein_cv(t); }},
        {"ThermalModifiedTait", tait_hp, "molar_heat_capacity_v", true,
         [&](double, double t) { return einstein_cv(t); }},
        {"LinearThermalPressure", linear(), "thermal_pressure", true,
         [](double, double t) { return (t - kTr) * kAlphaKt; }},
        {"LinearThermalPressure", linear(), "thermal_pressure_increment", true,
         [](double, double t) { return (t - kTr) * kAlphaKt; }},
    };
    for (const auto& c : cases) {
        for (double v : v_list) {
            for (double t : t_list) {
                SCOPED_TRACE(std::string(c.label) + " " + c.quantity + " V " + std::to_string(v) + " T " +
                             std::to_string(t));
                const Evaluation e = c.model.evaluate(c.quantity, v, c.reads_temperature ? t : kNaN);
                const double expected = c.expected(v, t);
                ASSERT_TRUE(e.has_value()) << describe(e);
                EXPECT_TRUE(same_bits(*e, expected)) << *e << " vs " << expected;
            }
        }
    }
    // The Holland-Powell Cv at tr is the heat capacity the record was built with.
    EXPECT_TRUE(same_bits(*hp.evaluate("heat_capacity_v", 5.0, kTr),
                          hp.get_if<thermal::HollandPowellThermalPressure<RtModel>>()->xi0));
}

// The closed forms check the state they use, volume before temperature, and turn a
// result that overflows into NonFiniteResult.
TEST(ThermalClosedForms, StateChecksAndNonFiniteResults) {
    const EosError bad_volume = EosError::invalid_state("volume", kPositiveFinite);
    const EosError bad_temperature = EosError::invalid_state("temperature", kPositiveFinite);
    const EosError non_finite = EosError::non_finite_result();
    const ThermalModel steep_gamma =
        built(thermal::MieGruneisenEinstein<RtModel>::create(density_polynomial(), kTr, 760.0, kGamma0, 400.0, kN));
    const ThermalModel steep_linear =
        built(thermal::LinearThermalPressure<RtModel>::create(density_polynomial(), kTr, 1e10));
    const struct {
        const char* label;
        ThermalModel model;
        const char* quantity;
        double first, second;
        EosError expected;
    } cases[] = {
        {"MieGruneisenDebye", mie_gruneisen_debye(), "gruneisen_parameter", 0.0, 300.0, bad_volume},
        {"MieGruneisenEinstein", mie_gruneisen_einstein(), "gruneisen_parameter", -0.0, kNaN, bad_volume},
        {"AsymptoticPowerLaw", power_law(), "gruneisen_parameter", kInf, kNaN, bad_volume},
        {"VariableQ", variable_q(), "gruneisen_parameter", -1.0, kNaN, bad_volume},
        {"Dewaele2006", dewaele(), "gruneisen_parameter", kNaN, kNaN, bad_volume},
        {"HollandPowell", holland_powell(), "gruneisen_parameter", 0.0, kNaN, bad_volume},
        {"ThermalModifiedTait", thermal_modified_tait(), "gruneisen_parameter", -kV0, 300.0, bad_volume},
        // Cv: the volume first although it does not enter the value.
        {"HollandPowell", holland_powell(), "heat_capacity_v", -1.0, 0.0, bad_volume},
        {"HollandPowell", holland_powell(), "molar_heat_capacity_v", kV0, -0.0, bad_temperature},
        {"ThermalModifiedTait", thermal_modified_tait(), "heat_capacity_v", kV0, kInf, bad_temperature},
        {"LinearThermalPressure", linear(), "thermal_pressure", kNaN, kNaN, bad_volume},
        {"LinearThermalPressure", linear(), "thermal_pressure_increment", kV0, 0.0, bad_temperature},
        // gamma0 x^400 overflows at x = 10.
        {"MieGruneisenEinstein q 400", steep_gamma, "gruneisen_parameter", 10.0 * kV0, kNaN, non_finite},
        {"LinearThermalPressure 1e10", steep_linear, "thermal_pressure", kV0, 1e300, non_finite},
        {"LinearThermalPressure 1e10", steep_linear, "thermal_pressure_increment", kV0, 1e300, non_finite},
    };
    for (const auto& c : cases) {
        const Evaluation e = c.model.evaluate(c.quantity, c.first, c.second);
        SCOPED_TRACE(std::string(c.label) + " " + c.quantity + ": " + describe(e));
        ASSERT_FALSE(e.has_value());
        ASSERT_TRUE(std::holds_alternative<EosError>(e.error()));
        EXPECT_EQ(std::get<EosError>(e.error()), c.expected);
    }
}

}  // namespace
