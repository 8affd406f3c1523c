// Model records compare field by field: a model rebuilt from its own parameters
// equals it, and a change in any one field, the held variant, an option or an
// embedded model makes it unequal.
#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <string>
#include <vector>

#include "hugoniot.hpp"
#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/anharmonic_debye.hpp"
#include "thermal/debye_quadratic.hpp"
#include "thermal/dewaele.hpp"
#include "thermal/dorogokupets_oganov.hpp"
#include "thermal/holland_powell.hpp"
#include "thermal/linear.hpp"
#include "thermal/mie_gruneisen.hpp"
#include "thermal/multi_oscillator.hpp"
#include "thermal/power_law_debye.hpp"
#include "thermal/reference_state.hpp"
#include "thermal/taylor.hpp"
#include "thermal/variable_q.hpp"

namespace {

using molvarine::RtModel;
namespace iso = molvarine::isothermal;
namespace th = molvarine::thermal;

using namespace molvarine::test_support;

// Every thermal record over the reference-model variant has a working equality.
static_assert(std::equality_comparable<th::MieGruneisenDebye<RtModel>>);
// Each check fails at compile time if a record lacks a usable == and != returning something
// testable as bool, so a thermal model added without equality support cannot be stored or compared
// through these tests.
static_assert(std::equality_comparable<th::MieGruneisenEinstein<RtModel>>);
static_assert(std::equality_comparable<th::Dewaele2006<RtModel>>);
static_assert(std::equality_comparable<th::DorogokupetsOganov2007<RtModel>>);
static_assert(std::equality_comparable<th::HollandPowellThermalPressure<RtModel>>);
static_assert(std::equality_comparable<th::LinearThermalPressure<RtModel>>);
static_assert(std::equality_comparable<th::LogVolumeThermalPressure<RtModel>>);
static_assert(std::equality_comparable<th::MultiOscillatorGruneisen<RtModel>>);
static_assert(std::equality_comparable<th::AsymptoticPowerLawMieGruneisenDebye<RtModel>>);
static_assert(std::equality_comparable<th::VariableQMieGruneisenDebye<RtModel>>);
static_assert(std::equality_comparable<th::ThermalReferenceState<RtModel>>);
static_assert(std::equality_comparable<th::SecondOrderTaylorThermalPressure<RtModel>>);
static_assert(std::equality_comparable<th::DebyeQuadraticThermalPressure<RtModel>>);
static_assert(std::equality_comparable<th::DebyeAnharmonicHelmholtz<RtModel>>);

// One isothermal family built with its V0 scaled by `s` (1: the reference build).
struct Family {
    std::string label;
    // Called with s = 1 it gives the reference build; any other s scales only V0 (10 s), so two
    // builds of one family differ in exactly one field.
    std::function<RtModel(double s)> make;
};

// One entry is needed per alternative of RtModel::Variant; the variant test asserts the count, so
// adding an alternative without a family here fails that test.
std::vector<Family> isothermal_families() {
    return {
        {"Baonza", [](double s) { return RtModel(built(iso::Baonza::create(10.0 * s, 160.0, 4.5))); }},
        {"DensityPolynomial3",
         [](double s) { return RtModel(built(iso::DensityPolynomial3::create(10.0 * s, 2.0, 0.0, 1.0, 1.0, 0.5))); }},
        {"BM2", [](double s) { return RtModel(built(iso::BM2::create(10.0 * s, 160.0))); }},
        {"BM3", [](double s) { return RtModel(built(iso::BM3::create(10.0 * s, 160.0, 4.5))); }},
        {"BM4", [](double s) { return RtModel(built(iso::BM4::create(10.0 * s, 160.0, 4.5, -0.03))); }},
        {"Morse3", [](double s) { return RtModel(built(iso::Morse3::create(10.0 * s, 160.0, 4.5))); }},
        {"Murnaghan", [](double s) { return RtModel(built(iso::Murnaghan::create(10.0 * s, 160.0, 4.5))); }},
        {"SecondOrderMurnaghan",
         [](double s) {
             return RtModel(built(iso::SecondOrderMurnaghan::create(10.0 * s, 160.0, 4.5, -0.03, 0.0)));
         }},
        {"ModifiedTait",
         [](double s) { return RtModel(built(iso::ModifiedTait::create(10.0 * s, 160.0, 4.5, -0.03))); }},
        {"NaturalStrain2", [](double s) { return RtModel(built(iso::NaturalStrain2::create(10.0 * s, 160.0))); }},
        {"NaturalStrain3", [](double s) { return RtModel(built(iso::NaturalStrain3::create(10.0 * s, 160.0, 4.5))); }},
        {"NaturalStrain4",
         [](double s) { return RtModel(built(iso::NaturalStrain4::create(10.0 * s, 160.0, 4.5, -0.03))); }},
        {"RydbergStacey",
         [](double s) { return RtModel(built(iso::RydbergStacey::create(10.0 * s, 160.0, 4.5, 2.4))); }},
        {"SunMorse3", [](double s) { return RtModel(built(iso::SunMorse3::create(10.0 * s, 160.0, 4.5))); }},
        {"SunMorse4", [](double s) { return RtModel(built(iso::SunMorse4::create(10.0 * s, 160.0, 4.5))); }},
        {"Vinet", [](double s) { return RtModel(built(iso::Vinet::create(10.0 * s, 160.0, 4.5))); }},
        {"Holzapfel", [](double s) { return RtModel(built(iso::Holzapfel::create(10.0 * s, 160.0, 4.5, 2.0, 26.0))); }},
    };
}

TEST(RecordEquality, IsothermalModelsThroughTheVariant) {
    const std::vector<Family> families = isothermal_families();
    // Ties the list to the variant size, so every held type is built, copied and compared at least
    // once.
    ASSERT_EQ(families.size(), std::variant_size_v<RtModel::Variant>);
    for (std::size_t i = 0; i < families.size(); ++i) {
        SCOPED_TRACE(families[i].label);
        const RtModel m = families[i].make(1.0);
        const RtModel copy = m;
        EXPECT_TRUE(copy == m);
        // A fresh build from the same numbers must compare equal, so equality looks only at stored
        // values, never at object identity.
        EXPECT_TRUE(families[i].make(1.0) == m);
        // 1 + 1e-15 moves V0 from 10 by about 1e-14, a few units in the last place of 10, so
        // equality must be exact and not within a tolerance.
        EXPECT_FALSE(families[i].make(1.0 + 1e-15) == m);
        // A zero shift returns the model unchanged; a rebuild at its own V0 and K0 too.
        if (m.tag() != RtModel::Tag::DensityPolynomial3) {
            // A rebuild at the model's own V0 and K0 is a zero shift. The density polynomial is
            // skipped because it refuses to move its reference state.
            const auto moved = m.with_reference_state(m.reference_volume(), m.reference_bulk_modulus());
            ASSERT_TRUE(moved.has_value());
            EXPECT_TRUE(*moved == m);
        }
        // The same numbers in another variant are another model.
        for (std::size_t j = 0; j < families.size(); ++j) {
            if (j != i) {
                // Many families share V0 10, K0 160 and K' 4.5, so only the held alternative tells
                // them apart; equality must compare which type is held, not just the numbers.
                EXPECT_FALSE(families[j].make(1.0) == m) << families[j].label;
            }
        }
    }
}

TEST(RecordEquality, EveryFieldOfAnIsothermalModelCounts) {
    const iso::SecondOrderMurnaghan m = built(iso::SecondOrderMurnaghan::create(10.0, 160.0, 4.5, -0.03, 0.0));
    // Pointer-to-member array, so one loop perturbs each double field in turn; a field left out of
    // this list is not covered.
    double iso::SecondOrderMurnaghan::*fields[] = {
        &iso::SecondOrderMurnaghan::v0, &iso::SecondOrderMurnaghan::k0, &iso::SecondOrderMurnaghan::k0_prime,
        &iso::SecondOrderMurnaghan::k0_double_prime, &iso::SecondOrderMurnaghan::p0};
    for (auto field : fields) {
        iso::SecondOrderMurnaghan changed = m;
        EXPECT_TRUE(changed == m);
        // Adding 1.0 changes every field, including p0 = 0 and k0_double_prime = -0.03, so no
        // perturbation is a no-op.
        changed.*field = changed.*field + 1.0;
        EXPECT_FALSE(changed == m);
    }
    // Plain double comparison: -0 equals +0, a NaN field equals nothing.
    iso::SecondOrderMurnaghan zero = m;
    // Under IEEE comparison -0.0 == 0.0, so records do not distinguish signed zeros.
    zero.p0 = -0.0;
    EXPECT_TRUE(zero == m);
    iso::SecondOrderMurnaghan nan = m;
    nan.p0 = kNaN;
    // A NaN field makes the record unequal even to itself, so equality is not reflexive for such
    // records.
    EXPECT_FALSE(nan == nan);
}

TEST(RecordEquality, ThermalModelsCompareOptionsAndEmbeddedModels) {
    const RtModel bm3 = RtModel(built(iso::BM3::create(10.0, 160.0, 4.5)));
    const RtModel vinet = RtModel(built(iso::Vinet::create(10.0, 160.0, 4.5)));

    const auto mgd = built(th::MieGruneisenDebye<RtModel>::create(bm3, 300.0, 773.0, 1.5, 1.6, 2.0));
    EXPECT_TRUE(built(th::MieGruneisenDebye<RtModel>::create(bm3, 300.0, 773.0, 1.5, 1.6, 2.0)) == mgd);
    // Same thermal numbers over another reference model: the embedded isothermal model takes part
    // in the comparison.
    EXPECT_FALSE(built(th::MieGruneisenDebye<RtModel>::create(vinet, 300.0, 773.0, 1.5, 1.6, 2.0)) == mgd);
    // The seventh argument is optional (std::nullopt in the next case); giving it a value yields a
    // different record.
    EXPECT_FALSE(built(th::MieGruneisenDebye<RtModel>::create(bm3, 300.0, 773.0, 1.5, 1.6, 2.0, 50.0)) == mgd);
    // Only the Debye-temperature law and the thermal-pressure reference change here, so these enum
    // options are compared too.
    EXPECT_FALSE(built(th::MieGruneisenDebye<RtModel>::create(
                     bm3, 300.0, 773.0, 1.5, 1.6, 2.0, std::nullopt, th::DebyeTemperatureLaw::IntegratedGruneisen,
                     th::ThermalPressureReference::AbsoluteZero)) == mgd);

    // Tr lives in the embedded Debye model.
    const auto quadratic = built(th::DebyeQuadraticThermalPressure<RtModel>::create(bm3, 300.0, 773.0, 1.5, 1.6, 2.0,
                                                                                    1e-6, 1.0));
    auto other_tr = quadratic;
    EXPECT_TRUE(other_tr == quadratic);
    // Tr is stored in the embedded debye member, not in the outer record; changing it directly
    // shows that equality recurses into that member.
    other_tr.debye.tr = 301.0;
    EXPECT_FALSE(other_tr == quadratic);

    const auto dewaele = built(th::Dewaele2006<RtModel>::create(bm3, 300.0, 773.0, 1.5, 0.5, 1.0, 1e-5, 1.0, 1e-5,
                                                               1.0, 2.0));
    // Since options are compared (next case), equality here means the build stored Omitted and
    // ReferenceTemperature.
    EXPECT_TRUE(built(dewaele.with_options(th::ZeroPointPressure::Omitted,
                                           th::ThermalPressureReference::ReferenceTemperature)) == dewaele);
    // Changing both options at once must break equality, so at least one of them is compared.
    EXPECT_FALSE(built(dewaele.with_options(th::ZeroPointPressure::Included,
                                            th::ThermalPressureReference::AbsoluteZero)) == dewaele);

    // The bulk-modulus law is a record inside the record.
    const auto state = built(th::ThermalReferenceState<RtModel>::create(
        bm3, 300.0, 3e-5, 0.0, 0.0, th::ThermalExpansionLaw::Constant, th::ReferenceVolumeLaw::IntegratedExpansivity));
    // The default law is the linear-temperature one, so switching to a reciprocal-cubic law
    // changes the record.
    const auto cubic = built(state.with_temperature_laws(0.0, th::BulkModulusLaw::reciprocal_cubic(1e-6, 0.0, 0.0)));
    EXPECT_FALSE(cubic == state);
    auto cubic_beta3 = cubic;
    // beta3 is set after building, without validation, to show that the law's coefficients are
    // compared one by one and not only its kind.
    cubic_beta3.bulk_modulus_law.beta3 = 1e-12;
    EXPECT_FALSE(cubic_beta3 == cubic);
    // Rebuilding with the same law and coefficients compares equal, so the nested law record has a
    // value equality of its own.
    EXPECT_TRUE(built(state.with_temperature_laws(0.0, th::BulkModulusLaw::reciprocal_cubic(1e-6, 0.0, 0.0))) ==
                cubic);
}

TEST(RecordEquality, LinearUsUpHugoniot) {
    using molvarine::hugoniot::LinearUsUpHugoniot;
    const auto h = built(LinearUsUpHugoniot::create(1.0, 2.0, 3.0, 1.5, 0.0));
    EXPECT_TRUE(built(LinearUsUpHugoniot::create(1.0, 2.0, 3.0, 1.5, 0.0)) == h);
    // A difference of 1e-300 against 0.0 still counts, as the comparison is exact field by field.
    EXPECT_FALSE(built(LinearUsUpHugoniot::create(1.0, 2.0, 3.0, 1.5, 1e-300)) == h);
}

}  // namespace
