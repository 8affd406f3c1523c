// Tests of the volume and temperature root solvers and their shared bisection.
//
// The functions handed to the solvers are instrumented: they record every point at
// which they are evaluated, so the tests see the probe sequence, the bracket ends
// and the number of evaluations, not just the returned root.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "root.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using Kind = EosError::Kind;
namespace root = molvarine::root;

using namespace molvarine::test_support;

// A function of one variable that records where it was evaluated. It can be told to
// fail with a given error at its n-th evaluation (counting from 1).
struct Recorder {
    explicit Recorder(std::function<double(double)> fn) : g(std::move(fn)) {}

    std::function<double(double)> g;
    std::vector<double> points;
    int fail_at = 0;
    EosError failure = EosError::invalid_parameter("K0", "recorded failure");

    Result<double> operator()(double x) {
        points.push_back(x);
        if (fail_at != 0 && static_cast<int>(points.size()) == fail_at) return std::unexpected(failure);
        return g(x);
    }
    std::size_t count() const { return points.size(); }
};

// Solvers take the function by forwarding reference; pass a reference wrapper-like
// lambda so the recorder keeps its points.
auto ref(Recorder& r) {
    return [&r](double x) { return r(x); };
}

// A pressure that falls with volume, zero at V = 10: P = 100 (10/V - 1).
double falling_pressure(double v) { return 100.0 * (10.0 / v - 1.0); }

// ---------------------------------------------------------------- volume solver

TEST(SolveVolume, StartVolumeAcceptedExactlyAfterOneEvaluation) {
    struct Case {
        double target;
        bool accepted;
    };
    // P(10) = 0: the start tolerance is 1e-10 x max(|target|, |P0|, 1).
    const Case cases[] = {
        {0.0, true}, {1e-10, true}, {-1e-10, true}, {2e-10, false}, {-2e-10, false},
    };
    for (const auto& c : cases) {
        Recorder f{falling_pressure};
        const auto v = root::solve_volume_function(ref(f), c.target, 10.0);
        ASSERT_TRUE(v.has_value()) << c.target;
        if (c.accepted) {
            EXPECT_EQ(*v, 10.0) << c.target;
            EXPECT_EQ(f.count(), 1u) << c.target;
        } else {
            EXPECT_GT(f.count(), 1u) << c.target;
        }
    }
    // The tolerance scales with the larger of |target| and |P0|: P = 1e12 (10/V - 1) + 1e6
    // at V0 = 10 is 1e6, and a target 5e-5 away is still accepted.
    Recorder big{[](double v) { return 1e12 * (10.0 / v - 1.0) + 1e6; }};
    const auto v = root::solve_volume_function(ref(big), 1e6 + 5e-5, 10.0);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, 10.0);
    EXPECT_EQ(big.count(), 1u);
}

TEST(SolveVolume, ArgumentChecksPressureFirstAndBeforeAnyEvaluation) {
    const EosError pressure_error = EosError::invalid_state("pressure", "must be finite");
    const EosError volume_error = EosError::invalid_state("reference volume", "must be positive and finite");
    struct Case {
        double target, v0;
        EosError expected;
    };
    const Case cases[] = {
        {kNaN, 10.0, pressure_error},     {kInf, 10.0, pressure_error},  {-kInf, 10.0, pressure_error},
        {kNaN, -1.0, pressure_error},     {kInf, kNaN, pressure_error},  {1.0, 0.0, volume_error},
        {1.0, -0.0, volume_error},        {1.0, -1.0, volume_error},     {1.0, kNaN, volume_error},
        {1.0, kInf, volume_error},
    };
    for (const auto& c : cases) {
        Recorder f{falling_pressure};
        const auto v = root::solve_volume_function(ref(f), c.target, c.v0);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error(), c.expected) << c.target << " " << c.v0;
        EXPECT_EQ(f.count(), 0u);
    }
    // A positive subnormal start volume is accepted and evaluated.
    Recorder f{[](double) { return 0.0; }};
    const auto v = root::solve_volume_function(ref(f), 0.0, 5e-324);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, 5e-324);
}

TEST(SolveVolume, BracketSearchLimits) {
    // A constant pressure never meets the target: compression stops at the floor
    // 1e-14 V0 after 144 probes, expansion at the 160th probe (below the 1e4 V0 ceiling).
    const double v0 = 10.0;
    {
        Recorder f{[](double) { return 0.0; }};
        const auto v = root::solve_volume_function(ref(f), 1.0, v0);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error().kind, Kind::BracketingFailed);
        ASSERT_EQ(f.count(), 1u + 144u);
        EXPECT_EQ(f.points[0], v0);
        EXPECT_EQ(f.points[1], 0.8 * v0);
        for (std::size_t i = 2; i < f.count(); ++i) EXPECT_EQ(f.points[i], f.points[i - 1] * 0.8) << i;
        EXPECT_GT(f.points.back(), 1e-14 * v0);
        EXPECT_LE(f.points.back() * 0.8, 1e-14 * v0);
    }
    {
        Recorder f{[](double) { return 0.0; }};
        const auto v = root::solve_volume_function(ref(f), -1.0, v0);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error().kind, Kind::OutsideInvertibleRange);
        ASSERT_EQ(f.count(), 1u + 160u);
        EXPECT_EQ(f.points[1], 1.05 * v0);
        for (std::size_t i = 2; i < f.count(); ++i) EXPECT_EQ(f.points[i], f.points[i - 1] * 1.05) << i;
        EXPECT_LT(f.points.back(), 1e4 * v0);
    }
}

TEST(SolveVolume, BracketRunsFromTheProbeToTheStartVolume) {
    // Compression: P(8) = 25 < 30 <= P(6.4) = 56.25, so the bracket is [6.4, 10] (not
    // [6.4, 8]) and the first midpoint is 8.2. Root: 10 / 1.3.
    {
        Recorder f{falling_pressure};
        const auto v = root::solve_volume_function(ref(f), 30.0, 10.0);
        ASSERT_TRUE(v.has_value());
        ASSERT_GE(f.count(), 4u);
        EXPECT_EQ(f.points[1], 8.0);
        EXPECT_EQ(f.points[2], 6.4);
        EXPECT_EQ(f.points[3], 6.4 + (10.0 - 6.4) * 0.5);
        EXPECT_NEAR(*v, 10.0 / 1.3, 1e-12);
        // The residual check evaluates the returned volume once more.
        EXPECT_EQ(f.points.back(), *v);
        EXPECT_EQ(f.points[f.count() - 2], *v);
    }
    // Expansion: the bracket is [10, first probe with P <= target]. Root: 10 / 0.7.
    {
        Recorder f{falling_pressure};
        const auto v = root::solve_volume_function(ref(f), -30.0, 10.0);
        ASSERT_TRUE(v.has_value());
        std::size_t i = 1;
        while (falling_pressure(f.points[i]) > -30.0) ++i;
        const double probe = f.points[i];
        EXPECT_LT(f.points[i - 1], 10.0 / 0.7);
        EXPECT_EQ(f.points[i + 1], 10.0 + (probe - 10.0) * 0.5);
        EXPECT_NEAR(*v, 10.0 / 0.7, 1e-12);
    }
}

TEST(SolveVolume, FunctionErrorPassesThroughAtOnce) {
    // First count the evaluations of a successful solve, then fail at the start, at a
    // probe, at a midpoint and at the residual check: the error comes back unchanged
    // and nothing is evaluated after it.
    Recorder ok{falling_pressure};
    ASSERT_TRUE(root::solve_volume_function(ref(ok), 30.0, 10.0).has_value());
    const int n = static_cast<int>(ok.count());
    ASSERT_GT(n, 6);
    for (int fail_at : {1, 2, 3, 4, 5, n - 1, n}) {
        Recorder f{falling_pressure};
        f.fail_at = fail_at;
        const auto v = root::solve_volume_function(ref(f), 30.0, 10.0);
        ASSERT_FALSE(v.has_value()) << fail_at;
        EXPECT_EQ(v.error(), f.failure) << fail_at;
        EXPECT_EQ(f.count(), static_cast<std::size_t>(fail_at));
    }
    // A model undefined below V = 6.5 fails at the probe 6.4 although the root 7 lies
    // between that probe and the previous one.
    Recorder domain{[](double v) { return v < 6.5 ? kNaN : falling_pressure(v); }};
    auto guarded = [&domain](double v) -> Result<double> {
        const auto p = domain(v);
        if (std::isnan(*p)) return std::unexpected(EosError::invalid_state("volume", "outside the domain"));
        return p;
    };
    const auto v = root::solve_volume_function(guarded, falling_pressure(7.0), 10.0);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), EosError::invalid_state("volume", "outside the domain"));
    EXPECT_EQ(domain.count(), 3u);
}

TEST(SolveVolume, JumpAcrossTheTargetFailsTheResidualCheck) {
    // No root: P jumps from +100 to -100 at V = 7. The bisection closes in on the jump
    // and the final residual check refuses it.
    Recorder f{[](double v) { return v < 7.0 ? 100.0 : -100.0; }};
    const auto v = root::solve_volume_function(ref(f), 0.0, 10.0);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().kind, Kind::ConvergenceFailed);
    EXPECT_NEAR(f.points.back(), 7.0, 1e-12);
}

// ---------------------------------------------------------------- bisection

TEST(BisectBracket, ProductTestAndZeroEnds) {
    const auto linear = [](double x) { return x - 1.0; };
    struct Case {
        double a, b;
        double fa, fb;
        bool ok;
        double expected;  // when ok and the result is a bracket end
        std::size_t evaluations;
    };
    const Case cases[] = {
        // Equal strict signs: refused before any evaluation.
        {2.0, 3.0, 1.0, 2.0, false, 0.0, 0},
        {-1.0, 0.5, -2.0, -0.5, false, 0.0, 0},
        // A zero end is the root itself, a before b, also when both ends are
        // non-negative (the bisection would otherwise walk away from it).
        {1.0, 3.0, 0.0, 2.0, true, 1.0, 0},
        {-1.0, 1.0, -2.0, 0.0, true, 1.0, 0},
        {1.0, 1.5, 0.0, 0.0, true, 1.0, 0},
    };
    for (const auto& c : cases) {
        Recorder f{linear};
        const auto x = root::bisect_bracket(ref(f), 0.0, c.a, c.fa, c.b, c.fb, 1e-14, 1e-15);
        EXPECT_EQ(f.count(), c.evaluations) << c.a << " " << c.b;
        if (!c.ok) {
            ASSERT_FALSE(x.has_value());
            EXPECT_EQ(x.error().kind, Kind::BracketingFailed);
        } else {
            ASSERT_TRUE(x.has_value());
            EXPECT_EQ(*x, c.expected);
        }
    }
    // The test is on the product: two tiny residuals of the same sign whose product
    // underflows to zero pass it (and the flat residual then meets ftol at once).
    Recorder flat{[](double) { return 1e-200; }};
    const auto x = root::bisect_bracket(ref(flat), 0.0, 0.0, 1e-200, 2.0, 1e-200, 1e-14, 1e-15);
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(*x, 1.0);
}

TEST(BisectBracket, Tolerances) {
    const auto linear = [](double x) { return x - 0.3; };
    // xtol at least the half-width (inclusive) returns the first midpoint.
    {
        Recorder f{linear};
        const auto x = root::bisect_bracket(ref(f), 0.0, 0.0, -0.3, 2.0, 1.7, 1.0, 0.0);
        ASSERT_TRUE(x.has_value());
        EXPECT_EQ(*x, 1.0);
        EXPECT_EQ(f.count(), 1u);
    }
    // ftol on |f(mid) - target| (inclusive): target 0.7 makes the first midpoint exact.
    {
        Recorder f{linear};
        const auto x = root::bisect_bracket(ref(f), 0.7, 0.0, -1.0, 2.0, 1.0, 0.0, 0.0);
        ASSERT_TRUE(x.has_value());
        EXPECT_EQ(*x, 1.0);
        EXPECT_EQ(f.count(), 1u);
    }
    // With both tolerances out of reach the bisection gives up after 256 midpoints.
    {
        Recorder f{linear};
        const auto x = root::bisect_bracket(ref(f), 0.0, 0.0, -0.3, 2.0, 1.7, -1e300, -1.0);
        ASSERT_FALSE(x.has_value());
        EXPECT_EQ(x.error().kind, Kind::ConvergenceFailed);
        EXPECT_EQ(f.count(), 256u);
    }
    // Midpoints are a + (b - a) 0.5; the ends are never evaluated, and the side is
    // chosen against the residual class the caller gave for a.
    {
        Recorder f{linear};
        const auto x = root::bisect_bracket(ref(f), 0.0, 0.0, -0.3, 2.0, 1.7, 1e-14, 1e-15);
        ASSERT_TRUE(x.has_value());
        EXPECT_NEAR(*x, 0.3, 1e-14);
        ASSERT_GE(f.count(), 3u);
        EXPECT_EQ(f.points[0], 1.0);
        EXPECT_EQ(f.points[1], 0.5);
        EXPECT_EQ(f.points[2], 0.25);
        for (double p : f.points) {
            EXPECT_NE(p, 0.0);
            EXPECT_NE(p, 2.0);
        }
    }
    // The midpoint form shows in the last bit: a + (b - a) 0.5 of [0.1, 1.3] is 0.7,
    // (a + b) 0.5 would be 0.7000000000000001.
    {
        Recorder f{linear};
        const auto x = root::bisect_bracket(ref(f), 0.0, 0.1, -0.2, 1.3, 1.0, 1.0, 0.0);
        ASSERT_TRUE(x.has_value());
        EXPECT_EQ(*x, 0.7);
    }
    // A midpoint residual of exactly zero belongs to the non-negative class: with ftol
    // out of reach, the zero at 1 of [0, 2] (a negative) moves b, and the next midpoint
    // is 0.5, where the width tolerance 0.5 stops.
    {
        Recorder f{[](double x) { return x - 1.0; }};
        const auto x = root::bisect_bracket(ref(f), 0.0, 0.0, -1.0, 2.0, 1.0, 0.5, -1.0);
        ASSERT_TRUE(x.has_value());
        EXPECT_EQ(*x, 0.5);
        EXPECT_EQ(f.count(), 2u);
    }
    // An error of f at a midpoint comes back unchanged.
    {
        Recorder f{linear};
        f.fail_at = 2;
        const auto x = root::bisect_bracket(ref(f), 0.0, 0.0, -0.3, 2.0, 1.7, 1e-14, 1e-15);
        ASSERT_FALSE(x.has_value());
        EXPECT_EQ(x.error(), f.failure);
        EXPECT_EQ(f.count(), 2u);
    }
}

TEST(CheckResidual, StrictlyRelativeToTheTarget) {
    struct Case {
        double value, target;
        bool ok;
    };
    const Case cases[] = {
        {1e-8, 0.0, true},
        {-1e-8, 0.0, true},
        {std::nextafter(1e-8, 1.0), 0.0, false},
        // For |target| > 1 the tolerance is 1e-8 |target|.
        {4.0 + 3e-8, 4.0, true},
        {4.0 + 5e-8, 4.0, false},
        {-4.0 - 3e-8, -4.0, true},
    };
    for (const auto& c : cases) {
        Recorder f{[&c](double) { return c.value; }};
        const auto x = root::check_residual(ref(f), c.target, 2.5);
        EXPECT_EQ(f.count(), 1u);
        ASSERT_EQ(x.has_value(), c.ok) << c.value << " " << c.target;
        if (c.ok) {
            EXPECT_EQ(*x, 2.5);
        } else {
            EXPECT_EQ(x.error().kind, Kind::ConvergenceFailed);
        }
    }
    Recorder f{[](double) { return 0.0; }};
    f.fail_at = 1;
    const auto x = root::check_residual(ref(f), 0.0, 2.5);
    ASSERT_FALSE(x.has_value());
    EXPECT_EQ(x.error(), f.failure);
}

// ---------------------------------------------------------------- temperature solver

TEST(SolveTemperature, ArgumentChecksTargetFirstAndBeforeAnyEvaluation) {
    const EosError pressure_error = EosError::invalid_state("pressure", "must be finite");
    const EosError temperature_error = EosError::invalid_state("temperature", "must be positive and finite");
    struct Case {
        double target, t0;
        EosError expected;
    };
    const Case cases[] = {
        {kNaN, 300.0, pressure_error},     {kInf, 300.0, pressure_error},
        {-kInf, -1.0, pressure_error},     {kNaN, kNaN, pressure_error},
        {1.0, 0.0, temperature_error},     {1.0, -0.0, temperature_error},
        {1.0, -300.0, temperature_error},  {1.0, kNaN, temperature_error},
        {1.0, kInf, temperature_error},
    };
    for (const auto& c : cases) {
        Recorder f{[](double t) { return t; }};
        const auto t = root::solve_temperature_function(ref(f), c.target, c.t0);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error(), c.expected) << c.target << " " << c.t0;
        EXPECT_EQ(f.count(), 0u);
    }
}

TEST(SolveTemperature, StartTemperatureAcceptedAfterOneEvaluation) {
    for (double target : {0.0, 5e-11, -1e-10}) {
        Recorder f{[](double t) { return 2.0 * (t - 300.0); }};
        const auto t = root::solve_temperature_function(ref(f), target, 300.0);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, 300.0);
        EXPECT_EQ(f.count(), 1u);
    }
}

TEST(SolveTemperature, ScanAlternatesLowerThenUpperProbe) {
    // Root at 400: the lower side never brackets, the upper side brackets in the
    // second iteration and the scan stops there.
    Recorder f{[](double t) { return t - 300.0; }};
    const auto t = root::solve_temperature_function(ref(f), 100.0, 300.0);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(*t, 400.0, 1e-10);
    ASSERT_GE(f.count(), 6u);
    EXPECT_EQ(f.points[0], 300.0);
    EXPECT_EQ(f.points[1], 0.8 * 300.0);
    EXPECT_EQ(f.points[2], 1.25 * 300.0);
    EXPECT_EQ(f.points[3], 0.8 * (0.8 * 300.0));
    EXPECT_EQ(f.points[4], 1.25 * (1.25 * 300.0));
    // Everything after is inside the bracket [375, 468.75].
    for (std::size_t i = 5; i < f.count(); ++i) {
        EXPECT_GT(f.points[i], 375.0);
        EXPECT_LT(f.points[i], 468.75);
    }
}

TEST(SolveTemperature, NoSignChangeEndsAfter229Evaluations) {
    const double t0 = 300.0;
    Recorder f{[](double) { return 1.0; }};
    const auto t = root::solve_temperature_function(ref(f), 0.0, t0);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().kind, Kind::OutsideInvertibleRange);
    ASSERT_EQ(f.count(), 229u);
    double lowest = kInf, highest = 0.0;
    for (double p : f.points) lowest = std::min(lowest, p), highest = std::max(highest, p);
    EXPECT_EQ(lowest, 1e-14 * t0);
    EXPECT_EQ(highest, 1e8 * t0);
}

TEST(SolveTemperature, BothSidesBracketInOneIterationNearerRootWins) {
    // r(T) = (T - lo)(T - hi): both sides first change sign in the second iteration
    // (probes 192 and 468.75 from 300), and the root nearer 300 in |ln(T/300)| wins.
    struct Case {
        double lo, hi, expected;
    };
    const Case cases[] = {{200.0, 420.0, 420.0}, {230.0, 450.0, 230.0}};
    for (const auto& c : cases) {
        Recorder f{[&c](double t) { return (t - c.lo) * (t - c.hi); }};
        const auto t = root::solve_temperature_function(ref(f), 0.0, 300.0);
        ASSERT_TRUE(t.has_value()) << c.lo;
        EXPECT_NEAR(*t, c.expected, 1e-9) << c.lo;
        // Both brackets were bisected: points inside each of them.
        bool in_lower = false, in_upper = false;
        for (double p : f.points) {
            in_lower |= p > 192.0 && p < 240.0;
            in_upper |= p > 375.0 && p < 468.75;
        }
        EXPECT_TRUE(in_lower && in_upper) << c.lo;
    }
}

TEST(SolveTemperature, LowerRootWinsATie) {
    // From T0 = 100 the third probes 51.2 and 195.3125 lie at exactly the same
    // |ln(T/T0)| in floating point. The residual is zero from each probe outwards, so
    // each bracket returns its zero end and the two candidates tie.
    const double t0 = 100.0;
    const double lo = 0.8 * (0.8 * (0.8 * t0));
    const double hi = 1.25 * (1.25 * (1.25 * t0));
    ASSERT_EQ(std::fabs(std::log(lo / t0)), std::fabs(std::log(hi / t0)));
    Recorder f{[&](double t) { return (t <= lo || t >= hi) ? 0.0 : 1.0; }};
    const auto t = root::solve_temperature_function(ref(f), 0.0, t0);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, lo);
    EXPECT_EQ(f.count(), 1u + 6u + 1u);  // T0, three probes per side, the residual check
}

TEST(SolveTemperature, ErrorsEndTheSolveAtOnce) {
    const EosError failure = EosError::invalid_state("temperature", "recorded failure");
    struct Case {
        const char* what;
        std::function<bool(double)> fails;  // where f fails
        double root;                        // of T - root, without the failure
        std::size_t evaluations;
    };
    const Case cases[] = {
        // At the lower probe 240, before the upper probe 375 that would bracket 350.
        {"lower probe", [](double t) { return t < 250.0; }, 350.0, 2},
        // At the upper probe 375 of the iteration whose lower probe bracketed 250.
        {"upper probe", [](double t) { return t > 350.0; }, 250.0, 3},
        // Inside the lower bracket [240, 300] at its first midpoint 270.
        {"bisection", [](double t) { return t > 260.0 && t < 280.0; }, 250.0, 4},
    };
    for (const auto& c : cases) {
        Recorder f{[&c](double t) { return t - c.root; }};
        auto g = [&](double t) -> Result<double> {
            const auto v = f(t);
            if (c.fails(t)) return std::unexpected(failure);
            return v;
        };
        const auto t = root::solve_temperature_function(g, 0.0, 300.0);
        ASSERT_FALSE(t.has_value()) << c.what;
        EXPECT_EQ(t.error(), failure) << c.what;
        EXPECT_EQ(f.count(), c.evaluations) << c.what;
    }
    // An error of the first (lower) bracket's bisection ends the solve although the
    // upper bracket of the same iteration holds a root.
    Recorder f{[](double t) { return (t - 200.0) * (t - 420.0); }};
    auto g = [&](double t) -> Result<double> {
        const auto v = f(t);
        if (t > 192.0 && t < 240.0) return std::unexpected(failure);
        return v;
    };
    const auto t = root::solve_temperature_function(g, 0.0, 300.0);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), failure);
    EXPECT_EQ(f.count(), 6u);  // T0, two probes per side, the first midpoint
}

TEST(SolveTemperature, WidthToleranceIsMaxOfT0AndOneTimesEpsilon) {
    // A jump from -1 to +1 at Ts has no root: the bisection runs until its width test
    // (b - a)/2 <= |m| 1e-14 + max(T0, 1) 2^-52 stops it, and the residual check fails.
    // The number of midpoints shows which width tolerance was used.
    for (double t0 : {1e-20, 1e-3, 1.0, 3e6}) {
        const double ts = 1.1 * t0;  // inside the first upper bracket [t0, 1.25 t0]
        Recorder f{[ts](double t) { return t < ts ? -1.0 : 1.0; }};
        const auto t = root::solve_temperature_function(ref(f), 0.0, t0);
        ASSERT_FALSE(t.has_value()) << t0;
        EXPECT_EQ(t.error().kind, Kind::ConvergenceFailed) << t0;
        // Points: T0, lower probe, upper probe, the midpoints, the residual check.
        ASSERT_GE(f.count(), 5u);
        const std::size_t midpoints = f.count() - 4;
        // Replay the halving of [t0, 1.25 t0] with the expected tolerance.
        const double xtol = std::max(t0, 1.0) * 2.220446049250313e-16;
        double a = t0, b = 1.25 * t0;
        std::size_t expected = 0;
        for (;;) {
            ++expected;
            const double half = (b - a) * 0.5, mid = a + half;
            if (std::fabs(mid) * 1e-14 + xtol >= half) break;
            (mid < ts ? a : b) = mid;
        }
        EXPECT_EQ(midpoints, expected) << t0;
    }
}

TEST(SolveTemperature, ZeroResidualAtAProbeIsReturnedExactly) {
    // f(T) = T - 300, target -60: the first lower probe 240 has a zero residual and the
    // other bracket end a positive one. The zero end is the root, exactly.
    Recorder f{[](double t) { return t - 300.0; }};
    const auto t = root::solve_temperature_function(ref(f), -60.0, 300.0);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, 240.0);
    // T0, the two probes of the first iteration, the residual check; no midpoint.
    EXPECT_EQ(f.count(), 4u);
}

}  // namespace
