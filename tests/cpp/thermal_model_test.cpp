// ThermalModel: the fifteen variants in their order with their names, the quantity
// dispatch (every variant against every name: offered, or refused with its exact
// text before any number is read), the argument order, the aliases, and the closed
// forms and provided operations checked against thermodynamic identities of the
// answers themselves rather than against their formulas.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rt_model.hpp"
#include "thermal/thermal_model.hpp"
#include "thermal_support.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::ThermalModel;
using molvarine::error::EosError;
using molvarine::thermal::Evaluation;
using molvarine::thermal::UnsupportedQuantity;
namespace thermal = molvarine::thermal;
namespace iso = molvarine::isothermal;

using namespace molvarine::test_support;
using namespace std::literals;

using Tag = ThermalModel::Tag;

constexpr double kTr = 300.0;
constexpr double kV0 = 10.0;

// BM3 (V0 = kV0, K0 160 GPa, K0' 4) under every model but the thermal modified Tait.
RtModel bm3() { return bm3_isotherm(kV0); }

// Parameters of the Mie-Grueneisen-type models (MgO-like: theta0 760 K, gamma0 1.5, n 2).
constexpr double kTheta0 = 760.0;
constexpr double kGamma0 = 1.5;
constexpr double kHollandPowellTheta = 500.0;
constexpr double kN = 2.0;

// One model of each variant, in the variant order, each built by its library constructor.
std::vector<ThermalModel> all_models() {
    using namespace molvarine::thermal;
    const RtModel rt = bm3();
    std::vector<ThermalModel> models;
    models.emplace_back(built(AsymptoticPowerLawMieGruneisenDebye<RtModel>::create(rt, kTr, kTheta0, kGamma0, 0.5,
                                                                                   2.0, kN)));
    models.emplace_back(built(VariableQMieGruneisenDebye<RtModel>::create(rt, kTr, kTheta0, kGamma0, 1.0, 1.5, kN)));
    models.emplace_back(built(Dewaele2006<RtModel>::create(rt, kTr, kTheta0, kGamma0, 0.5, 1.5, 20e-6, 2.0, 10e-6,
                                                           1.5, kN)));
    models.emplace_back(built(DorogokupetsOganov2007<RtModel>::create(
        rt, kTr, 500.0, 2.0, 1.5, 800.0, 1.5, 1.5, 300.0, 1.5, 700.0, 1.5, 1.5, 0.6, 1.8, 15.0, 5.0, 50.0, 1.2,
        30000.0, 2.0, kN)));
    models.emplace_back(built(LinearThermalPressure<RtModel>::create(rt, kTr, 0.005)));
    models.emplace_back(built(DebyeQuadraticThermalPressure<RtModel>::create(rt, kTr, kTheta0, kGamma0, 1.0, kN,
                                                                             1e-7, 1.0)));
    models.emplace_back(built(DebyeAnharmonicHelmholtz<RtModel>::create(rt, kTr, kTheta0, kGamma0, 1.0, 0.01, 0.5,
                                                                        1.0)));
    models.emplace_back(built(LogVolumeThermalPressure<RtModel>::create(rt, kTr, 0.005, 0.002)));
    models.emplace_back(built(SecondOrderTaylorThermalPressure<RtModel>::create(rt, kTr, 0.01, 0.1, 2.0, 0.004, 1.0,
                                                                                1e-6, 0.001)));
    models.emplace_back(built(MieGruneisenDebye<RtModel>::create(rt, kTr, kTheta0, kGamma0, 1.0, kN)));
    models.emplace_back(built(MieGruneisenEinstein<RtModel>::create(rt, kTr, kTheta0, kGamma0, 1.0, kN)));
    models.emplace_back(built(HollandPowellThermalPressure<RtModel>::create(rt, kTr, kHollandPowellTheta, 3e-5, kN)));
    models.emplace_back(
        built(HollandPowellThermalPressure<iso::ModifiedTait>::create(tait_isotherm(kV0), kTr, kHollandPowellTheta,
                                                                      3e-5, kN)));
    models.emplace_back(built(MultiOscillatorGruneisen<RtModel>::create(rt, kTr, 300.0, 3.0, 700.0, 2.0, 0.05, 1.5,
                                                                        10.0, 3.0, 1.5, 20.0, 0.5, 500.0, 2.0, 1.0,
                                                                        900.0, 1.5, 0.5, kN)));
    models.emplace_back(built(ThermalReferenceState<RtModel>::create(
        rt, kTr, 3e-5, -0.02, 0.0, ThermalExpansionLaw::Constant, ReferenceVolumeLaw::IntegratedExpansivity)));
    return models;
}

const std::vector<ThermalModel>& models() {
    static const std::vector<ThermalModel> m = all_models();
    return m;
}

const ThermalModel& model(Tag tag) { return models()[static_cast<std::size_t>(tag)]; }

std::string label(const ThermalModel& m) { return std::string(m.model_name()); }

// The value of an evaluation that must succeed (NaN, and a test failure, otherwise).
double ok(const Evaluation& e) {
    if (e) return *e;
    if (const auto* err = std::get_if<EosError>(&e.error())) {
        ADD_FAILURE() << "unexpected error: " << *err;
    } else {
        ADD_FAILURE() << "unexpected refusal: " << std::get<UnsupportedQuantity>(e.error()).message();
    }
    return kNaN;
}

double eval(const ThermalModel& m, std::string_view q, double a, double b) { return ok(m.evaluate(q, a, b)); }

// The library error of an evaluation that must fail with one.
EosError eos_error(const Evaluation& e) {
    if (e) {
        ADD_FAILURE() << "expected an error, got " << *e;
        return EosError::invalid_state("<none>", "<none>");
    }
    if (const auto* err = std::get_if<EosError>(&e.error())) return *err;
    ADD_FAILURE() << "expected a library error, got a refusal";
    return EosError::invalid_state("<none>", "<none>");
}

bool refused(const Evaluation& e, std::string_view name) {
    if (e) return false;
    const auto* u = std::get_if<UnsupportedQuantity>(&e.error());
    return u != nullptr && u->quantity == name && u->quantity.data() == name.data();
}

const EosError kBadVolume = EosError::invalid_state("volume", kPositiveFinite);
const EosError kBadTemperature = EosError::invalid_state("temperature", kPositiveFinite);

// ---------------------------------------------------------------------------------------
// Variants and names

TEST(ThermalModel, VariantsInTheirOrderWithTheirNames) {
    const char* expected[] = {
        "AsymptoticPowerLawMieGruneisenDebye", "VariableQMieGruneisenDebye",       "Dewaele2006",
        "DorogokupetsOganov2007",              "LinearThermalPressure",            "DebyeQuadraticThermalPressure",
        "DebyeAnharmonicHelmholtz",            "LogVolumeThermalPressure",         "SecondOrderTaylorThermalPressure",
        "MieGruneisenDebye",                   "MieGruneisenEinstein",             "HollandPowellThermalPressure",
        "ThermalModifiedTait",                 "MultiOscillatorGruneisenThermalEOS", "ThermalReferenceStateEOS",
    };
    ASSERT_EQ(models().size(), std::size(expected));
    for (std::size_t i = 0; i < models().size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(models()[i].tag()), i);
        EXPECT_EQ(models()[i].model_name(), expected[i]);
        EXPECT_EQ(ThermalModel::model_name(static_cast<Tag>(i)), expected[i]);
    }
}

// ---------------------------------------------------------------------------------------
// The dispatch matrix

using Variants = std::set<int>;
const Variants kAll = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// Variants 0, 1, 9, 10: the Mie-Grueneisen forms with energy functions.
const Variants kMieGruneisen = {0, 1, 9, 10};
const Variants kMieGruneisenDorogokupets = {0, 1, 3, 9, 10};
// Every caloric model: the Mie-Grueneisen forms, Dorogokupets-Oganov, anharmonic Debye, Holland-Powell.
const Variants kCaloric = {0, 1, 3, 6, 9, 10, 11, 12};

struct Offer {
    const char* name;
    Variants variants;
};

// Who offers what, typed from the quantity tables of the models.
const Offer kOffers[] = {
    {"volume", kAll},
    {"pressure", kAll},
    {"temperature", kAll},
    {"bulk_modulus", kAll},
    {"thermal_expansivity", kAll},
    {"isothermal_compressibility", kAll},
    {"thermal_pressure", kAll},
    {"thermal_pressure_increment", kAll},
    {"heat_capacity_v", kCaloric},
    {"molar_heat_capacity_v", kCaloric},
    {"heat_capacity_p", kCaloric},
    {"molar_heat_capacity_p", kCaloric},
    {"adiabatic_bulk_modulus", kCaloric},
    {"gruneisen_parameter", {0, 1, 2, 3, 6, 9, 10, 11, 12}},
    {"thermal_energy", kMieGruneisenDorogokupets},
    {"thermal_internal_energy", kMieGruneisenDorogokupets},
    {"thermal_entropy", kMieGruneisenDorogokupets},
    {"thermal_enthalpy", kMieGruneisenDorogokupets},
    {"thermal_gibbs_free_energy", kMieGruneisenDorogokupets},
    {"thermal_helmholtz_free_energy", {0, 1, 3, 6, 9, 10}},
    {"characteristic_temperature", {0, 1, 2, 9, 10}},
    {"vibrational_pressure", kMieGruneisen},
    {"anharmonic_pressure_increment", {2}},
    {"electronic_pressure_increment", {2}},
    {"vibrational_pressure_increment", {2}},
    {"absolute_thermal_pressure", {3}},
    {"entropy", {6}},
    {"internal_energy", {6}},
    {"helmholtz_free_energy", {6}},
    // Offered by nobody: case, whitespace, the empty name, near misses of real names.
    {"", {}},
    {"Volume", {}},
    {"volume ", {}},
    {" volume", {}},
    {"PRESSURE", {}},
    {"heat_capacity", {}},
    {"molar_heat_capacity", {}},
    {"internal_thermal_energy", {}},
    {"gruneisen", {}},
    {"thermal_pressure_increment ", {}},
    {"debye_temperature", {}},
};

// A state where every offered quantity of every variant has a value: the arguments
// each quantity takes, formed from (V, T) = (9.5, 1500).
struct Arguments {
    double first, second;
};

Arguments arguments_for(const ThermalModel& m, std::string_view quantity, double v = 9.5, double t = 1500.0) {
    if (quantity == "volume") return {eval(m, "pressure", v, t), t};
    if (quantity == "temperature") return {eval(m, "pressure", v, t), v};
    return {v, t};
}

TEST(ThermalModelDispatch, EveryVariantAgainstEveryName) {
    for (const ThermalModel& m : models()) {
        const int index = static_cast<int>(m.tag());
        for (const Offer& offer : kOffers) {
            SCOPED_TRACE(label(m) + " / '" + offer.name + "'");
            const std::string_view name = offer.name;
            const Arguments args = arguments_for(m, name);
            const Evaluation e = m.evaluate(name, args.first, args.second);
            if (offer.variants.count(index) != 0) {
                EXPECT_TRUE(std::isfinite(ok(e)));
            } else {
                EXPECT_TRUE(refused(e, name));
            }
        }
    }
}

TEST(ThermalModelDispatch, RefusalTextQuotesTheNameExactly) {
    const struct {
        std::string_view name;
        std::string_view message;
    } cases[] = {
        {"", "quantity '' is unavailable for this thermal model"},
        {"Volume", "quantity 'Volume' is unavailable for this thermal model"},
        {"volume ", "quantity 'volume ' is unavailable for this thermal model"},
        {"entropy", "quantity 'entropy' is unavailable for this thermal model"},
        {"it's \xce\xb3", "quantity 'it's \xce\xb3' is unavailable for this thermal model"},
        {"volume\0x"sv, "quantity 'volume\0x' is unavailable for this thermal model"sv},
    };
    const ThermalModel& m = model(Tag::MieGruneisenDebye);
    for (const auto& c : cases) {
        const Evaluation e = m.evaluate(c.name, 9.5, 1500.0);
        ASSERT_TRUE(refused(e, c.name)) << c.name;
        EXPECT_EQ(std::get<UnsupportedQuantity>(e.error()).message(), c.message);
    }
}

// Names a variant does not offer are refused whatever the numbers, NaN included; names it
// offers go on to check the numbers and fail with a library error instead.
TEST(ThermalModelDispatch, NameIsTestedBeforeAnyNumber) {
    const double bad[] = {kNaN, -1.0, 0.0, kInf};
    for (const ThermalModel& m : models()) {
        const int index = static_cast<int>(m.tag());
        for (const Offer& offer : kOffers) {
            const bool offered = offer.variants.count(index) != 0;
            for (double x : bad) {
                SCOPED_TRACE(label(m) + " / '" + offer.name + "' at " + std::to_string(x));
                const Evaluation e = m.evaluate(offer.name, x, x);
                if (offered) {
                    EXPECT_FALSE(e.has_value());
                    EXPECT_TRUE(!e && std::holds_alternative<EosError>(e.error()));
                } else {
                    EXPECT_TRUE(refused(e, offer.name));
                }
            }
        }
    }
}

// Where two names mean one quantity, both give the same bits.
TEST(ThermalModelDispatch, AliasesEqualTheirTargetsBitwise) {
    const std::pair<const char*, const char*> aliases[] = {
        {"heat_capacity_v", "molar_heat_capacity_v"},
        {"heat_capacity_p", "molar_heat_capacity_p"},
        {"thermal_energy", "thermal_internal_energy"},
    };
    int compared = 0;
    for (const ThermalModel& m : models()) {
        for (const auto& [name, alias] : aliases) {
            const Evaluation a = m.evaluate(name, 9.5, 1500.0);
            const Evaluation b = m.evaluate(alias, 9.5, 1500.0);
            if (!a && refused(a, name)) {
                EXPECT_TRUE(refused(b, alias)) << label(m) << " " << alias;
                continue;
            }
            EXPECT_TRUE(same_bits(ok(a), ok(b))) << label(m) << " " << alias;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 8 * 2 + 5);
}

// ---------------------------------------------------------------------------------------
// Arguments: order, and the ones that are ignored

// "volume" takes (P, T), "temperature" (P, V), "pressure" (V, T): each inverts the
// others on every variant.
TEST(ThermalModelArguments, VolumeAndTemperatureInvertPressureOnEveryVariant) {
    for (const ThermalModel& m : models()) {
        for (double v : {8.5, 9.5, 10.2}) {
            for (double t : {600.0, 1500.0}) {
                SCOPED_TRACE(label(m) + " V " + std::to_string(v) + " T " + std::to_string(t));
                const double p = eval(m, "pressure", v, t);
                EXPECT_NEAR(eval(m, "volume", p, t), v, 1e-9 * v);
                EXPECT_NEAR(eval(m, "temperature", p, v), t, 1e-7 * t);
            }
        }
    }
}

// At the reference temperature the state lies on the reference isotherm, so the
// temperature there is tr exactly for the models whose thermal pressure vanishes at tr.
TEST(ThermalModelArguments, ThermalPressureAndIncrementVanishAtTr) {
    for (const ThermalModel& m : models()) {
        for (double v : {8.5, 10.2}) {
            SCOPED_TRACE(label(m) + " V " + std::to_string(v));
            EXPECT_EQ(eval(m, "thermal_pressure_increment", v, kTr), 0.0);
            // Absolute thermal pressures: anharmonic Debye (from 0 K) and Taylor (c0 + c1 eta at tr).
            if (m.tag() == Tag::DebyeAnharmonicHelmholtz || m.tag() == Tag::SecondOrderTaylorThermalPressure) {
                EXPECT_NE(eval(m, "thermal_pressure", v, kTr), 0.0);
            } else {
                EXPECT_EQ(eval(m, "thermal_pressure", v, kTr), 0.0);
                EXPECT_EQ(eval(m, "temperature", eval(m, "pressure", v, kTr), v), kTr);
            }
        }
    }
}

// Only Dewaele, anharmonic Debye, Taylor and the two Mie-Grueneisen forms have an
// increment of their own; it is P_th(V, T) - P_th(V, tr). Everywhere else the increment
// is the thermal pressure itself.
TEST(ThermalModelArguments, IncrementIsTheThermalPressureMeasuredFromTr) {
    for (const ThermalModel& m : models()) {
        SCOPED_TRACE(label(m));
        const double p_th = eval(m, "thermal_pressure", 9.5, 1500.0);
        const double p_th_tr = eval(m, "thermal_pressure", 9.5, kTr);
        const double increment = eval(m, "thermal_pressure_increment", 9.5, 1500.0);
        EXPECT_NEAR(increment, p_th - p_th_tr, 1e-12 * std::fabs(p_th));
        if (p_th_tr == 0.0) {
            EXPECT_TRUE(same_bits(increment, p_th));
        }
    }
}

// The volume-only quantities never read the second number, NaN included; the
// thermodynamic Grueneisen parameter (Dorogokupets-Oganov, anharmonic Debye) does.
TEST(ThermalModelArguments, VolumeOnlyQuantitiesIgnoreTheSecondNumber) {
    for (const ThermalModel& m : models()) {
        for (const char* q : {"characteristic_temperature", "gruneisen_parameter"}) {
            const Evaluation at_t = m.evaluate(q, 9.5, 1500.0);
            if (!at_t && refused(at_t, q)) continue;
            SCOPED_TRACE(label(m) + " " + q);
            const bool thermodynamic = m.tag() == Tag::DorogokupetsOganov2007 ||
                                       m.tag() == Tag::DebyeAnharmonicHelmholtz;
            for (double second : {kNaN, -1.0, 0.0, kInf}) {
                const Evaluation e = m.evaluate(q, 9.5, second);
                if (thermodynamic) {
                    EXPECT_EQ(eos_error(e), kBadTemperature);
                } else {
                    EXPECT_TRUE(same_bits(ok(e), ok(at_t)));
                }
            }
        }
    }
}

// The two derivative quantities use the fixed relative steps 1e-6 (volume) and 1e-5
// (temperature) of the record's operations.
TEST(ThermalModelArguments, FixedRelativeSteps) {
    const ThermalModel& m = model(Tag::MieGruneisenDebye);
    const auto& record = *m.get_if<thermal::MieGruneisenDebye<RtModel>>();
    for (double v : {8.5, 9.5}) {
        EXPECT_TRUE(same_bits(eval(m, "bulk_modulus", v, 1500.0), value(record.bulk_modulus(v, 1500.0, 1e-6))));
        EXPECT_TRUE(same_bits(eval(m, "thermal_expansivity", v, 1500.0),
                              value(record.thermal_expansivity(v, 1500.0, 1e-5))));
    }
}

// ---------------------------------------------------------------------------------------
// Closed forms and provided operations against identities

// (dP/dT)_V = alpha K_T on every variant, dP/dT by a five-point difference of "pressure".
TEST(ThermalModelIdentities, MaxwellRelationOnEveryVariant) {
    for (const ThermalModel& m : models()) {
        for (double v : {8.5, 9.5, 10.2}) {
            const double t = 1500.0;
            SCOPED_TRACE(label(m) + " V " + std::to_string(v));
            const double dp_dt = derivative([&](double tt) { return eval(m, "pressure", v, tt); }, t, 1e-3 * t);
            const double alpha = eval(m, "thermal_expansivity", v, t);
            const double k_t = eval(m, "bulk_modulus", v, t);
            EXPECT_NEAR(alpha * k_t, dp_dt, 1e-6 * std::fabs(dp_dt));
            EXPECT_NEAR(eval(m, "isothermal_compressibility", v, t) * k_t, 1.0, 1e-15);
            const double dp_dv = derivative([&](double vv) { return eval(m, "pressure", vv, t); }, v, 1e-4 * v);
            // The multi-oscillator pressure carries the noise of its adaptive quadrature.
            EXPECT_NEAR(k_t, -v * dp_dv, 1e-6 * k_t);
        }
    }
}

// Cp - Cv = T V (dP/dT)^2 / K_T 1e4 and K_S = K_T Cp / Cv on every caloric variant; for
// the Mie-Grueneisen and Holland-Powell forms also 1e4 V (dP/dT)_V / Cv = gamma(V).
TEST(ThermalModelIdentities, HeatCapacitiesAndGruneisenParameter) {
    for (const ThermalModel& m : models()) {
        if (refused(m.evaluate("heat_capacity_v", 9.5, 1500.0), "heat_capacity_v")) continue;
        for (double v : {8.5, 10.2}) {
            for (double t : {400.0, 1500.0}) {
                SCOPED_TRACE(label(m) + " V " + std::to_string(v) + " T " + std::to_string(t));
                const double dp_dt = derivative([&](double tt) { return eval(m, "pressure", v, tt); }, t, 1e-3 * t);
                const double k_t = eval(m, "bulk_modulus", v, t);
                const double cv = eval(m, "heat_capacity_v", v, t);
                const double cp = eval(m, "heat_capacity_p", v, t);
                const double expected = t * v * dp_dt * dp_dt / k_t * 1e4;
                EXPECT_NEAR(cp - cv, expected, 1e-5 * expected);
                EXPECT_NEAR(eval(m, "adiabatic_bulk_modulus", v, t), k_t * cp / cv, 1e-12 * k_t);
                // Grueneisen's relation: exact for the Mie-Grueneisen and Holland-Powell
                // forms; the thermodynamic definition for the other two.
                EXPECT_NEAR(eval(m, "gruneisen_parameter", v, t), 1e4 * v * dp_dt / cv, 2e-6);
            }
        }
    }
}

// gamma = -d ln(theta) / d ln(V) wherever theta follows the integrated Grueneisen law,
// and gamma0 at V0.
TEST(ThermalModelIdentities, GruneisenParameterIsTheLogarithmicSlopeOfTheta) {
    for (Tag tag : {Tag::AsymptoticPowerLawMieGruneisenDebye, Tag::VariableQMieGruneisenDebye, Tag::Dewaele2006,
                    Tag::MieGruneisenDebye, Tag::MieGruneisenEinstein}) {
        const ThermalModel& m = model(tag);
        EXPECT_NEAR(eval(m, "gruneisen_parameter", kV0, kNaN), kGamma0, 1e-15) << label(m);
        for (double v : {6.0, 8.5, 10.2, 12.0}) {
            SCOPED_TRACE(label(m) + " V " + std::to_string(v));
            auto ln_theta = [&](double ln_v) { return std::log(eval(m, "characteristic_temperature", std::exp(ln_v), kNaN)); };
            const double slope = derivative(ln_theta, std::log(v), 1e-3);
            EXPECT_NEAR(eval(m, "gruneisen_parameter", v, kNaN), -slope, 1e-9);
        }
    }
    // The Einstein form's gamma0 x^q is exact at V0, and the volume is checked.
    EXPECT_EQ(eval(model(Tag::MieGruneisenEinstein), "gruneisen_parameter", kV0, 1.0), kGamma0);
    for (double v : {0.0, -1.0, -0.0, kNaN}) {
        EXPECT_EQ(eos_error(model(Tag::MieGruneisenEinstein).evaluate("gruneisen_parameter", v, 300.0)), kBadVolume);
    }
}

// The Holland-Powell Cv is the Einstein heat capacity: 3 n R 0.9206735942 at T = theta,
// 3 n R (1 - (theta/T)^2 / 12) at T >> theta; the volume is checked though it does not enter, and before T.
TEST(ThermalModelIdentities, HollandPowellHeatCapacityAndGruneisenParameter) {
    for (Tag tag : {Tag::HollandPowellThermalPressure, Tag::ThermalModifiedTait}) {
        const ThermalModel& m = model(tag);
        SCOPED_TRACE(label(m));
        EXPECT_NEAR(eval(m, "heat_capacity_v", 9.5, kHollandPowellTheta), 3 * kN * kR * 0.9206735942, 1e-9);
        const double u = kHollandPowellTheta / 1e6;  // x^2 e^x / (e^x - 1)^2 = 1 - x^2/12 + ...
        EXPECT_NEAR(eval(m, "heat_capacity_v", 9.5, 1e6), 3 * kN * kR * (1.0 - u * u / 12.0), 1e-9);
        EXPECT_EQ(eos_error(m.evaluate("heat_capacity_v", -9.5, 1500.0)), kBadVolume);
        EXPECT_EQ(eos_error(m.evaluate("heat_capacity_v", -9.5, 0.0)), kBadVolume);
        EXPECT_EQ(eos_error(m.evaluate("heat_capacity_v", 9.5, 0.0)), kBadTemperature);
        // gamma = 1e4 V alpha0 K0 / xi0 grows linearly with V.
        EXPECT_NEAR(eval(m, "gruneisen_parameter", 2 * 9.5, kNaN), 2 * eval(m, "gruneisen_parameter", 9.5, kNaN),
                    1e-15);
        EXPECT_EQ(eos_error(m.evaluate("gruneisen_parameter", 0.0, 300.0)), kBadVolume);
    }
}

// Cv of the Mie-Grueneisen-Debye form: 0.9517321357 of cvmax at theta, cvmax far above.
TEST(ThermalModelIdentities, DebyeHeatCapacityLimits) {
    const ThermalModel& m = model(Tag::MieGruneisenDebye);
    EXPECT_NEAR(eval(m, "heat_capacity_v", kV0, kTheta0) / (3 * kN * kR), 0.9517321357, 1e-9);
    EXPECT_NEAR(eval(m, "heat_capacity_v", kV0, 1e6) / (3 * kN * kR), 1.0, 1e-7);
    // thermal_energy(V0, theta0) = theta0 cvmax D3(1).
    EXPECT_NEAR(eval(m, "thermal_energy", kV0, kTheta0), kTheta0 * (3 * kN * kR) * 0.6744155640778147, 1e-9);
}

// S = -dF/dT for every model with a free energy and an entropy; for the anharmonic Debye
// model also P = -dF/dV / 1e4 from its total Helmholtz energy.
TEST(ThermalModelIdentities, EntropyAndPressureFromTheFreeEnergy) {
    const double v = 9.5;
    const double t = 1500.0;
    for (const ThermalModel& m : models()) {
        const bool helmholtz = m.tag() == Tag::DebyeAnharmonicHelmholtz;
        const char* f_name = helmholtz ? "helmholtz_free_energy" : "thermal_helmholtz_free_energy";
        const char* s_name = helmholtz ? "entropy" : "thermal_entropy";
        if (refused(m.evaluate(f_name, v, t), f_name)) continue;
        SCOPED_TRACE(label(m));
        const double s = eval(m, s_name, v, t);
        const double ds = -derivative([&](double tt) { return eval(m, f_name, v, tt); }, t, 1e-3 * t);
        EXPECT_NEAR(s, ds, 1e-7 * s);
        if (helmholtz) {
            const double p = eval(m, "pressure", v, t);
            const double dp = -derivative([&](double vv) { return eval(m, f_name, vv, t); }, v, 1e-3 * v) / 1e4;
            EXPECT_NEAR(p, dp, 1e-7 * std::fabs(p));
        }
    }
}

// Dorogokupets-Oganov: the absolute thermal pressure is -dF/dV / 1e4 of its free energy,
// and the referenced thermal pressure is its rise from tr.
TEST(ThermalModelIdentities, DorogokupetsOganovAbsolutePressure) {
    const ThermalModel& m = model(Tag::DorogokupetsOganov2007);
    for (double t : {300.0, 1500.0}) {
        const double p_abs = eval(m, "absolute_thermal_pressure", 9.5, t);
        const double dp =
            -derivative([&](double vv) { return eval(m, "thermal_helmholtz_free_energy", vv, t); }, 9.5, 1e-3) / 1e4;
        EXPECT_NEAR(p_abs, dp, 1e-8 * std::fabs(p_abs));
    }
    EXPECT_EQ(eval(m, "thermal_pressure", 9.5, 1500.0),
              eval(m, "absolute_thermal_pressure", 9.5, 1500.0) - eval(m, "absolute_thermal_pressure", 9.5, kTr));
    // Enthalpy and Gibbs energy add V P_abs 1e4 to E and F.
    const double pv = 9.5 * eval(m, "absolute_thermal_pressure", 9.5, 1500.0) * 1e4;
    const double e = eval(m, "thermal_energy", 9.5, 1500.0);
    const double f = eval(m, "thermal_helmholtz_free_energy", 9.5, 1500.0);
    EXPECT_NEAR(eval(m, "thermal_enthalpy", 9.5, 1500.0), e + pv, 1e-12 * std::fabs(e));
    EXPECT_NEAR(eval(m, "thermal_gibbs_free_energy", 9.5, 1500.0), f + pv, 1e-12 * std::fabs(f));
}

// Dewaele: the increment is the sum of its three parts, each zero at tr.
TEST(ThermalModelIdentities, DewaeleIncrementIsTheSumOfItsParts) {
    const ThermalModel& m = model(Tag::Dewaele2006);
    for (double v : {8.5, 10.2}) {
        const double sum = eval(m, "vibrational_pressure_increment", v, 1500.0) +
                           eval(m, "anharmonic_pressure_increment", v, 1500.0) +
                           eval(m, "electronic_pressure_increment", v, 1500.0);
        EXPECT_NEAR(eval(m, "thermal_pressure_increment", v, 1500.0), sum, 1e-15);
        for (const char* part :
             {"vibrational_pressure_increment", "anharmonic_pressure_increment", "electronic_pressure_increment"}) {
            EXPECT_EQ(eval(m, part, v, kTr), 0.0) << part;
        }
    }
    // Each quadratic part is 1.5 n R c k x^k (T^2 - tr^2) / V / 1e4 with its own (c, k):
    // (20e-6, 2) for the anharmonic and (10e-6, 1.5) for the electronic part.
    const double x = 9.5 / kV0;
    const double scale = 1.5 * kN * kR * (1500.0 * 1500.0 - kTr * kTr) / 9.5 / 1e4;
    EXPECT_NEAR(eval(m, "anharmonic_pressure_increment", 9.5, 1500.0), scale * 20e-6 * 2.0 * x * x, 1e-15);
    EXPECT_NEAR(eval(m, "electronic_pressure_increment", 9.5, 1500.0), scale * 10e-6 * 1.5 * std::pow(x, 1.5),
                1e-15);
}

// Linear model: (T - tr) alpha_KT, negative below tr; the volume is checked first.
TEST(ThermalModelIdentities, LinearThermalPressure) {
    const ThermalModel& m = model(Tag::LinearThermalPressure);
    for (const char* q : {"thermal_pressure", "thermal_pressure_increment"}) {
        EXPECT_EQ(eval(m, q, 9.5, kTr), 0.0);
        EXPECT_NEAR(eval(m, q, 9.5, 200.0), -100.0 * 0.005, 1e-15);
        EXPECT_NEAR(eval(m, q, 1e-3, 1300.0), 1000.0 * 0.005, 1e-15);
        EXPECT_EQ(eos_error(m.evaluate(q, kNaN, 1500.0)), kBadVolume);
        EXPECT_EQ(eos_error(m.evaluate(q, kNaN, kNaN)), kBadVolume);
        EXPECT_EQ(eos_error(m.evaluate(q, 9.5, 0.0)), kBadTemperature);
    }
}

// Errors of the operations reach the caller unchanged, as library errors.
TEST(ThermalModelIdentities, StateErrorsPassThroughUnchanged) {
    const ThermalModel& mgd = model(Tag::MieGruneisenDebye);
    EXPECT_EQ(eos_error(mgd.evaluate("characteristic_temperature", 0.0, 300.0)), kBadVolume);
    EXPECT_EQ(eos_error(mgd.evaluate("temperature", kNaN, 9.5)), EosError::invalid_state("pressure", kFinite));
    EXPECT_EQ(eos_error(mgd.evaluate("temperature", 10.0, -9.5)), kBadVolume);
    EXPECT_EQ(eos_error(mgd.evaluate("volume", 10.0, 0.0)), kBadTemperature);
    EXPECT_EQ(eos_error(mgd.evaluate("bulk_modulus", 9.5, kInf)), kBadTemperature);
    EXPECT_EQ(eos_error(model(Tag::DebyeAnharmonicHelmholtz).evaluate("internal_energy", 9.5, -1.0)),
              kBadTemperature);
    EXPECT_EQ(eos_error(model(Tag::DorogokupetsOganov2007).evaluate("thermal_entropy", 9.5, 0.0)), kBadTemperature);
}

// ---------------------------------------------------------------------------------------
// Volume in a diamond-anvil cell

// With f_dac = 0 the confined volume solves P(V, T) = cold pressure, the same equation
// as "volume", to the same bits; with f_dac > 0 the cell takes up that fraction of the
// thermal-pressure increment.
TEST(ThermalModelDac, ConfinedVolumeOnEveryVariant) {
    for (const ThermalModel& m : models()) {
        SCOPED_TRACE(label(m));
        const double t = 1500.0;
        const double p = eval(m, "pressure", 9.5, t);
        const Result<double> free = m.volume_with_dac_confinement(p, t, 0.0);
        EXPECT_TRUE(same_bits(value(free), eval(m, "volume", p, t)));
        EXPECT_TRUE(same_bits(value(m.volume_with_dac_confinement(p, t, -0.0)), value(free)));
        const double v = value(m.volume_with_dac_confinement(p, t, 0.5));
        const double confined = eval(m, "pressure", v, t) - 0.5 * eval(m, "thermal_pressure_increment", v, t);
        EXPECT_NEAR(confined, p, 1e-8 * std::max(std::fabs(p), 1.0));
    }
}

TEST(ThermalModelDac, CheckOrder) {
    const EosError f_finite = EosError::invalid_state("f_dac", kFinite);
    const EosError f_range = EosError::invalid_state("f_dac", "must lie in [0, 1)");
    const struct {
        double pressure, temperature, f_dac;
        EosError expected;
    } cases[] = {
        {10.0, 1500.0, 1.0, f_range},
        {10.0, 1500.0, -1e-300, f_range},
        {10.0, 1500.0, kNaN, f_finite},
        {10.0, 1500.0, kInf, f_finite},
        {10.0, 0.0, kNaN, kBadTemperature},
        {10.0, kNaN, 1.0, kBadTemperature},
        {kNaN, 1500.0, 0.5, EosError::invalid_state("pressure", kFinite)},
        {kInf, 1500.0, 0.5, EosError::invalid_state("pressure", kFinite)},
    };
    for (const ThermalModel& m : models()) {
        for (const auto& c : cases) {
            EXPECT_EQ(error_of(m.volume_with_dac_confinement(c.pressure, c.temperature, c.f_dac)), c.expected)
                << label(m) << " P " << c.pressure << " T " << c.temperature << " f " << c.f_dac;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Temperature inversion: the volume-only work once per inversion, the same bits

// Every call of the library's Debye function D3 is counted: this test is linked with
// --wrap, which routes the library's calls through `counted_debye_function_3`.
namespace {
long g_debye_calls = 0;
}  // namespace

Result<double> real_debye_function_3(double x) asm("__real__ZN9molvarine7thermal16debye_function_3Ed");
Result<double> counted_debye_function_3(double x) asm("__wrap__ZN9molvarine7thermal16debye_function_3Ed");
Result<double> counted_debye_function_3(double x) {
    ++g_debye_calls;
    return real_debye_function_3(x);
}

namespace {

// Debye-function calls made by `f`.
template <class F>
long debye_calls(F&& f) {
    const long before = g_debye_calls;
    f();
    return g_debye_calls - before;
}

// Every variant, then the other thermal-pressure references and theta laws of the
// Mie-Grueneisen forms and Dewaele's absolute thermal pressure with zero-point term.
std::vector<ThermalModel> inversion_models() {
    using namespace molvarine::thermal;
    using Law = DebyeTemperatureLaw;
    using Ref = ThermalPressureReference;
    std::vector<ThermalModel> m = all_models();
    const RtModel rt = bm3();
    m.emplace_back(built(MieGruneisenDebye<RtModel>::create(rt, kTr, kTheta0, kGamma0, 1.0, kN, std::nullopt,
                                                            Law::IntegratedGruneisen, Ref::ReferenceIsentrope)));
    m.emplace_back(built(MieGruneisenDebye<RtModel>::create(rt, kTr, kTheta0, kGamma0, 1.0, kN, 45.0,
                                                            Law::VariableExponent, Ref::AbsoluteZero)));
    m.emplace_back(built(MieGruneisenEinstein<RtModel>::create(rt, kTr, kTheta0, kGamma0, 1.0, kN, std::nullopt,
                                                               Law::IntegratedGruneisen, Ref::ReferenceIsentrope)));
    m.emplace_back(built(built(Dewaele2006<RtModel>::create(rt, kTr, kTheta0, kGamma0, 0.5, 1.5, 20e-6, 2.0, 10e-6,
                                                            1.5, kN))
                             .with_options(ZeroPointPressure::Included, Ref::AbsoluteZero)));
    return m;
}

}  // namespace

// P_th(V, T) and T(P, V) of each model of `inversion_models` at (V, T), P = P(V, T), as
// the library computed them when every probe of the inversion formed its own volume
// terms.
TEST(ThermalModelInversion, ThermalPressureAndTemperatureKeepTheirBits) {
    const struct {
        std::size_t model;
        double v, t, p, thermal_pressure, temperature;
    } rows[] = {
        {0, 8.5, 2500.0, 0x1.2cb18c66c4605p+5, 0x1.94280f7c37f8bp+0, 0x1.3880000000006p+11},
        {0, 9.5, 1500.0, 0x1.3dd7a7fe8651ep+3, 0x1.ad5ae5edd4a4cp-1, 0x1.770000000001bp+10},
        {0, 10.2, 600.0, -0x1.6ced8e1d93a8p+1, 0x1.8e266ff4dd247p-3, 0x1.2c00000000004p+9},
        {1, 8.5, 2500.0, 0x1.2cc218354437ap+5, 0x1.9639894c32e1cp+0, 0x1.3880000000006p+11},
        {1, 9.5, 1500.0, 0x1.3ddbd33c253fap+3, 0x1.ad9d99c7c3814p-1, 0x1.770000000001bp+10},
        {1, 10.2, 600.0, -0x1.6cece8f868c85p+1, 0x1.8e30c2478b1f4p-3, 0x1.2c00000000004p+9},
        {2, 8.5, 2500.0, 0x1.2d33a689de218p+5, 0x1.a46b53df701e2p+0, 0x1.3880000000006p+11},
        {2, 9.5, 1500.0, 0x1.3ebb7177e9086p+3, 0x1.bb977d84000c8p-1, 0x1.770000000001bp+10},
        {2, 10.2, 600.0, -0x1.6c72b67952d9bp+1, 0x1.95d3ea38ea089p-3, 0x1.2c00000000004p+9},
        {3, 8.5, 2500.0, 0x1.2c38a79f0083ap+5, 0x1.850b7683bc61bp+0, 0x1.3880000000006p+11},
        {3, 9.5, 1500.0, 0x1.3c4d357d6ed72p+3, 0x1.94b3bddc5cf8cp-1, 0x1.770000000001bp+10},
        {3, 10.2, 600.0, -0x1.6efd1198ff14fp+1, 0x1.6d2e383e26554p-3, 0x1.2c00000000004p+9},
        {4, 8.5, 2500.0, 0x1.78104beae2a09p+5, 0x1.6p+3, 0x1.3880000000006p+11},
        {4, 9.5, 1500.0, 0x1.e301f99fa9079p+3, 0x1.8p+2, 0x1.770000000001bp+10},
        {4, 10.2, 600.0, -0x1.8b9fea39c2f48p+0, 0x1.8p+0, 0x1.2c00000000004p+9},
        {5, 8.5, 2500.0, 0x1.30b7f3e64f548p+5, 0x1.0a7a7fb6cb3eap+1, 0x1.3880000000006p+11},
        {5, 9.5, 1500.0, 0x1.445fa8164a828p+3, 0x1.0aed73b50bd7bp+0, 0x1.770000000001bp+10},
        {5, 10.2, 600.0, -0x1.696860710c51cp+1, 0x1.c6794abd52885p-3, 0x1.2c00000000004p+9},
        {6, 8.5, 2500.0, 0x1.2673fbde1f816p+5, 0x1.98ebfccf3835cp-1, 0x1.387ffffffffe4p+11},
        {6, 9.5, 1500.0, 0x1.3174f621aadfap+3, 0x1.ce5f90403b02fp-2, 0x1.76fffffffffeep+10},
        {6, 10.2, 600.0, -0x1.7436ef334d58ap+1, 0x1.19905e99421ap-3, 0x1.2c00000000004p+9},
        {7, 8.5, 2500.0, 0x1.7dc8c9815f25cp+5, 0x1.76e1f659f214ep+3, 0x1.3880000000006p+11},
        {7, 9.5, 1500.0, 0x1.e6f2713a3ad82p+3, 0x1.87e0ef3523a12p+2, 0x1.770000000001bp+10},
        {7, 10.2, 600.0, -0x1.8eaa95ffba8dbp+0, 0x1.7cf5543a0866dp+0, 0x1.2c00000000004p+9},
        {8, 8.5, 2500.0, 0x1.7e2c8f17881b1p+5, 0x1.78710cb295e9fp+3, 0x1.3880000000006p+11},
        {8, 9.5, 1500.0, 0x1.da338964ad89p+3, 0x1.6e631f8a0902dp+2, 0x1.770000000001bp+10},
        {8, 10.2, 600.0, -0x1.c3b39363f349bp+0, 0x1.47ec56d5cfaadp+0, 0x1.2c00000000004p+9},
        {9, 8.5, 2500.0, 0x1.2c879eb3edd86p+5, 0x1.8eea592166f9cp+0, 0x1.3880000000006p+11},
        {9, 9.5, 1500.0, 0x1.3dcea87f260e3p+3, 0x1.accaedf7d06a3p-1, 0x1.770000000001bp+10},
        {9, 10.2, 600.0, -0x1.6ceeceb4b6cb7p+1, 0x1.8e126682aaec9p-3, 0x1.2c00000000004p+9},
        {10, 8.5, 2500.0, 0x1.2c1cae6490d5bp+5, 0x1.818c4f35c6a3ap+0, 0x1.3880000000006p+11},
        {10, 9.5, 1500.0, 0x1.3ca389644258dp+3, 0x1.9a18fc499513ep-1, 0x1.770000000001bp+10},
        {10, 10.2, 600.0, -0x1.6f36db19fca98p+1, 0x1.6991a02e4d0b9p-3, 0x1.2c00000000004p+9},
        {11, 8.5, 2500.0, 0x1.87346d01bec86p+5, 0x1.9c90845b709f3p+3, 0x1.3880000000006p+11},
        {11, 9.5, 1500.0, 0x1.0002d99964b94p+4, 0x1.ba07732640d5ep+2, 0x1.770000000001bp+10},
        {11, 10.2, 600.0, -0x1.6ecfd13c98734p+0, 0x1.9cd018fd2a814p+0, 0x1.2c00000000004p+9},
        {12, 8.5, 2500.0, 0x1.92d8ef84dddb6p+5, 0x1.9c90845b709f3p+3, 0x1.3880000000006p+11},
        {12, 9.5, 1500.0, 0x1.01e7652ce4271p+4, 0x1.ba07732640d5ep+2, 0x1.770000000001bp+10},
        {12, 10.2, 600.0, -0x1.6afd2acc8284p+0, 0x1.9cd018fd2a814p+0, 0x1.2c00000000004p+9},
        {13, 8.5, 2500.0, 0x1.2fb62ed2dd1e4p+5, 0x1.f4bc5cff4fb69p+0, 0x1.3880000000006p+11},
        {13, 9.5, 1500.0, 0x1.4265f8616f7f9p+3, 0x1.f63fec1c678p-1, 0x1.770000000001bp+10},
        {13, 10.2, 600.0, -0x1.69c87b86b337ap+1, 0x1.c0779962e42a3p-3, 0x1.2c00000000004p+9},
        {14, 8.5, 2500.0, 0x1.4f4208dd959a6p+5, 0x1.798de79597ce8p+2, 0x1.387ffffffff9ep+11},
        {14, 9.5, 1500.0, 0x1.c46e853161312p+3, 0x1.42d9172370532p+2, 0x1.77000000000cep+10},
        {14, 10.2, 600.0, -0x1.a0c7f3864089dp+0, 0x1.6ad7f6b3826abp+0, 0x1.2c00000000004p+9},
        {15, 8.5, 2500.0, 0x1.2c376e26c6fb7p+5, 0x1.84e4477c8b5ccp+0, 0x1.3880000000006p+11},
        {15, 9.5, 1500.0, 0x1.3d66e4fcfad52p+3, 0x1.a64eb5d51cd91p-1, 0x1.770000000001bp+10},
        {15, 10.2, 600.0, -0x1.6c4c7ed9d550dp+1, 0x1.98376430c2974p-3, 0x1.2c00000000004p+9},
        {16, 8.5, 2500.0, 0x1.2bc3baec30b5p+5, 0x1.766de029c28e5p+0, 0x1.3880000000006p+11},
        {16, 9.5, 1500.0, 0x1.3d43b92b66119p+3, 0x1.a41bf8bbd09fap-1, 0x1.770000000001bp+10},
        {16, 10.2, 600.0, -0x1.660406524672p+1, 0x1.fcbeeca9b0848p-3, 0x1.2c00000000004p+9},
        {17, 8.5, 2500.0, 0x1.2bdeac3ba2662p+5, 0x1.79cc0a17f8b25p+0, 0x1.3880000000006p+11},
        {17, 9.5, 1500.0, 0x1.3c5095257e404p+3, 0x1.94e9b85d538b1p-1, 0x1.770000000001bp+10},
        {17, 10.2, 600.0, -0x1.6eb2412ca4042p+1, 0x1.71db3f03d7623p-3, 0x1.2c00000000004p+9},
        {18, 8.5, 2500.0, 0x1.2fd6446d0fbc2p+5, 0x1.f8bf1045a371dp+0, 0x1.3880000000006p+11},
        {18, 9.5, 1500.0, 0x1.486dddf9f2648p+3, 0x1.2b5f22d24ae7ap+0, 0x1.770000000001bp+10},
        {18, 10.2, 600.0, -0x1.476d843cfbdb4p+1, 0x1.f31386ff2cf84p-2, 0x1.2c00000000004p+9},
    };
    const std::vector<ThermalModel> models = inversion_models();
    for (const auto& r : rows) {
        const ThermalModel& m = models[r.model];
        SCOPED_TRACE(label(m) + " #" + std::to_string(r.model) + " V " + std::to_string(r.v));
        EXPECT_TRUE(same_bits(eval(m, "pressure", r.v, r.t), r.p));
        EXPECT_TRUE(same_bits(eval(m, "thermal_pressure", r.v, r.t), r.thermal_pressure));
        EXPECT_TRUE(same_bits(eval(m, "temperature", r.p, r.v), r.temperature));
    }
}

// The inversion forms theta(V), gamma(V) and the reference-temperature energy once,
// and each probe adds one Debye function: an inversion whose probes each evaluated the
// whole thermal pressure (k Debye functions) makes k per probe, the library one per
// probe plus k - 1. Both find the same bits.
TEST(ThermalModelInversion, VolumeTermsAreFormedOncePerInversion) {
    ASSERT_EQ(debye_calls([] { (void)molvarine::thermal::debye_function_3(1.0); }), 1);
    const std::vector<ThermalModel> models = inversion_models();
    int hoisted = 0;
    for (const ThermalModel& m : models) {
        std::visit(
            [&](const auto& record) {
                for (auto [v, t] : {std::pair{8.5, 2500.0}, {10.2, 600.0}}) {
                    SCOPED_TRACE(label(m) + " V " + std::to_string(v));
                    const double p = eval(m, "pressure", v, t);
                    const long per_pressure = debye_calls([&] { (void)record.thermal_pressure(v, t); });
                    double probed = kNaN;
                    const long per_probe_calls = debye_calls([&] {
                        const double target = p - value(record.rt_eos.pressure(v));
                        probed = value(molvarine::root::solve_temperature_function(
                            [&](double tt) { return record.thermal_pressure(v, tt); }, target,
                            molvarine::thermal::reference_temperature_of(record)));
                    });
                    double inverted = kNaN;
                    const long calls = debye_calls([&] { inverted = eval(m, "temperature", p, v); });
                    EXPECT_TRUE(same_bits(inverted, probed));
                    if (per_pressure == 0) continue;  // no Debye solid in this model
                    const long probes = per_probe_calls / per_pressure;
                    EXPECT_EQ(per_probe_calls, probes * per_pressure);
                    EXPECT_EQ(calls, probes + per_pressure - 1);
                    hoisted += per_pressure > 1;
                }
            },
            m.model());
    }
    // Power law, variable q, Dewaele, Debye-quadratic and Debye, at tr or on the
    // isentrope: the models with a Debye solid and a reference energy, at two states each.
    EXPECT_EQ(hoisted, 2 * 6);
}

// Where the inversion fails (no temperature reaches the pressure, or a probe fails), it
// fails as the per-probe inversion does, with the same error.
TEST(ThermalModelInversion, FailuresAreThoseOfThePerProbeInversion) {
    const std::vector<ThermalModel> models = inversion_models();
    int failures = 0;
    for (const ThermalModel& m : models) {
        std::visit(
            [&](const auto& record) {
                // The multi-oscillator model has its own inversion (and slow probes).
                if (m.tag() == Tag::MultiOscillatorGruneisenThermalEOS) return;
                for (double v : {5.0, 8.5, 14.0}) {
                    const Result<double> p_ref = record.rt_eos.pressure(v);
                    if (!p_ref) continue;
                    for (double excess : {-1e4, -50.0, 1e3, 1e7}) {
                        SCOPED_TRACE(label(m) + " V " + std::to_string(v) + " P - P_ref " + std::to_string(excess));
                        const double p = *p_ref + excess;
                        const Result<double> probed = molvarine::root::solve_temperature_function(
                            [&](double tt) { return record.thermal_pressure(v, tt); }, p - *p_ref,
                            molvarine::thermal::reference_temperature_of(record));
                        const Result<double> inverted = record.temperature(p, v);
                        ASSERT_EQ(inverted.has_value(), probed.has_value());
                        if (probed) {
                            EXPECT_TRUE(same_bits(*inverted, *probed));
                        } else {
                            EXPECT_EQ(inverted.error(), probed.error());
                            ++failures;
                        }
                    }
                }
            },
            m.model());
    }
    EXPECT_GT(failures, 20);
}
