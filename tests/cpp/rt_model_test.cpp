// Tests of RtModel: dispatch to the held model, the tag order, the Murnaghan bulk
// modulus formed in the dispatch, the numerical K' = dK/dP, volume inversion, and the
// two reference-state derivations (new V0 and K0; shifted K0').
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rt_model.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::error::EosError;
using Kind = EosError::Kind;
using Tag = RtModel::Tag;
namespace iso = molvarine::isothermal;

using namespace molvarine::test_support;

const EosError kBadVolume = EosError::invalid_state("volume", "must be positive and finite");
const EosError kNoShift =
    EosError::invalid_parameter("kprime_log_coefficient", "reference EOS does not support a pressure-derivative shift");

// The fields of a held model as a flat list: every model is an aggregate of doubles.
std::vector<double> fields(const RtModel& rt) {
    return std::visit(
        [](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            const auto raw = std::bit_cast<std::array<double, sizeof(M) / sizeof(double)>>(m);
            return std::vector<double>(raw.begin(), raw.end());
        },
        rt.model());
}

// One model of every variant, in tag order, with access to the held model's own
// operations (a copy kept outside the RtModel).
struct Entry {
    const char* name;
    Tag tag;
    RtModel rt;
    std::function<Result<double>(double)> pressure, bulk_modulus;
    std::function<Result<double>(double)> own_volume;  // SOM and DP3 only
    double v0, k0;
};

template <class M>
Entry entry(const char* name, Tag tag, const Result<M>& made, double v0, double k0) {
    const M m = built(made);
    // The Murnaghan bulk modulus is formed in the dispatch by the same expression as the
    // model's own, so it too must agree to the bit.
    Entry e{name, tag, RtModel(m), [m](double v) { return m.pressure(v); },
            [m](double v) { return m.bulk_modulus(v); }, nullptr, v0, k0};
    if constexpr (std::is_same_v<M, iso::SecondOrderMurnaghan> || std::is_same_v<M, iso::DensityPolynomial3>) {
        e.own_volume = [m](double p) { return m.volume(p); };
    }
    return e;
}

std::vector<Entry> all_models() {
    // DP3 (V0 = 7, rho0 = 2, c = -1, 3, 0.5, 0.25): its K at rho0 is 2 (3 + 2 + 3) = 16.
    return {
        entry("Baonza", Tag::Baonza, iso::Baonza::create(10.0, 160.0, 4.5), 10.0, 160.0),
        entry("DensityPolynomial3", Tag::DensityPolynomial3,
              iso::DensityPolynomial3::create(7.0, 2.0, -1.0, 3.0, 0.5, 0.25), 7.0, 16.0),
        entry("BM2", Tag::BM2, iso::BM2::create(10.0, 160.0), 10.0, 160.0),
        entry("BM3", Tag::BM3, iso::BM3::create(10.0, 160.0, 4.5), 10.0, 160.0),
        entry("BM4", Tag::BM4, iso::BM4::create(10.0, 160.0, 4.5, -0.03), 10.0, 160.0),
        entry("Morse3", Tag::Morse3, iso::Morse3::create(10.0, 160.0, 4.5), 10.0, 160.0),
        entry("Murnaghan", Tag::Murnaghan, iso::Murnaghan::create(10.0, 160.0, 4.5), 10.0, 160.0),
        entry("SecondOrderMurnaghan", Tag::SecondOrderMurnaghan,
              iso::SecondOrderMurnaghan::create(10.0, 160.0, 4.5, -0.01, 0.5), 10.0, 160.0),
        entry("ModifiedTait", Tag::ModifiedTait, iso::ModifiedTait::create(10.0, 160.0, 4.5, -4.5 / 160.0), 10.0,
              160.0),
        entry("NaturalStrain2", Tag::NaturalStrain2, iso::NaturalStrain2::create(10.0, 160.0), 10.0, 160.0),
        entry("NaturalStrain3", Tag::NaturalStrain3, iso::NaturalStrain3::create(10.0, 160.0, 4.5), 10.0, 160.0),
        entry("NaturalStrain4", Tag::NaturalStrain4, iso::NaturalStrain4::create(10.0, 160.0, 4.5, -0.03), 10.0,
              160.0),
        entry("RydbergStacey", Tag::RydbergStacey, iso::RydbergStacey::create(10.0, 160.0, 4.5, 0.8), 10.0, 160.0),
        entry("SunMorse3", Tag::SunMorse3, iso::SunMorse3::create(10.0, 160.0, 4.5), 10.0, 160.0),
        entry("SunMorse4", Tag::SunMorse4, iso::SunMorse4::create(10.0, 160.0, 4.5), 10.0, 160.0),
        entry("Vinet", Tag::Vinet, iso::Vinet::create(10.0, 160.0, 4.5), 10.0, 160.0),
        entry("Holzapfel", Tag::Holzapfel, iso::Holzapfel::create(10.0, 160.0, 4.5, 1.0, 26.0), 10.0, 160.0),
    };
}

bool shiftable(Tag t) {
    switch (t) {
        case Tag::Baonza:
        case Tag::BM3:
        case Tag::Murnaghan:
        case Tag::NaturalStrain3:
        case Tag::Vinet:
        case Tag::Morse3:
        case Tag::SunMorse3:
        case Tag::SunMorse4:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- dispatch

TEST(RtModelDispatch, TagsFollowTheFixedOrder) {
    const auto models = all_models();
    ASSERT_EQ(models.size(), 17u);
    for (std::size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(models[i].tag), i) << models[i].name;
        EXPECT_EQ(models[i].rt.tag(), models[i].tag) << models[i].name;
        EXPECT_EQ(models[i].rt.model().index(), i) << models[i].name;
    }
}

TEST(RtModelDispatch, AgreesWithTheHeldModelIncludingErrors) {
    // Volumes in compression and expansion, and invalid ones whose errors must come
    // back unchanged (1e4 lies beyond the Baonza pseudospinodal).
    const double volumes[] = {0.3, 5.0, 7.7, 9.0, 10.0, 11.3, 12.0, 1e4, 1e-300, 0.0, -1.0, kNaN, kInf};
    for (const auto& e : all_models()) {
        for (double v : volumes) {
            EXPECT_TRUE(same_result(e.rt.pressure(v), e.pressure(v))) << e.name << " P at " << v;
            EXPECT_TRUE(same_result(e.rt.bulk_modulus(v), e.bulk_modulus(v))) << e.name << " K at " << v;
        }
        EXPECT_EQ(e.rt.reference_volume(), e.v0) << e.name;
        EXPECT_EQ(e.rt.reference_bulk_modulus(), e.k0) << e.name;
    }
}

TEST(RtModelDispatch, BulkModulusIsMinusVdPdV) {
    for (const auto& e : all_models()) {
        for (double v : {0.85 * e.v0, e.v0, 1.1 * e.v0}) {
            const double h = 1e-5 * v;
            const auto p_plus = e.rt.pressure(v + h), p_minus = e.rt.pressure(v - h);
            const auto k = e.rt.bulk_modulus(v);
            ASSERT_TRUE(p_plus && p_minus && k) << e.name << " " << v;
            const double numeric = -v * (*p_plus - *p_minus) / (2.0 * h);
            EXPECT_NEAR(*k, numeric, 1e-6 * std::fabs(*k)) << e.name << " " << v;
        }
    }
}

TEST(RtModelVolume, RoundTripsForEveryVariant) {
    for (const auto& e : all_models()) {
        for (double v : {0.7 * e.v0, 0.95 * e.v0, e.v0, 1.05 * e.v0}) {
            const auto p = e.rt.pressure(v);
            ASSERT_TRUE(p) << e.name;
            const auto back = e.rt.volume(*p);
            ASSERT_TRUE(back) << e.name << " " << v << ": " << back.error();
            EXPECT_NEAR(*back, v, 1e-10 * v) << e.name;
            if (e.own_volume) {
                EXPECT_TRUE(same_result(back, e.own_volume(*p))) << e.name;
            }
        }
    }
}

TEST(RtModelVolume, ReferenceValues) {
    // Volumes at 30 GPa with V0 = 10, K0 = 160, from 40-digit root finding on the
    // closed forms (BM3, Vinet) and the closed-form inverses (Murnaghan:
    // V0 (1 + K' P/K0)^(-1/K'); modified Tait with K'' = -K'/K0).
    // The reference values of this file: python3 tests/reference/rt_model.py.
    struct Case {
        RtModel rt;
        double pressure, volume;
    };
    const Case cases[] = {
        {RtModel(built(iso::BM3::create(10.0, 160.0, 4.5))), 30.0, 8.715856818564232},
        {RtModel(built(iso::Vinet::create(10.0, 160.0, 4.5))), 30.0, 8.709684951829284},
        {RtModel(built(iso::Murnaghan::create(10.0, 160.0, 4.0))), 30.0, 8.694417438899828},
        {RtModel(built(iso::Murnaghan::create(10.0, 160.0, 4.0))), 10.0, 9.457416090031758},
        {RtModel(built(iso::ModifiedTait::create(10.0, 160.0, 4.5, -4.5 / 160.0))), 30.0, 8.714578375395887},
    };
    for (const auto& c : cases) {
        const auto v = c.rt.volume(c.pressure);
        ASSERT_TRUE(v);
        EXPECT_NEAR(*v, c.volume, 1e-12 * c.volume);
    }
    // DP3 (V0 = 1, rho0 = 1, c = 0, 1, 0, 1): P = rho + rho^3, so P(0.5) = 10 and K(0.5) = 26.
    const RtModel dp(built(iso::DensityPolynomial3::create(1.0, 1.0, 0.0, 1.0, 0.0, 1.0)));
    EXPECT_EQ(value(dp.pressure(0.5)), 10.0);
    EXPECT_EQ(value(dp.bulk_modulus(0.5)), 26.0);
}

TEST(RtModelVolume, UnreachablePressureFailsWithTheSolversKinds) {
    // Above every pressure down to 1e-14 V0: no bracket in compression. Below the
    // pressure at 1.05^160 V0: outside the invertible range. Baonza's expansion ends
    // at its pseudospinodal, whose domain error the solver passes on.
    for (const auto& e : all_models()) {
        if (e.own_volume) continue;
        const auto up = e.rt.volume(1e300);
        ASSERT_FALSE(up) << e.name;
        EXPECT_EQ(up.error().kind, Kind::BracketingFailed) << e.name;
        const auto down = e.rt.volume(-1e300);
        ASSERT_FALSE(down) << e.name;
        if (e.tag == Tag::Baonza) {
            EXPECT_EQ(down.error(),
                      EosError::invalid_state("volume", "is outside the Baonza EOS pseudospinodal domain"));
        } else {
            EXPECT_EQ(down.error().kind, Kind::OutsideInvertibleRange) << e.name;
        }
        // A non-finite target is the solver's own first check.
        EXPECT_EQ(error_of(e.rt.volume(kNaN)), EosError::invalid_state("pressure", "must be finite")) << e.name;
    }
    // The two models with their own inversion never reach the solver: their errors are
    // their own (a pressure below the second-order Murnaghan branch, below the
    // polynomial's stability limit).
    for (const auto& e : all_models()) {
        if (!e.own_volume) continue;
        for (double p : {-1e300, -1e3, 1e300, kNaN}) EXPECT_TRUE(same_result(e.rt.volume(p), e.own_volume(p))) << e.name;
    }
}

// ---------------------------------------------------------------- Murnaghan bulk modulus

TEST(RtModelMurnaghan, BulkModulus) {
    const RtModel rt(built(iso::Murnaghan::create(10.0, 160.0, 4.5)));
    EXPECT_EQ(value(rt.bulk_modulus(10.0)), 160.0);  // ln 1 = 0, exp 0 = 1
    // K = K0 (V0/V)^K' and P = K0 ((V0/V)^K' - 1)/K' give K = K0 + K' P.
    for (double v : {3.0, 7.5, 9.99, 10.5, 20.0, 200.0}) {
        const double p = value(rt.pressure(v));
        EXPECT_NEAR(value(rt.bulk_modulus(v)), 160.0 + 4.5 * p, 1e-13 * (160.0 + 4.5 * std::fabs(p))) << v;
    }
    for (double v : {0.0, -0.0, -1.0, kNaN, kInf, -kInf}) EXPECT_EQ(error_of(rt.bulk_modulus(v)), kBadVolume) << v;
    // (V0/V)^4.5 overflows for V = 1e-300.
    EXPECT_EQ(error_of(rt.bulk_modulus(1e-300)).kind, Kind::NonFiniteResult);
    // K0' = 0: K = K0 at every volume.
    const RtModel flat(built(iso::Murnaghan::create(10.0, 160.0, 0.0)));
    for (double v : {1e-3, 5.0, 1e3}) EXPECT_EQ(value(flat.bulk_modulus(v)), 160.0);
}

// ---------------------------------------------------------------- K' = dK/dP

TEST(RtModelBulkModulusDerivative, StepChecksInOrder) {
    const RtModel rt(built(iso::BM3::create(10.0, 160.0, 4.5)));
    const EosError bad_step = EosError::invalid_state("relative_step", "must be positive and finite");
    const EosError big_step = EosError::invalid_state("relative_step", "must be smaller than one");
    struct Case {
        double v, h;
        EosError expected;
    };
    const Case cases[] = {
        {0.0, 0.1, kBadVolume},   {-1.0, kNaN, kBadVolume}, {kNaN, 2.0, kBadVolume},  {kInf, 0.1, kBadVolume},
        {10.0, 0.0, bad_step},    {10.0, -0.0, bad_step},   {10.0, -0.1, bad_step},   {10.0, kNaN, bad_step},
        {10.0, kInf, bad_step},   {10.0, 1.0, big_step},    {10.0, 1.5, big_step},
    };
    for (const auto& c : cases) {
        const auto d = rt.bulk_modulus_derivative(c.v, c.h);
        ASSERT_FALSE(d) << c.v << " " << c.h;
        EXPECT_EQ(d.error(), c.expected) << c.v << " " << c.h;
    }
    // A step so small that V +- hV round to V: no pressure difference.
    EXPECT_EQ(error_of(rt.bulk_modulus_derivative(10.0, 1e-20)).kind, Kind::OutsideInvertibleRange);
}

TEST(RtModelBulkModulusDerivative, Values) {
    // BM3 at V0: K' = K0' (the third-order expansion is built on it).
    const RtModel bm3(built(iso::BM3::create(10.0, 160.0, 4.5)));
    EXPECT_NEAR(value(bm3.bulk_modulus_derivative(10.0, 1e-6)), 4.5, 1e-6);
    // Murnaghan: K = K0 + K0' P exactly, so K' = K0' at every volume.
    const RtModel murnaghan(built(iso::Murnaghan::create(10.0, 160.0, 4.5)));
    for (double v : {5.0, 8.0, 10.0, 13.0}) {
        EXPECT_NEAR(value(murnaghan.bulk_modulus_derivative(v, 1e-6)), 4.5, 1e-6) << v;
    }
    // Second-order Murnaghan: K' = K0' + K0'' (P - P0), at V0 exactly K0'.
    const RtModel som(built(iso::SecondOrderMurnaghan::create(10.0, 160.0, 4.5, -0.01, 0.5)));
    for (double v : {8.0, 10.0}) {
        const double p = value(som.pressure(v));
        EXPECT_NEAR(value(som.bulk_modulus_derivative(v, 1e-6)), 4.5 - 0.01 * (p - 0.5), 1e-6) << v;
    }
    // An error of the held model passes through: Baonza beyond its pseudospinodal.
    const RtModel baonza(built(iso::Baonza::create(10.0, 160.0, 4.5)));
    EXPECT_EQ(error_of(baonza.bulk_modulus_derivative(1e4, 1e-6)),
              EosError::invalid_state("volume", "is outside the Baonza EOS pseudospinodal domain"));
}

// A model that logs its calls, to see the evaluation order of the provided K'.
struct LoggingModel : molvarine::IsothermalEos<LoggingModel> {
    std::function<Result<double>(double)> p, k;
    mutable std::vector<std::pair<char, double>> calls;
    Result<double> pressure(double v) const {
        calls.emplace_back('P', v);
        return p(v);
    }
    Result<double> bulk_modulus(double v) const {
        calls.emplace_back('K', v);
        return k(v);
    }
    double reference_volume() const { return 1.0; }
};

TEST(RtModelBulkModulusDerivative, BothPressuresThenZeroTestThenBothModuli) {
    const EosError k_error = EosError::invalid_state("volume", "bulk modulus refused");
    const double v = 2.0, h = 0.25;
    const double v_plus = v + h * v, v_minus = v - h * v;
    // Linear P and K in V: K' = (K+ - K-)/(P+ - P-) = 3 / (-1).
    {
        LoggingModel m;
        m.p = [](double x) -> Result<double> { return -x; };
        m.k = [](double x) -> Result<double> { return 3.0 * x; };
        const auto d = m.bulk_modulus_derivative(v, h);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, -3.0);
        const std::vector<std::pair<char, double>> expected = {
            {'P', v_plus}, {'P', v_minus}, {'K', v_plus}, {'K', v_minus}};
        EXPECT_EQ(m.calls, expected);
    }
    // A flat pressure reports the zero difference before a failing bulk modulus is asked.
    {
        LoggingModel m;
        m.p = [](double) -> Result<double> { return 1.0; };
        m.k = [&](double) -> Result<double> { return std::unexpected(k_error); };
        EXPECT_EQ(error_of(m.bulk_modulus_derivative(v, h)).kind, Kind::OutsideInvertibleRange);
        EXPECT_EQ(m.calls.size(), 2u);
    }
    // The first failure wins: P- before any K; K+ before K-.
    {
        LoggingModel m;
        m.p = [&](double x) -> Result<double> {
            if (x < v) return std::unexpected(EosError::non_finite_result());
            return -x;
        };
        m.k = [](double x) -> Result<double> { return x; };
        EXPECT_EQ(error_of(m.bulk_modulus_derivative(v, h)).kind, Kind::NonFiniteResult);
        EXPECT_EQ(m.calls.size(), 2u);
    }
    {
        LoggingModel m;
        m.p = [](double x) -> Result<double> { return -x; };
        m.k = [&](double) -> Result<double> { return std::unexpected(k_error); };
        EXPECT_EQ(error_of(m.bulk_modulus_derivative(v, h)), k_error);
        EXPECT_EQ(m.calls.size(), 3u);
    }
    // A non-finite quotient is reported, not returned.
    {
        LoggingModel m;
        m.p = [](double x) -> Result<double> { return -x; };
        m.k = [&](double x) -> Result<double> { return x > v ? 1e308 : -1e308; };
        EXPECT_EQ(error_of(m.bulk_modulus_derivative(v, h)).kind, Kind::NonFiniteResult);
    }
}

// ---------------------------------------------------------------- new reference state

TEST(RtModelReferenceState, RebuildGivesTheNewV0AndK0AndKeepsTheRest) {
    // The rebuilt model has reference volume 12 and bulk modulus 200 there; every
    // parameter but V0, K0 (and the derived Tait and Holzapfel fields) is kept.
    for (const auto& e : all_models()) {
        if (e.tag == Tag::DensityPolynomial3) continue;
        const auto r = e.rt.with_reference_state(12.0, 200.0);
        ASSERT_TRUE(r) << e.name << ": " << r.error();
        EXPECT_EQ(r->tag(), e.tag) << e.name;
        EXPECT_EQ(r->reference_volume(), 12.0) << e.name;
        EXPECT_EQ(r->reference_bulk_modulus(), 200.0) << e.name;
        const auto k = r->bulk_modulus(12.0);
        ASSERT_TRUE(k) << e.name;
        EXPECT_NEAR(*k, 200.0, 1e-12 * 200.0) << e.name;
        const double p0 = e.tag == Tag::SecondOrderMurnaghan ? 0.5 : 0.0;
        EXPECT_NEAR(value(r->pressure(12.0)), p0, 1e-12) << e.name;
        const auto before = fields(e.rt), after = fields(*r);
        ASSERT_EQ(before.size(), after.size());
        const std::size_t kept_end =
            e.tag == Tag::ModifiedTait ? 4 : e.tag == Tag::Holzapfel ? 5 : before.size();
        for (std::size_t i = 2; i < kept_end; ++i) EXPECT_EQ(after[i], before[i]) << e.name << " field " << i;
        // The original is untouched.
        EXPECT_EQ(e.rt.reference_volume(), 10.0);
    }
}

TEST(RtModelReferenceState, DerivedFieldsAreRecomputed) {
    // Modified Tait: a b c = 1/K0 for the new K0; the fields are those the constructor
    // derives from the new V0 and K0.
    const RtModel tait(built(iso::ModifiedTait::create(10.0, 160.0, 4.5, -0.02)));
    const auto t = tait.with_reference_state(12.0, 200.0);
    ASSERT_TRUE(t);
    const auto* m = t->get_if<iso::ModifiedTait>();
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->a * m->b * m->c, 1.0 / 200.0, 1e-15);
    EXPECT_EQ(fields(*t), fields(RtModel(built(iso::ModifiedTait::create(12.0, 200.0, 4.5, -0.02)))));
    EXPECT_NE(fields(*t)[4], fields(tait)[4]);  // a = (1 + K')/(1 + K' + K0 K'') moved with K0
    // Holzapfel: c0 = -ln(3 K0 / (1003.6 (n Z / (10 V0))^(5/3))) from the new V0 and K0.
    const RtModel holz(built(iso::Holzapfel::create(10.0, 160.0, 4.5, 1.0, 26.0)));
    const auto h = holz.with_reference_state(12.0, 200.0);
    ASSERT_TRUE(h);
    EXPECT_EQ(fields(*h), fields(RtModel(built(iso::Holzapfel::create(12.0, 200.0, 4.5, 1.0, 26.0)))));
    const double c0 = -std::log(3.0 * 200.0 / (1003.6 * std::pow(26.0 / 120.0, 5.0 / 3.0)));
    EXPECT_NEAR(fields(*h)[5], c0, 1e-14);
    EXPECT_NEAR(fields(*h)[6], 1.5 * (4.5 - 3.0) - c0, 1e-14);
}

TEST(RtModelReferenceState, ErrorsAreTheValidatorsUnchanged) {
    const EosError bad_v0 = EosError::invalid_parameter("V0", "must be positive and finite");
    const EosError bad_k0 = EosError::invalid_parameter("K0", "must be positive and finite");
    struct Case {
        double v0, k0;
        EosError expected;
    };
    const Case cases[] = {
        {0.0, 160.0, bad_v0},  {-1.0, -1.0, bad_v0}, {kNaN, 160.0, bad_v0}, {kInf, 160.0, bad_v0},
        {10.0, 0.0, bad_k0},   {10.0, -5.0, bad_k0}, {10.0, kNaN, bad_k0},  {10.0, kInf, bad_k0},
    };
    for (const auto& e : all_models()) {
        if (e.tag == Tag::DensityPolynomial3) continue;
        for (const auto& c : cases) {
            const auto r = e.rt.with_reference_state(c.v0, c.k0);
            ASSERT_FALSE(r) << e.name;
            EXPECT_EQ(r.error(), c.expected) << e.name << " " << c.v0 << " " << c.k0;
        }
    }
    // A negative K0 on Morse3 is the Morse3 constructor's own error.
    const RtModel morse(built(iso::Morse3::create(10.0, 160.0, 4.5)));
    EXPECT_EQ(error_of(morse.with_reference_state(10.0, -1.0)), error_of(iso::Morse3::create(10.0, -1.0, 4.5)));
    // Second-order Murnaghan with K0'' > 0: a large new K0 makes
    // K0'^2 - 2 K0 K0'' = 20.25 - 4000 x 0.01 negative.
    const RtModel som(built(iso::SecondOrderMurnaghan::create(10.0, 160.0, 4.5, 0.01, 0.0)));
    EXPECT_TRUE(som.with_reference_state(10.0, 1000.0));
    EXPECT_EQ(error_of(som.with_reference_state(10.0, 2000.0)),
              EosError::invalid_parameter("q_squared", "must be positive and finite"));
    // Modified Tait becomes singular when K0 K0'' = K0'^2 + K0' (here 4 + 2 = 6).
    const RtModel tait(built(iso::ModifiedTait::create(10.0, 160.0, 2.0, 0.03)));
    EXPECT_EQ(error_of(tait.with_reference_state(10.0, 200.0)),
              EosError::invalid_parameter("K0_prime/K0_double_prime", "produce a singular modified Tait EOS"));
}

TEST(RtModelReferenceState, DensityPolynomialRefusesWithoutReadingArguments) {
    const RtModel dp(built(iso::DensityPolynomial3::create(7.0, 2.0, -1.0, 3.0, 0.5, 0.25)));
    const EosError expected =
        EosError::invalid_parameter("rt_eos", "density polynomial does not support shifting its reference state");
    for (auto [v0, k0] : {std::pair{7.0, 16.0}, std::pair{10.0, 160.0}, std::pair{kNaN, -1.0}, std::pair{0.0, kInf}}) {
        EXPECT_EQ(error_of(dp.with_reference_state(v0, k0)), expected) << v0 << " " << k0;
    }
}

// ---------------------------------------------------------------- K0' shift

TEST(RtModelShift, ZeroShiftIsAnUnchangedCopyForEveryVariant) {
    for (const auto& e : all_models()) {
        for (double zero : {0.0, -0.0}) {
            const auto r = e.rt.with_pressure_derivative_shift(zero);
            ASSERT_TRUE(r) << e.name;
            EXPECT_EQ(r->tag(), e.tag) << e.name;
            const auto a = fields(e.rt), b = fields(*r);
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << e.name;
            }
        }
    }
}

TEST(RtModelShift, ShiftableVariantsMoveK0PrimeOnlyOthersRefuse) {
    for (const auto& e : all_models()) {
        for (double shift : {0.5, -0.25, 1e-300}) {
            const auto r = e.rt.with_pressure_derivative_shift(shift);
            if (!shiftable(e.tag)) {
                ASSERT_FALSE(r) << e.name;
                EXPECT_EQ(r.error(), kNoShift) << e.name;
                continue;
            }
            ASSERT_TRUE(r) << e.name << ": " << r.error();
            EXPECT_EQ(r->tag(), e.tag);
            const auto a = fields(e.rt), b = fields(*r);
            ASSERT_EQ(a.size(), 3u);
            EXPECT_EQ(b[0], a[0]);
            EXPECT_EQ(b[1], a[1]);
            EXPECT_EQ(b[2], shift + a[2]) << e.name;
        }
        // NaN is not zero: it reaches the variant test, and then the model's rule.
        const auto nan = e.rt.with_pressure_derivative_shift(kNaN);
        ASSERT_FALSE(nan) << e.name;
        if (!shiftable(e.tag)) {
            EXPECT_EQ(nan.error(), kNoShift) << e.name;
        } else {
            const char* reason = e.tag == Tag::Baonza ? "must be positive and finite" : "must be finite";
            EXPECT_EQ(nan.error(), EosError::invalid_parameter("K0_prime", reason)) << e.name;
        }
        const auto inf = e.rt.with_pressure_derivative_shift(kInf);
        ASSERT_FALSE(inf) << e.name;
    }
}

TEST(RtModelShift, ModelRulesOnTheShiftedK0Prime) {
    const EosError positive = EosError::invalid_parameter("K0_prime", "must be positive and finite");
    const EosError morse = EosError::invalid_parameter("K0_prime", "Morse3 requires K0_prime != 1");
    const EosError sun_morse = EosError::invalid_parameter("K0_prime", "Sun-Morse requires (n*K0_prime+1)/3 != 0");
    struct Case {
        const char* what;
        RtModel rt;
        double shift;
        bool ok;
        EosError expected;
    };
    const RtModel baonza(built(iso::Baonza::create(10.0, 160.0, 4.5)));
    const RtModel morse3(built(iso::Morse3::create(10.0, 160.0, 1.5)));
    const RtModel sun3(built(iso::SunMorse3::create(10.0, 160.0, 1.0)));
    const RtModel sun4(built(iso::SunMorse4::create(10.0, 160.0, 0.75)));
    const Case cases[] = {
        {"Baonza to zero", baonza, -4.5, false, positive},
        {"Baonza negative", baonza, -5.0, false, positive},
        {"Baonza tiny positive", baonza, -4.5 + 1e-9, true, positive},
        {"Morse3 to exactly 1", morse3, -0.5, false, morse},
        {"Morse3 to 1 + 2^-52", morse3, -0.5 + kEps, false, morse},
        {"Morse3 to 1 - 2^-53", morse3, -0.5 - kEps / 2, false, morse},
        {"Morse3 to 1 + 2^-51", morse3, -0.5 + 2 * kEps, true, morse},
        {"SunMorse3 to -1/3", sun3, -1.0 - 1.0 / 3.0, false, sun_morse},
        {"SunMorse3 near -1/3", sun3, -1.0 - 1.0 / 3.0 + 1e-9, true, sun_morse},
        {"SunMorse4 to -1/4", sun4, -1.0, false, sun_morse},
        {"SunMorse4 at -1/3 is regular", sun4, -1.0 - 1.0 / 12.0, true, sun_morse},
        {"SunMorse3 at -1/4 is regular", sun3, -1.25, true, sun_morse},
    };
    for (const auto& c : cases) {
        const auto r = c.rt.with_pressure_derivative_shift(c.shift);
        ASSERT_EQ(r.has_value(), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(r.error(), c.expected) << c.what;
        }
    }
    // The model called on keeps its K0'.
    EXPECT_EQ(fields(morse3)[2], 1.5);
}

// ---------------------------------------------------------------- volume is a state

TEST(RtModelVolume, AVolumeThatIsNotPositiveAndFiniteIsOutsideTheInvertibleRange) {
    // rho0 V0 = 1e-320 (subnormal): at a high pressure the bisection in density ends
    // at a density whose volume rho0 V0 / rho underflows to 0, no state at all.
    const RtModel tiny(built(iso::DensityPolynomial3::create(1e-300, 1e-20, 0, 100, 10, 1)));
    EXPECT_EQ(error_of(tiny.volume(1e20)).kind, Kind::OutsideInvertibleRange);
    for (double p : {1e-30, 1.0, 1e3, 1e10, 1e20, 1e100, 1e300}) {
        const auto v = tiny.volume(p);
        if (v) {
            EXPECT_TRUE(molvarine::is_positive_finite(*v)) << p << ": " << *v;
        } else {
            EXPECT_NE(v.error().kind, Kind::InvalidState) << p;
        }
    }
    // A normal model still inverts: P = rho + rho^3 = 10 at rho = 2.
    const RtModel dp(built(iso::DensityPolynomial3::create(1.0, 1.0, 0.0, 1.0, 0.0, 1.0)));
    EXPECT_NEAR(value(dp.volume(10.0)), 0.5, 1e-15);
}

}  // namespace
