// Tests of the parameter-vector rebuilds: a model of the same variant from a list of
// parameter names and values, every other field kept, revalidated by the model's own
// construction rules; the list checks and their order; the quoting of refused names.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fit/native_fit.hpp"
#include "fit_test_support.hpp"
#include "rt_model.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::error::EosError;
using molvarine::fit::FitError;
namespace iso = molvarine::isothermal;
namespace native_fit = molvarine::native_fit;

using namespace molvarine::test_support;

using Names = std::vector<std::string>;
using Values = std::vector<double>;

// The held model's fields as raw bits: every isothermal model is an aggregate of doubles.
std::vector<std::uint64_t> bits(const RtModel& rt) {
    return std::visit(
        [](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            const auto raw = std::bit_cast<std::array<std::uint64_t, sizeof(M) / sizeof(double)>>(m);
            return std::vector<std::uint64_t>(raw.begin(), raw.end());
        },
        rt.model());
}

// Same variant, same fields to the bit.
::testing::AssertionResult same_model(const RtModel& a, const RtModel& b) {
    if (a.tag() != b.tag()) return ::testing::AssertionFailure() << "variants differ";
    if (bits(a) != bits(b)) return ::testing::AssertionFailure() << "fields differ";
    return ::testing::AssertionSuccess();
}

RtModel rebuilt(const RtModel& m, const Names& names, const Values& values) {
    return fit_value_or(m.with_parameters(names, values), m);
}

FitError refused(const RtModel& m, const Names& names, const Values& values) {
    return fit_error_of(m.with_parameters(names, values));
}

void expect_invalid_input(const FitError& e, const std::string& message) {
    EXPECT_EQ(e, FitError::invalid_input(message)) << e;
}

void expect_eos(const FitError& e, const EosError& expected) {
    EXPECT_EQ(e, FitError(expected)) << e;
}

// One template per isothermal variant: its fitted names (typed here, in the order the
// fields are read) and a direct builder from the arguments in that order.
struct IsothermalCase {
    const char* label;
    Names names;
    Values args;
    std::function<RtModel(const Values&)> build;
};

template <class M, std::size_t... I>
RtModel build_direct(const Values& a, std::index_sequence<I...>) {
    return RtModel(built(M::create(a[I]...)));
}

template <class M, std::size_t N>
IsothermalCase row(const char* label, Names names, Values args) {
    return {label, std::move(names), std::move(args),
            [](const Values& a) { return build_direct<M>(a, std::make_index_sequence<N>{}); }};
}

std::vector<IsothermalCase> isothermal_cases() {
    const Names vkk = {"V0", "K0", "K0_prime"};
    const Names vkkk = {"V0", "K0", "K0_prime", "K0_double_prime"};
    return {
        row<iso::Baonza, 3>("Baonza", vkk, {10.0, 160.0, 4.5}),
        row<iso::DensityPolynomial3, 6>("DensityPolynomial3", {"V0", "rho0", "c0", "c1", "c2", "c3"},
                                        {7.0, 2.0, -1.0, 3.0, 0.5, 0.25}),
        row<iso::BM2, 2>("BM2", {"V0", "K0"}, {10.0, 160.0}),
        row<iso::BM3, 3>("BM3", vkk, {10.0, 160.0, 4.5}),
        row<iso::BM4, 4>("BM4", vkkk, {10.0, 160.0, 4.5, -0.03}),
        row<iso::Morse3, 3>("Morse3", vkk, {10.0, 160.0, 4.5}),
        row<iso::Murnaghan, 3>("Murnaghan", vkk, {10.0, 160.0, 4.5}),
        row<iso::SecondOrderMurnaghan, 5>("SecondOrderMurnaghan", {"V0", "K0", "K0_prime", "K0_double_prime", "P0"},
                                          {10.0, 160.0, 4.5, -0.01, 0.5}),
        row<iso::ModifiedTait, 4>("ModifiedTait", vkkk, {10.0, 160.0, 4.5, -4.5 / 160.0}),
        row<iso::NaturalStrain2, 2>("NaturalStrain2", {"V0", "K0"}, {10.0, 160.0}),
        row<iso::NaturalStrain3, 3>("NaturalStrain3", vkk, {10.0, 160.0, 4.5}),
        row<iso::NaturalStrain4, 4>("NaturalStrain4", vkkk, {10.0, 160.0, 4.5, -0.03}),
        row<iso::RydbergStacey, 4>("RydbergStacey", {"V0", "K0", "K0_prime", "K_infinity_prime"},
                                   {10.0, 160.0, 4.5, 0.8}),
        row<iso::SunMorse3, 3>("SunMorse3", vkk, {10.0, 160.0, 4.5}),
        row<iso::SunMorse4, 3>("SunMorse4", vkk, {10.0, 160.0, 4.5}),
        row<iso::Vinet, 3>("Vinet", vkk, {10.0, 160.0, 4.5}),
        row<iso::Holzapfel, 5>("Holzapfel", {"V0", "K0", "K0_prime", "n", "Z"}, {10.0, 160.0, 4.5, 1.0, 26.0}),
    };
}

const double kVolumes[] = {6.0, 8.5, 10.0, 10.7};

// ---------------------------------------------------------------- isothermal rebuilds

TEST(RtModelWithParameters, CoversEveryVariant) {
    const auto cases = isothermal_cases();
    ASSERT_EQ(cases.size(), std::variant_size_v<RtModel::Variant>);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(cases[i].build(cases[i].args).tag()), i) << cases[i].label;
    }
}

TEST(RtModelWithParameters, NoNamesAndOwnValuesGiveTheTemplate) {
    for (const auto& c : isothermal_cases()) {
        SCOPED_TRACE(c.label);
        const RtModel tmpl = c.build(c.args);
        EXPECT_EQ(rebuilt(tmpl, {}, {}), tmpl);
        EXPECT_TRUE(same_model(rebuilt(tmpl, {}, {}), tmpl));
        const RtModel all = rebuilt(tmpl, c.names, c.args);
        EXPECT_EQ(all, tmpl);
        EXPECT_TRUE(same_model(all, tmpl));
        for (double v : kVolumes) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(value(all.pressure(v))),
                      std::bit_cast<std::uint64_t>(value(tmpl.pressure(v))));
        }
    }
}

// Each name sets its own field: the rebuild equals the model built directly with that
// one argument changed, derived fields (modified Tait a, b, c; Holzapfel c0, c2)
// included; names given in reverse order change nothing.
TEST(RtModelWithParameters, EachNameSetsItsOwnField) {
    for (const auto& c : isothermal_cases()) {
        const RtModel tmpl = c.build(c.args);
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            SCOPED_TRACE(std::string(c.label) + " " + c.names[i]);
            Values changed = c.args;
            changed[i] *= 1.0625;
            EXPECT_TRUE(same_model(rebuilt(tmpl, {c.names[i]}, {changed[i]}), c.build(changed)));
        }
        Values changed = c.args;
        for (double& a : changed) a *= 1.0625;
        Names reversed(c.names.rbegin(), c.names.rend());
        Values reversed_values(changed.rbegin(), changed.rend());
        EXPECT_TRUE(same_model(rebuilt(tmpl, reversed, reversed_values), c.build(changed))) << c.label;
    }
}

TEST(RtModelWithParameters, RefusedValuesAreTheConstructorsErrors) {
    const auto cases = isothermal_cases();
    const RtModel bm3 = cases[3].build(cases[3].args);
    const RtModel baonza = cases[0].build(cases[0].args);
    const RtModel morse = cases[5].build(cases[5].args);
    const RtModel tait = cases[8].build(cases[8].args);
    const RtModel holz = cases[16].build(cases[16].args);
    const RtModel dp3 = cases[1].build(cases[1].args);
    struct Case {
        const RtModel* model;
        Names names;
        Values values;
        EosError expected;
    } table[] = {
        // An optimiser step to a negative V0.
        {&bm3, {"V0"}, {-1.0}, EosError::invalid_parameter("V0", kPositiveFinite)},
        {&bm3, {"K0_prime"}, {kInf}, EosError::invalid_parameter("K0_prime", kFinite)},
        // Fields are checked in table order whatever the order of the names.
        {&bm3, {"K0_prime", "K0"}, {kNaN, 0.0}, EosError::invalid_parameter("K0", kPositiveFinite)},
        {&baonza, {"K0_prime"}, {-3.0}, EosError::invalid_parameter("K0_prime", kPositiveFinite)},
        {&morse, {"K0_prime"}, {1.0}, EosError::invalid_parameter("K0_prime", "Morse3 requires K0_prime != 1")},
        {&tait, {"K0_prime", "K0_double_prime"}, {-1.0, 0.0},
         EosError::invalid_parameter("K0_prime/K0_double_prime", "produce a singular modified Tait EOS")},
        {&holz, {"Z"}, {0.0}, EosError::invalid_parameter("Z", kPositiveFinite)},
        {&dp3, {"c2"}, {-0.5},
         EosError::invalid_parameter("density polynomial", "requires c2>=0 and a stable density anchor")},
    };
    for (std::size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(i);
        expect_eos(refused(*table[i].model, table[i].names, table[i].values), table[i].expected);
    }
    // A negative K0' is finite: BM3 takes it, Baonza (above) does not.
    EXPECT_TRUE(bm3.with_parameters(Names{"K0_prime"}, Values{-3.0}).has_value());
}

TEST(RtModelWithParameters, ListChecksComeFirstInOrder) {
    const auto cases = isothermal_cases();
    const RtModel bm3 = cases[3].build(cases[3].args);
    const std::string lengths = "native EOS parameter names and values have different lengths";
    // The length check alone comes first, even with an unknown name.
    expect_invalid_input(refused(bm3, {"V0", "bogus"}, {1.0, 2.0, 3.0}), lengths);
    expect_invalid_input(refused(bm3, {"V0"}, {}), lengths);
    // Every name is checked before any value is read.
    expect_invalid_input(refused(bm3, {"V0", "v0"}, {-1.0, 10.0}),
                         "parameter \"v0\" is unavailable for the native EOS");
    expect_invalid_input(refused(bm3, {"Tr"}, {300.0}), "parameter \"Tr\" is unavailable for the native EOS");
    expect_invalid_input(refused(bm3, {" V0"}, {10.0}), "parameter \" V0\" is unavailable for the native EOS");
    // A BM2 has no K0'.
    expect_invalid_input(refused(cases[2].build(cases[2].args), {"K0_prime"}, {4.0}),
                         "parameter \"K0_prime\" is unavailable for the native EOS");
    // The first occurrence wins; later ones are accepted and ignored, even when invalid.
    const RtModel first = rebuilt(bm3, {"V0", "V0"}, {1.0, -2.0});
    EXPECT_EQ(std::get<iso::BM3>(first.model()).v0, 1.0);
}

TEST(RtModelWithParameters, LowerCaseV0IsRefusedByEveryVariant) {
    for (const auto& c : isothermal_cases()) {
        expect_invalid_input(refused(c.build(c.args), {"v0"}, {10.0}),
                             "parameter \"v0\" is unavailable for the native EOS");
    }
}

// ---------------------------------------------------------------- helpers

TEST(NativeFitNames, QuotingEscapesWhatWouldBreakTheMessage) {
    const struct {
        std::string name;
        std::string quoted;
    } table[] = {
        {"", "\"\""},
        {"V0", "\"V0\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
        {std::string("nul\0x", 5), "\"nul\\x00x\""},
        {"\x1b\x7f", "\"\\x1b\\x7f\""},
        // Well-formed UTF-8 passes unchanged (alpha, a CJK character, an emoji).
        {"\xce\xb1\xe6\xbc\xa2\xf0\x9f\x98\x80", "\"\xce\xb1\xe6\xbc\xa2\xf0\x9f\x98\x80\""},
        // A stray byte, a truncated sequence, an overlong form and an encoded surrogate
        // (as a name with a lone surrogate arrives) are escaped byte by byte.
        {"\xff", "\"\\xff\""},
        {"\xce", "\"\\xce\""},
        {"\xc0\xaf", "\"\\xc0\\xaf\""},
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
    };
    for (const auto& row : table) EXPECT_EQ(native_fit::quoted(row.name), row.quoted) << row.quoted;
}

TEST(NativeFitNames, ValueAndReferenceUpdates) {
    const Names names = {"K0", "rt_eos.V0", "Tr", "rt_eos.", "K0", "rt_eos.rt_eos.V0", "rt_eos"};
    const Values values = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    EXPECT_EQ(native_fit::value(names, values, "K0", -1.0), 1.0);
    EXPECT_EQ(native_fit::value(names, values, "V0", -1.0), -1.0);
    EXPECT_EQ(native_fit::value(names, values, "rt_eos", -1.0), 7.0);
    const auto updates = native_fit::reference_updates(names, values);
    EXPECT_EQ(updates.names, (Names{"V0", "", "rt_eos.V0"}));
    EXPECT_EQ(updates.values, (Values{2.0, 4.0, 6.0}));
}

}  // namespace
