// Tests of the thermal parameter-vector rebuilds: every thermal model rebuilt from a
// fit's names and values over a rebuilt reference model, the list checks in their
// order, the rules of particular models (carried options, derived fields, the
// reference state's law rules), and the pressure a fit evaluates.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fit_test_support.hpp"
#include "rt_model.hpp"
#include "thermal/parameters.hpp"
#include "thermal/thermal_model.hpp"
#include "thermal_support.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::ThermalModel;
using molvarine::error::EosError;
using molvarine::fit::FitError;
namespace iso = molvarine::isothermal;
namespace th = molvarine::thermal;

using namespace molvarine::test_support;

using Names = std::vector<std::string>;
using Values = std::vector<double>;

// Volumes at, below and above the V0 of 10.0 that bm3_isotherm() and tait() use by default, and
// temperatures below, at and well above the Tr of about 300 used by every model here. A model that
// ignores a parameter on one side of the reference can still match at the reference itself, so
// both sides are needed.
const double kVolumes[] = {9.0, 10.0, 10.4};
const double kTemperatures[] = {250.0, 300.0, 1200.0};

// K0'' is fixed at -4/160, which is -K0'/K0 only for the default K0. A call such as tait(10.5,
// 150.0) keeps -0.025.
iso::ModifiedTait tait(double v0 = 10.0, double k0 = 160.0) { return built(iso::ModifiedTait::create(v0, k0, 4.0, -4.0 / 160.0)); }

// Two models answer alike: the same pressures, thermal pressures and increments,
// bitwise, over a grid of states. (Every field enters one of them.)
template <class R>
::testing::AssertionResult alike(const R& a, const R& b) {
    // Every grid point is compared through same_result. The reference pressure rt_eos.pressure(v)
    // is compared on its own too, so a reference changed by a rebuild shows even where the thermal
    // terms happen to agree.
    for (double v : kVolumes) {
        for (double t : kTemperatures) {
            const Result<double> pairs[][2] = {
                {a.pressure(v, t), b.pressure(v, t)},
                {a.thermal_pressure(v, t), b.thermal_pressure(v, t)},
                {a.thermal_pressure_increment(v, t), b.thermal_pressure_increment(v, t)},
                {a.rt_eos.pressure(v), b.rt_eos.pressure(v)},
            };
            for (const auto& pair : pairs) {
                // The first differing pair ends the check, and its volume and temperature are
                // added to the failure message.
                if (auto r = same_result(pair[0], pair[1]); !r) return r << " at V " << v << ", T " << t;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Rebuilds m through with_parameters and passes m itself to fit_value_or as the fallback.
template <class R>
R rebuilt(const R& m, const Names& names, const Values& values) {
    return fit_value_or(th::with_parameters(m, names, values), m);
}

// Takes the FitError of a rebuild the caller expects to fail.
template <class R>
FitError refused(const R& m, const Names& names, const Values& values) {
    return fit_error_of(th::with_parameters(m, names, values));
}

// The caller passes the name with its quotes. For example, "\"Tr\"" gives: parameter "Tr" is
// unavailable for the native EOS.
std::string unavailable(const std::string& quoted) { return "parameter " + quoted + " is unavailable for the native EOS"; }

// This is global, so it fills across every check_model call. The count at the end of
// EveryModelRebuildsFromItsOwnNames depends on each call adding its variant's tag.
std::set<ThermalModel::Tag> variants_checked;

// The checks every model must pass. `make(reference, args)` builds the model directly
// from its own parameters in the order of `names`; `reference_names` and
// `reference_values` are two parameters of the reference and `moved` the reference
// built directly with them.
template <class R, class E, class Make>
void check_model(const char* label, const E& reference, const Names& names, const Values& args, Make make,
                 const Names& reference_names, const Values& reference_values, const E& moved) {
    SCOPED_TRACE(label);
    // The template is built from args, so args must be a set of values the constructor accepts.
    const R tmpl = built(make(reference, args));
    // Two cases must give back the same record, by operator== and by answers: no names at all, and
    // the model's own names with its own values.
    EXPECT_TRUE(rebuilt(tmpl, {}, {}) == tmpl);
    EXPECT_TRUE(rebuilt(tmpl, names, args) == tmpl);
    EXPECT_TRUE(alike(rebuilt(tmpl, {}, {}), tmpl));
    EXPECT_TRUE(alike(rebuilt(tmpl, names, args), tmpl));
    // The same through the variant, which keeps the variant and answers the same pressures.
    const ThermalModel variant(tmpl);
    variants_checked.insert(variant.tag());
    // The ThermalModel route is checked too. It must keep the tag, give the same inner model, and
    // strip the rt_eos. prefix in its refusal message just as the direct route does.
    auto through = variant.with_parameters(names, args);
    ASSERT_TRUE(through.has_value()) << through.error();
    ASSERT_EQ(through->tag(), variant.tag());
    EXPECT_TRUE(through->model() == variant.model());
    EXPECT_TRUE(variant.with_parameters({}, {})->model() == variant.model());
    EXPECT_EQ(variant.with_parameters(Names{"rt_eos.Tr"}, Values{1.0}).error(),
              FitError::invalid_input(unavailable("\"Tr\"")));
    // Evaluating pressure through the variant must match the concrete model at every grid point.
    for (double v : kVolumes) {
        for (double t : kTemperatures) EXPECT_TRUE(same_result(variant.pressure(v, t), tmpl.pressure(v, t)));
    }
    // Each own name sets its own parameter; a value the model refuses gives the
    // constructor's error.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        Values changed = args;
        // Each value is moved slightly. For example, Tr 300 becomes 318.78125, n 2.0 becomes
        // 2.15625, and a 0.0 becomes 0.03125. A zero therefore moves as well.
        changed[i] = changed[i] * 1.0625 + 0.03125;
        // The direct build differs from args only at index i. The rebuild then passes just that
        // one name, so it must leave every other field as it was.
        const Result<R> direct = make(reference, changed);
        auto r = th::with_parameters(tmpl, Names{names[i]}, Values{changed[i]});
        // Both routes must succeed or fail together. When they fail, the rebuild's error must be
        // the constructor's EosError wrapped in a FitError.
        ASSERT_EQ(r.has_value(), direct.has_value());
        if (r) {
            EXPECT_TRUE(*r == *direct);
            EXPECT_TRUE(alike(*r, *direct));
        } else {
            EXPECT_EQ(r.error(), FitError(direct.error())) << r.error();
        }
    }
    // Reference names reach the reference; the model is the one built over it.
    Names mixed = reference_names;
    // The own name is inserted between the two reference names, so that the order of kinds does
    // not matter. For the BM3 calls this gives {"rt_eos.V0", "Tr", "rt_eos.K0"} with {10.5,
    // args[0], 150.0}. names and reference_names must not be empty.
    mixed.insert(mixed.begin() + 1, names[0]);
    Values mixed_values = reference_values;
    mixed_values.insert(mixed_values.begin() + 1, args[0]);
    for (std::string& n : mixed) {
        if (n != names[0]) n = "rt_eos." + n;
    }
    // The rebuild must equal the model built directly over the moved reference. Fields derived
    // from the reference are therefore recomputed, not copied.
    EXPECT_TRUE(rebuilt(tmpl, mixed, mixed_values) == built(make(moved, args)));
    EXPECT_TRUE(alike(rebuilt(tmpl, mixed, mixed_values), built(make(moved, args))));
    // Names: the isothermal ones only with the prefix, which is removed in the message.
    EXPECT_EQ(refused(tmpl, {"V0"}, {10.0}), FitError::invalid_input(unavailable("\"V0\"")));
    EXPECT_EQ(refused(tmpl, {"rt_eos.Tr"}, {300.0}), FitError::invalid_input(unavailable("\"Tr\"")));
    // A bare prefix is reported as an empty quoted name.
    EXPECT_EQ(refused(tmpl, {"rt_eos."}, {300.0}), FitError::invalid_input(unavailable("\"\"")));
    // The unknown lowercase "tr" is reported even though the invalid V0 comes first in the list.
    // Name matching is case-sensitive.
    EXPECT_EQ(refused(tmpl, {"rt_eos.V0", "tr"}, {-1.0, 300.0}), FitError::invalid_input(unavailable("\"tr\"")));
    // When the name is valid, the bad value reaches the reference's own constructor, and that
    // constructor's error comes back wrapped in a FitError.
    EXPECT_EQ(refused(tmpl, {"rt_eos.V0"}, {-1.0}), FitError(EosError::invalid_parameter("V0", kPositiveFinite)));
}

template <class R, class Make>
void check_over_bm3(const char* label, const Names& names, const Values& args, Make make) {
    // Every BM3 case moves V0 and K0 to 10.5 and 150.0 against the default reference.
    check_model<R>(label, bm3_isotherm(), names, args, make, {"V0", "K0"}, {10.5, 150.0}, bm3_isotherm(10.5, 150.0));
}

// All fifteen variants, each through its own constructor in the builders' way.
TEST(ThermalWithParameters, EveryModelRebuildsFromItsOwnNames) {
    using E = RtModel;
    // Each lambda passes v[i] to create in the same order as the names list. This is what lets the
    // per-name loop change one parameter at a time.
    check_over_bm3<th::AsymptoticPowerLawMieGruneisenDebye<E>>(
        "AsymptoticPowerLaw", {"Tr", "theta0", "gamma0", "a", "b", "n"}, {300.0, 500.0, 1.5, 0.5, 2.0, 2.0},
        [](const E& e, const Values& v) {
            return th::AsymptoticPowerLawMieGruneisenDebye<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5]);
        });
    check_over_bm3<th::VariableQMieGruneisenDebye<E>>(
        "VariableQ", {"Tr", "theta0", "gamma0", "q0", "q1", "n"}, {300.0, 500.0, 1.5, 1.0, 0.5, 2.0},
        [](const E& e, const Values& v) {
            return th::VariableQMieGruneisenDebye<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5]);
        });
    check_over_bm3<th::Dewaele2006<E>>(
        "Dewaele2006",
        {"Tr", "theta0", "gamma0", "gamma_inf", "beta", "anharmonic_a", "anharmonic_m", "electronic_e", "electronic_g",
         "n"},
        {300.0, 760.0, 1.5, 0.5, 2.0, 2e-5, 1.5, 5e-5, 1.2, 2.0}, [](const E& e, const Values& v) {
            return th::Dewaele2006<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        });
    // This model alone uses a Tr of 298.15, so the Tr moves from 300 are not all tested at one
    // value.
    check_over_bm3<th::DorogokupetsOganov2007<E>>(
        "DorogokupetsOganov2007",
        {"Tr", "theta_B1", "d_B1", "m_B1", "theta_B2", "d_B2", "m_B2", "theta_E1", "m_E1", "theta_E2", "m_E2",
         "gamma0", "gamma_inf", "beta", "anharmonic_a", "anharmonic_m", "electronic_e", "electronic_g", "defect_H",
         "defect_S", "n"},
        {298.15, 500.0, 2.0, 1.5, 800.0, 1.5, 1.5, 300.0, 1.5, 700.0, 1.5, 1.5, 0.6, 1.8, 15.0, 5.0, 50.0, 1.2,
         30000.0, 2.0, 2.0},
        [](const E& e, const Values& v) {
            return th::DorogokupetsOganov2007<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                         v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17],
                                                         v[18], v[19], v[20]);
        });
    // This model has only two own names, so names[0] and the changed Tr cover all of them.
    check_over_bm3<th::LinearThermalPressure<E>>(
        "Linear", {"Tr", "alpha_KT"}, {300.0, 0.005},
        [](const E& e, const Values& v) { return th::LinearThermalPressure<E>::create(e, v[0], v[1]); });
    check_over_bm3<th::DebyeQuadraticThermalPressure<E>>(
        "DebyeQuadratic", {"Tr", "theta0", "gamma0", "q", "n", "A", "m"}, {300.0, 500.0, 1.5, 1.0, 2.0, 1e-6, 1.0},
        [](const E& e, const Values& v) {
            return th::DebyeQuadraticThermalPressure<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        });
    check_over_bm3<th::DebyeAnharmonicHelmholtz<E>>(
        "DebyeAnharmonic", {"Tr", "theta0", "gamma0", "q", "b1", "b2", "b3"},
        {300.0, 500.0, 1.5, 1.0, 1e-3, 0.5, 1.0}, [](const E& e, const Values& v) {
            return th::DebyeAnharmonicHelmholtz<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        });
    check_over_bm3<th::LogVolumeThermalPressure<E>>(
        "LogVolume", {"Tr", "alpha_KT_ref", "dK_dT_V"}, {300.0, 0.005, 0.001},
        [](const E& e, const Values& v) { return th::LogVolumeThermalPressure<E>::create(e, v[0], v[1], v[2]); });
    check_over_bm3<th::SecondOrderTaylorThermalPressure<E>>(
        "Taylor", {"Tr", "eta0", "c0", "c1", "c2", "c3", "c4", "c5"},
        {300.0, 0.01, 0.1, 1.0, 0.005, 2.0, 1e-6, 0.001}, [](const E& e, const Values& v) {
            return th::SecondOrderTaylorThermalPressure<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        });
    // Options other than the first ones, so that carrying them over shows.
    check_over_bm3<th::MieGruneisenDebye<E>>(
        "MieGruneisenDebye", {"Tr", "theta0", "gamma0", "q", "n", "Cvmax"}, {300.0, 500.0, 1.5, 1.0, 2.0, 50.0},
        [](const E& e, const Values& v) {
            // The options are not the defaults, and make passes them on every build. A rebuild
            // that reset them would fail the == checks.
            return th::MieGruneisenDebye<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5],
                                                    th::DebyeTemperatureLaw::VariableExponent,
                                                    th::ThermalPressureReference::ReferenceIsentrope);
        });
    // This model has no Cvmax name; its cvmax is derived, as
    // HeatCapacityLimitOfTheTwoMieGruneisenForms shows.
    check_over_bm3<th::MieGruneisenEinstein<E>>(
        "MieGruneisenEinstein", {"Tr", "theta0", "gamma0", "q", "n"}, {300.0, 500.0, 1.5, 1.0, 2.0},
        [](const E& e, const Values& v) {
            return th::MieGruneisenEinstein<E>::create(e, v[0], v[1], v[2], v[3], v[4]);
        });
    check_over_bm3<th::HollandPowellThermalPressure<E>>(
        "HollandPowell", {"Tr", "theta", "alpha0", "n"}, {300.0, 500.0, 3e-5, 2.0},
        [](const E& e, const Values& v) { return th::HollandPowellThermalPressure<E>::create(e, v[0], v[1], v[2], v[3]); });
    // The same Holland-Powell form, but over a modified Tait reference. It calls check_model
    // directly, with its own moved reference.
    check_model<th::HollandPowellThermalPressure<iso::ModifiedTait>>(
        "ThermalModifiedTait", tait(), {"Tr", "theta", "alpha0", "n"}, {300.0, 500.0, 3e-5, 2.0},
        [](const iso::ModifiedTait& e, const Values& v) {
            return th::HollandPowellThermalPressure<iso::ModifiedTait>::create(e, v[0], v[1], v[2], v[3]);
        },
        {"V0", "K0"}, {10.5, 150.0}, tait(10.5, 150.0));
    check_over_bm3<th::MultiOscillatorGruneisen<E>>(
        "MultiOscillator",
        {"Tr", "QE1o", "mE1", "QE2o", "mE2", "delta", "t", "a_0", "m", "g", "e_0", "beta", "QBo", "d", "mb", "QB1o",
         "d1", "mb1", "n"},
        {300.0, 300.0, 3.0, 700.0, 2.0, 0.05, 1.5, 10.0, 3.0, 1.5, 20.0, 0.5, 500.0, 2.0, 1.0, 900.0, 1.5, 0.5, 2.0},
        [](const E& e, const Values& v) {
            return th::MultiOscillatorGruneisen<E>::create(e, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                           v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16],
                                                           v[17], v[18]);
        });
    // The reciprocal cubic law, so that the betas are parameters.
    check_over_bm3<th::ThermalReferenceState<E>>(
        "ThermalReferenceState",
        {"Tr", "alpha0", "dK_dT", "alpha1", "beta1", "beta2", "beta3", "kprime_log_coefficient", "dKprime_dT"},
        {300.0, 3e-5, 0.0, 1e-8, 1e-7, 1e-11, 1e-15, 0.01, 1e-4}, [](const E& e, const Values& v) -> Result<th::ThermalReferenceState<E>> {
            // The model is built in three steps, and MOLVARINE_TRY returns the first error. A
            // value refused in a later step still fails the direct build, so the per-name loop
            // compares against that step's error. dK_dT is 0 here because the reciprocal cubic law
            // requires it.
            MOLVARINE_TRY(base, th::ThermalReferenceState<E>::create(e, v[0], v[1], v[2], v[3],
                                                                     th::ThermalExpansionLaw::LinearTemperature,
                                                                     th::ReferenceVolumeLaw::IntegratedExpansivity));
            // v[4] to v[6] become the betas through the law, and v[7] is the K' log coefficient.
            MOLVARINE_TRY(laws, base.with_temperature_laws(v[7], th::BulkModulusLaw::reciprocal_cubic(v[4], v[5], v[6])));
            return laws.with_linear_pressure_derivative(v[8]);
        });
    // The set counts distinct tags, so this passes only if the fifteen calls above cover every
    // variant.
    EXPECT_EQ(variants_checked.size(), ThermalModel::kVariantCount);
}

// ---------------------------------------------------------------- rules of particular models

using Mgd = th::MieGruneisenDebye<RtModel>;
using Mge = th::MieGruneisenEinstein<RtModel>;
using Dq = th::DebyeQuadraticThermalPressure<RtModel>;
using Dah = th::DebyeAnharmonicHelmholtz<RtModel>;
using Hp = th::HollandPowellThermalPressure<RtModel>;
using Tmt = th::HollandPowellThermalPressure<iso::ModifiedTait>;
using Trs = th::ThermalReferenceState<RtModel>;

TEST(ThermalWithParameters, HeatCapacityLimitOfTheTwoMieGruneisenForms) {
    const Mgd mgd = built(Mgd::create(bm3_isotherm(), 300.0, 500.0, 1.5, 1.0, 2.0, 50.0));
    // MieGruneisenDebye keeps a stored Cvmax when only n changes. Naming Cvmax replaces it.
    EXPECT_EQ(rebuilt(mgd, {"n"}, {3.0}).cvmax, 50.0);
    EXPECT_EQ(rebuilt(mgd, {"n", "Cvmax"}, {3.0, 60.0}).cvmax, 60.0);
    const Mge mge = built(Mge::create(bm3_isotherm(), 300.0, 500.0, 1.5, 1.0, 2.0));
    // MieGruneisenEinstein recomputes cvmax from n. With n = 3 it becomes 3 × 3 × kR, where the
    // build with n = 2 had 6 kR.
    const Mge einstein = rebuilt(mge, {"n"}, {3.0});
    EXPECT_EQ(einstein.n, 3.0);
    EXPECT_EQ(einstein.cvmax, (3.0 * 3.0) * kR);
}

TEST(ThermalWithParameters, EmbeddedDebyeModelsFollowTheFittedReference) {
    const Names names = {"rt_eos.V0", "Tr"};
    const Values values = {11.0, 320.0};
    // One rebuild must move the reference and Tr in both the outer model and its embedded Debye
    // part.
    const Dq dq = rebuilt(built(Dq::create(bm3_isotherm(), 300.0, 500.0, 1.5, 1.0, 2.0, 1e-6, 1.0)), names, values);
    EXPECT_EQ(dq.rt_eos.reference_volume(), 11.0);
    EXPECT_EQ(dq.debye.rt_eos.reference_volume(), 11.0);
    EXPECT_EQ(dq.debye.tr, 320.0);
    const Dah dah = rebuilt(built(Dah::create(bm3_isotherm(), 300.0, 500.0, 1.5, 1.0, 1e-3, 0.5, 1.0)), names, values);
    EXPECT_EQ(dah.rt_eos.reference_volume(), 11.0);
    EXPECT_EQ(dah.debye.rt_eos.reference_volume(), 11.0);
    EXPECT_EQ(dah.debye.tr, 320.0);
    // The embedded model keeps its fixed atom count and heat-capacity limit.
    EXPECT_EQ(dah.debye.n, 1.0);
    EXPECT_EQ(dah.debye.cvmax, 24.943530000000003);
}

TEST(ThermalWithParameters, DebyeQuadraticRevalidatesInItsOrder) {
    const Dq dq = built(Dq::create(bm3_isotherm(), 300.0, 500.0, 1.5, 1.0, 2.0, 1e-6, 1.0));
    // Each row's error shows which check runs first when several values are bad.
    const struct {
        Names names;
        Values values;
        EosError expected;
    } table[] = {
        {{"n"}, {0.0}, EosError::invalid_parameter("n", kPositiveFinite)},
        {{"A"}, {kInf}, EosError::invalid_parameter("A", kFinite)},
        {{"m"}, {kNaN}, EosError::invalid_parameter("m", kFinite)},
        {{"theta0", "Tr"}, {-1.0, 0.0}, EosError::invalid_parameter("Tr", kPositiveFinite)},
        {{"m", "n"}, {kNaN, 0.0}, EosError::invalid_parameter("n", kPositiveFinite)},
    };
    for (const auto& row : table) EXPECT_EQ(refused(dq, row.names, row.values), FitError(row.expected));
}

TEST(ThermalWithParameters, HollandPowellCoefficientFollowsTheFittedK0) {
    const Hp hp = built(Hp::create(bm3_isotherm(), 300.0, 500.0, 3e-5, 2.0));
    // Only K0 changes, from the default 160 to 200.
    const Hp moved = rebuilt(hp, {"rt_eos.K0"}, {200.0});
    // xi0 does not depend on K0 and stays the same. The coefficient scales by 200/160 = 1.25.
    EXPECT_EQ(moved.xi0, hp.xi0);
    EXPECT_DOUBLE_EQ(moved.coefficient, hp.coefficient * (200.0 / 160.0));
    // The exact match with a direct build shows the coefficient is recomputed from the new
    // reference, not scaled from the old one.
    EXPECT_EQ(moved.coefficient, built(Hp::create(bm3_isotherm(10.0, 200.0), 300.0, 500.0, 3e-5, 2.0)).coefficient);
    const Tmt tmt = built(Tmt::create(tait(), 300.0, 500.0, 3e-5, 2.0));
    // The modified Tait reference takes its own names, K0'' included, and no others.
    const Tmt curved = rebuilt(tmt, {"rt_eos.K0_double_prime", "rt_eos.K0"}, {-0.03, 200.0});
    EXPECT_EQ(curved.rt_eos.k0_double_prime, -0.03);
    EXPECT_EQ(curved.coefficient, built(Tmt::create(built(iso::ModifiedTait::create(10.0, 200.0, 4.0, -0.03)), 300.0,
                                                    500.0, 3e-5, 2.0))
                                      .coefficient);
    // A name valid for another reference kind is still refused here.
    EXPECT_EQ(refused(tmt, {"rt_eos.Z"}, {26.0}), FitError::invalid_input(unavailable("\"Z\"")));
}

TEST(ThermalWithParameters, ReferenceAndOwnNamesChangeOnlyThemselves) {
    const Mgd mgd = built(Mgd::create(bm3_isotherm(), 300.0, 500.0, 1.5, 1.0, 2.0, 50.0));
    const Mgd changed = rebuilt(mgd, {"rt_eos.K0", "Tr"}, {170.0, 310.0});
    EXPECT_TRUE(alike(changed, built(Mgd::create(bm3_isotherm(10.0, 170.0), 310.0, 500.0, 1.5, 1.0, 2.0, 50.0))));
    // The BM3 record's own K0' of 4.0 is kept when only K0 is named.
    EXPECT_EQ(std::get<iso::BM3>(changed.rt_eos.model()).k0_prime, 4.0);
    // The first occurrence wins, for own and reference names alike.
    const Mgd first = rebuilt(mgd, {"Tr", "rt_eos.K0", "Tr", "rt_eos.K0"}, {310.0, 170.0, -1.0, -1.0});
    EXPECT_TRUE(alike(first, changed));
}

TEST(ThermalWithParameters, DewaeleKeepsItsOptions) {
    using Dw = th::Dewaele2006<RtModel>;
    const Dw base = built(Dw::create(bm3_isotherm(), 300.0, 760.0, 1.5, 0.5, 2.0, 2e-5, 1.5, 5e-5, 1.2, 2.0));
    const Dw absolute =
        built(base.with_options(th::ZeroPointPressure::Included, th::ThermalPressureReference::AbsoluteZero));
    const Dw r = rebuilt(absolute, {"theta0", "rt_eos.V0"}, {800.0, 10.5});
    EXPECT_EQ(r.zero_point_pressure, th::ZeroPointPressure::Included);
    EXPECT_EQ(r.thermal_pressure_reference, th::ThermalPressureReference::AbsoluteZero);
    EXPECT_EQ(r.theta0, 800.0);
    // A record whose flags break the rule (never made by a builder) is refused by it.
    Dw broken = base;
    broken.zero_point_pressure = th::ZeroPointPressure::Included;
    EXPECT_EQ(refused(broken, {}, {}), FitError(EosError::invalid_parameter("zero_point_pressure",
                                                                           "inclusion requires absolute_zero")));
    // Once the reference is also invalid, that error is reported in place of the inclusion error.
    // The reference check runs first.
    broken.thermal_pressure_reference = th::ThermalPressureReference::ReferenceIsentrope;
    EXPECT_EQ(refused(broken, {}, {}),
              FitError(EosError::invalid_parameter("thermal_pressure_reference",
                                                   "reference_isentrope is unsupported for Dewaele2006")));
}

Trs reference_state(const RtModel& reference, th::BulkModulusLaw law, double dk_dt) {
    // This uses a constant expansion law with alpha1, the K' log coefficient and dKprime_dT all
    // zero. Only the law and dk_dt vary between callers.
    const Trs base = built(Trs::create(reference, 300.0, 3e-5, dk_dt, 0.0, th::ThermalExpansionLaw::Constant,
                                       th::ReferenceVolumeLaw::IntegratedExpansivity));
    return built(built(base.with_temperature_laws(0.0, law)).with_linear_pressure_derivative(0.0));
}

TEST(ThermalWithParameters, ReferenceStateLawRules) {
    const Trs linear = reference_state(bm3_isotherm(), th::BulkModulusLaw::linear_temperature(), -0.02);
    const EosError betas = EosError::invalid_parameter("beta coefficients", "require reciprocal cubic compressibility");
    // A zero beta passes and changes nothing; any other value, NaN included, fails
    // before the names are checked, but after the lengths.
    EXPECT_TRUE(alike(rebuilt(linear, {"beta1", "beta3"}, {0.0, -0.0}), linear));
    // The beta error is reported even though "bogus" comes first. The beta rule runs before name
    // lookup.
    EXPECT_EQ(refused(linear, {"bogus", "beta1"}, {1.0, 0.001}), FitError(betas));
    EXPECT_EQ(refused(linear, {"beta2"}, {kNaN}), FitError(betas));
    // Only the first occurrence counts.
    EXPECT_TRUE(alike(rebuilt(linear, {"beta1", "beta1"}, {0.0, 0.001}), linear));
    // Two values for one name is refused for its length before the beta 0.001 is seen.
    EXPECT_EQ(refused(linear, {"beta1"}, {0.001, 1.0}),
              FitError::invalid_input("native EOS parameter names and values have different lengths"));
    // With a zero beta the beta rule passes, and the unknown name is reported.
    EXPECT_EQ(refused(linear, {"bogus", "beta1"}, {1.0, 0.0}), FitError::invalid_input(unavailable("\"bogus\"")));

    // The shift probes: a BM2 reference takes no K' shift, a BM3 one does and keeps its K0'.
    const Trs over_bm2 = reference_state(RtModel(built(iso::BM2::create(10.0, 160.0))),
                                         th::BulkModulusLaw::linear_temperature(), -0.02);
    const EosError no_shift =
        EosError::invalid_parameter("kprime_log_coefficient", "reference EOS does not support a pressure-derivative shift");
    EXPECT_EQ(refused(over_bm2, {"kprime_log_coefficient"}, {0.01}), FitError(no_shift));
    EXPECT_EQ(refused(over_bm2, {"dKprime_dT"}, {1e-4}), FitError(no_shift));
    // The finiteness check comes before the support check, so the BM2 reference gives the plain
    // value error here.
    EXPECT_EQ(refused(over_bm2, {"dKprime_dT"}, {kInf}),
              FitError(EosError::invalid_parameter("dKprime_dT", kFinite)));
    const Trs shifted = rebuilt(linear, {"kprime_log_coefficient", "dKprime_dT"}, {0.01, 1e-4});
    EXPECT_EQ(shifted.kprime_log_coefficient, 0.01);
    EXPECT_EQ(shifted.dkprime_dt, 1e-4);
    // The shift is stored on the thermal record, and the BM3 reference's K0' stays 4.0.
    EXPECT_EQ(std::get<iso::BM3>(shifted.rt_eos.model()).k0_prime, 4.0);

    // Under the reciprocal cubic law the betas are fitted and dK_dT must stay zero.
    const Trs cubic = reference_state(bm3_isotherm(), th::BulkModulusLaw::reciprocal_cubic(1e-7, 0.0, 0.0), 0.0);
    const Trs fitted = rebuilt(cubic, {"beta2"}, {1e-11});
    EXPECT_EQ(fitted.bulk_modulus_law.kind, th::BulkModulusLaw::Kind::ReciprocalCubic);
    // beta1 keeps its built value when only beta2 is named.
    EXPECT_EQ(fitted.bulk_modulus_law.beta1, 1e-7);
    EXPECT_EQ(fitted.bulk_modulus_law.beta2, 1e-11);
    EXPECT_EQ(refused(cubic, {"dK_dT"}, {-0.02}),
              FitError(EosError::invalid_parameter("dK_dT", "must be zero with cubic compressibility")));
    // With beta3 NaN, the coefficient's finiteness error wins over the dK_dT rule.
    EXPECT_EQ(refused(cubic, {"dK_dT", "beta3"}, {-0.02, kNaN}),
              FitError(EosError::invalid_parameter("compressibility coefficient", kFinite)));
}

// ---------------------------------------------------------------- the fitted pressure

TEST(ThermalFittedPressure, IsThermalPlusReferencePressureWithStateChecks) {
    using Lin = th::LinearThermalPressure<RtModel>;
    const Lin lin = built(Lin::create(bm3_isotherm(), 300.0, 0.005));
    // The reference pressure at 9.5 is added to each expected thermal term.
    const double p_ref = value(lin.rt_eos.pressure(9.5));
    // Below Tr the thermal pressure is negative.
    EXPECT_EQ(value(th::fitted_pressure(lin, 9.5, 200.0)), (200.0 - 300.0) * 0.005 + p_ref);
    EXPECT_LT(value(th::fitted_pressure(lin, 9.5, 200.0)), p_ref);
    // Volume is checked before temperature. A zero volume gives the volume error even when the
    // temperature is also zero.
    EXPECT_EQ(error_of(th::fitted_pressure(lin, 0.0, 300.0)), EosError::invalid_state("volume", kPositiveFinite));
    EXPECT_EQ(error_of(th::fitted_pressure(lin, 0.0, 0.0)), EosError::invalid_state("volume", kPositiveFinite));
    EXPECT_EQ(error_of(th::fitted_pressure(lin, 9.5, 0.0)), EosError::invalid_state("temperature", kPositiveFinite));
    using Log = th::LogVolumeThermalPressure<RtModel>;
    const Log log = built(Log::create(bm3_isotherm(), 300.0, 0.005, 0.001));
    // The expansivity grows with ln(V0/V). At V = 9.5 and T = 900 this gives about (0.005 + 0.001
    // × 0.0513) × 600 ≈ 3.03 above p_ref.
    EXPECT_EQ(value(th::fitted_pressure(log, 9.5, 900.0)),
              (0.005 + 0.001 * std::log(10.0 / 9.5)) * (900.0 - 300.0) + p_ref);
    // A thermal pressure that overflows.
    const Lin huge = built(Lin::create(bm3_isotherm(), 300.0, 1.7e308));
    // 1.7e308 × (1200 − 300) overflows to infinity, which is reported as a non-finite result, not
    // returned.
    EXPECT_EQ(error_of(th::fitted_pressure(huge, 9.5, 1200.0)), EosError::non_finite_result());
}

}  // namespace
