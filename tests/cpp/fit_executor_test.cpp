// Tests of thermal fits whose pressures run on an executor: the fit is the sequential
// one to the bit (parameters, residuals, Jacobian, counts, status), whatever the
// ranges and their order; when several points fail the error is the lowest point's;
// a fit hands its passes over only once two of them have been worth it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fit/eos.hpp"
#include "fit/executor.hpp"
#include "rt_model.hpp"
#include "test_support.hpp"
#include "thermal/mie_gruneisen.hpp"
#include "thermal/thermal_model.hpp"

namespace {

using molvarine::Result;
using molvarine::RtModel;
using molvarine::ThermalModel;
using molvarine::error::EosError;
using molvarine::fit::Executor;
using molvarine::fit::FitError;
namespace eos = molvarine::fit::eos;
namespace iso = molvarine::isothermal;
using namespace molvarine::test_support;

using Vec = std::vector<double>;
using Span = std::span<const double>;

// ---------------------------------------------------------------- executors

struct Range {
    std::size_t begin, end;
};

// Cuts [0, n) into ranges of 1 to 7 indices and runs them on the calling thread,
// shuffled (or in reverse, the highest first). Counts its calls.
struct ScrambledState {
    bool reverse = false;
    std::mt19937 rng{12345};
    int calls = 0;
};

void run_scrambled(void* state, std::size_t n, Executor::RangeFn fn, void* context) {
    auto& s = *static_cast<ScrambledState*>(state);
    ++s.calls;
    std::vector<Range> ranges;
    for (std::size_t b = 0; b < n;) {
        const std::size_t e = std::min(n, b + 1 + s.rng() % 7);
        ranges.push_back({b, e});
        b = e;
    }
    if (s.reverse) {
        std::reverse(ranges.begin(), ranges.end());
    } else {
        std::shuffle(ranges.begin(), ranges.end(), s.rng);
    }
    for (const Range& r : ranges) fn(context, r.begin, r.end);
}

// Four threads pulling ranges of three indices from a shared counter.
void run_on_threads(void*, std::size_t n, Executor::RangeFn fn, void* context) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t b; (b = next.fetch_add(3)) < n;) fn(context, b, std::min(n, b + 3));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
}

// ---------------------------------------------------------------- data

// Mie-Grueneisen-Debye over BM3 (MgO-like); its pressures need the Debye integrals.
ThermalModel mgd(double v0, double k0, double kp, double gamma0, double q) {
    return ThermalModel(*molvarine::thermal::MieGruneisenDebye<RtModel>::create(
        RtModel(*iso::BM3::create(v0, k0, kp)), 300.0, 773.0, gamma0, q, 2.0));
}
const std::vector<std::string> kNames = {"rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "gamma0", "q"};
const Vec kStart = {1.13, 150.0, 4.3, 1.3, 1.0};
const Vec kLower = {0.9, 50.0, 1.0, 0.1, 0.1};
const Vec kUpper = {1.4, 400.0, 10.0, 5.0, 5.0};

struct PvtData {
    Vec pressure, volume, temperature, sp, sv, st;
};
PvtData noisy_pvt(std::size_t n) {
    const ThermalModel truth = mgd(1.1248, 160.2, 3.99, 1.524, 1.65);
    std::mt19937_64 rng(200);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    PvtData d;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = 1.1248 * (0.78 + 0.22 * unit(rng)), t = 300.0 + 2200.0 * unit(rng);
        d.pressure.push_back(value(truth.pressure(v, t)) + 0.2 * normal(rng));
        d.volume.push_back(v + 0.001 * normal(rng));
        d.temperature.push_back(t + 10.0 * normal(rng));
        d.sp.push_back(0.2);
        d.sv.push_back(0.001);
        d.st.push_back(10.0);
    }
    return d;
}

std::vector<std::uint64_t> bits(const Vec& v) {
    std::vector<std::uint64_t> out;
    for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
}

void expect_identical(const eos::EosFitResult& a, const eos::EosFitResult& b) {
    EXPECT_EQ(bits(a.solver.x), bits(b.solver.x));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.solver.cost), std::bit_cast<std::uint64_t>(b.solver.cost));
    EXPECT_EQ(bits(a.solver.fun), bits(b.solver.fun));
    EXPECT_EQ(bits(a.solver.jac), bits(b.solver.jac));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.solver.optimality), std::bit_cast<std::uint64_t>(b.solver.optimality));
    EXPECT_EQ(a.solver.nfev, b.solver.nfev);
    EXPECT_EQ(a.solver.njev, b.solver.njev);
    EXPECT_EQ(a.solver.status, b.solver.status);
    EXPECT_EQ(a.solver.message, b.solver.message);
    EXPECT_EQ(bits(a.predicted_pressures), bits(b.predicted_pressures));
    EXPECT_EQ(bits(a.covariance), bits(b.covariance));
}

// ---------------------------------------------------------------- identical fits

enum class Latent { None, Temperature, Both };

TEST(ParallelThermalFit, IsTheSequentialFitToTheBit) {
    const std::size_t n = 60;
    const PvtData d = noisy_pvt(n);
    const ThermalModel tmpl = mgd(1.13, 150.0, 4.3, 1.3, 1.0);
    const auto fit = [&](Latent latent, const Executor& executor) {
        const std::optional<Span> sv = latent == Latent::Both ? std::optional<Span>(d.sv) : std::nullopt;
        const std::optional<Span> st = latent != Latent::None ? std::optional<Span>(d.st) : std::nullopt;
        const eos::ThermalObservations obs{d.pressure, d.volume, d.temperature, d.sp, sv, st, std::nullopt};
        return eos::fit_thermal_model(tmpl, kNames, kStart, kLower, kUpper, obs, {}, executor);
    };
    for (Latent latent : {Latent::None, Latent::Temperature, Latent::Both}) {
        SCOPED_TRACE(static_cast<int>(latent));
        const auto sequential = fit(latent, Executor{});
        ASSERT_TRUE(sequential.has_value()) << sequential.error();
        ASSERT_TRUE(sequential->solver.success) << sequential->solver.message;
        ASSERT_GT(sequential->solver.nfev, 2u);
        ScrambledState scrambled;
        const auto a = fit(latent, Executor{&run_scrambled, &scrambled});
        const auto b = fit(latent, Executor{&run_on_threads, nullptr});
        ASSERT_TRUE(a.has_value() && b.has_value());
        // Every evaluation went through the executor: the first, one per trial, those
        // of each Jacobian and the final predicted pressures.
        EXPECT_GT(scrambled.calls, static_cast<int>(a->solver.nfev));
        expect_identical(*a, *sequential);
        expect_identical(*b, *sequential);
    }
}

// ---------------------------------------------------------------- the hand-off decision

// A fit through HandOffWhenWorth: the first two passes on the calling thread, then every
// pass through the executor when they were worth it, none otherwise; the fit is the
// sequential one to the bit either way.
TEST(HandOffWhenWorth, DecidesAfterTwoPassesAndKeepsTheFit) {
    const PvtData d = noisy_pvt(40);
    const eos::ThermalObservations obs{d.pressure, d.volume, d.temperature, d.sp, std::nullopt, d.st, std::nullopt};
    const ThermalModel tmpl = mgd(1.13, 150.0, 4.3, 1.3, 1.0);
    const auto fit = [&](const Executor& executor) {
        return eos::fit_thermal_model(tmpl, kNames, kStart, kLower, kUpper, obs, {}, executor);
    };
    const auto sequential = fit(Executor{});
    ASSERT_TRUE(sequential.has_value()) << sequential.error();
    ScrambledState all;
    ASSERT_TRUE(fit(Executor{&run_scrambled, &all}).has_value());
    ASSERT_GT(all.calls, 4);
    struct Case {
        std::chrono::nanoseconds worth;
        int handed_over;
    };
    for (const Case& c : {Case{std::chrono::nanoseconds(0), all.calls - 2}, Case{std::chrono::hours(1), 0}}) {
        ScrambledState counted;
        molvarine::fit::HandOffWhenWorth gate(Executor{&run_scrambled, &counted}, c.worth);
        const auto r = fit(gate.executor());
        ASSERT_TRUE(r.has_value());
        expect_identical(*r, *sequential);
        EXPECT_EQ(counted.calls, c.handed_over);
        EXPECT_EQ(gate.handing_off(), c.handed_over > 0);
    }
    // Nothing to hand over to: the gate is no executor either.
    molvarine::fit::HandOffWhenWorth none(Executor{}, std::chrono::nanoseconds(0));
    EXPECT_FALSE(static_cast<bool>(none.executor()));
}

// A clock that moves only when a pass says how long it took; counts its readings.
struct PassClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<PassClock>;
    static constexpr bool is_steady = true;

    static inline duration elapsed{0};
    static inline int readings = 0;
    static time_point now() {
        ++readings;
        return time_point(elapsed);
    }
};

// Two passes of the first three decide, so that one slowed pass does not; a pass of
// exactly `worth` counts as slow; once decided, no pass is timed again. Each pass costs
// the time given, on the clock above; the gate must send the passes marked to the
// executor and read the clock only during the passes before its choice.
TEST(HandOffWhenWorth, TwoOfTheFirstThreePassesDecide) {
    using namespace std::chrono_literals;
    constexpr std::chrono::nanoseconds worth = 50us;
    struct Case {
        const char* name;
        std::vector<std::chrono::nanoseconds> cost;  // per pass
        std::vector<bool> handed_over;               // per pass
        int timed;                                   // passes timed before the choice
    };
    const std::vector<Case> cases = {
        {"two fast stay", {10us, 10us, 90us, 90us, 90us}, {false, false, false, false, false}, 2},
        {"two slow hand off", {90us, 90us, 1us, 1us, 1us}, {false, false, true, true, true}, 2},
        {"slow, fast, slow", {90us, 10us, 90us, 1us, 1us}, {false, false, false, true, true}, 3},
        {"fast, slow, fast", {10us, 90us, 10us, 90us, 90us}, {false, false, false, false, false}, 3},
        {"slow, fast, fast", {90us, 10us, 10us, 90us}, {false, false, false, false}, 3},
        {"fast, slow, slow", {10us, 90us, 90us, 1us}, {false, false, false, true}, 3},
        {"exactly worth is slow", {worth, worth, 0us}, {false, false, true}, 2},
        {"just under is fast", {worth - 1ns, worth - 1ns, worth}, {false, false, false}, 2},
        {"a pass of no time is fast", {0us, 0us, 1h}, {false, false, false}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassClock::readings = 0;
        ScrambledState counted;
        molvarine::fit::HandOffWhenWorth<PassClock> gate(Executor{&run_scrambled, &counted}, worth);
        const Executor executor = gate.executor();
        for (std::size_t pass = 0; pass < c.cost.size(); ++pass) {
            SCOPED_TRACE(pass);
            std::vector<int> seen(5, 0);
            struct Context {
                std::chrono::nanoseconds cost;
                std::vector<int>* seen;
            } context{c.cost[pass], &seen};
            const int before = counted.calls;
            executor.run(
                executor.state, seen.size(),
                [](void* ctx, std::size_t begin, std::size_t end) {
                    auto& [cost, marks] = *static_cast<Context*>(ctx);
                    PassClock::elapsed += cost;
                    for (std::size_t i = begin; i < end; ++i) ++(*marks)[i];
                },
                &context);
            EXPECT_EQ(seen, std::vector<int>(5, 1));  // every element once, wherever
            EXPECT_EQ(counted.calls > before, c.handed_over[pass]);
            EXPECT_EQ(PassClock::readings, 2 * std::min<int>(static_cast<int>(pass) + 1, c.timed));
        }
        EXPECT_EQ(gate.handing_off(), c.handed_over.back());
    }
}

// ---------------------------------------------------------------- errors

// Points marked bad fail, each with its own error: the lowest one must come back, as
// from the sequential loop, however the ranges were cut and ordered.
TEST(ParallelThermalFit, TheLowestFailingPointGivesTheError) {
    const std::size_t n = 50;
    const PvtData d = noisy_pvt(n);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < n; ++i) labels.push_back("volume of point " + std::to_string(i));
    const ThermalModel tmpl = mgd(1.13, 150.0, 4.3, 1.3, 1.0);
    const eos::ThermalObservations obs{d.pressure, d.volume, d.temperature, d.sp, std::nullopt, std::nullopt,
                                       std::nullopt};
    const auto build = [&](Span values) { return tmpl.with_parameters(kNames, values); };
    struct Case {
        std::vector<std::size_t> bad;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {{0}, 0}, {{n - 1}, n - 1}, {{47, 12, 33}, 12}, {{20, 21, 22, 23}, 20}, {{5, n - 1}, 5}};
    for (const Case& c : cases) {
        // Volumes are exact here, so point i is evaluated at d.volume[i] every time.
        const auto pressure = [&](const ThermalModel& m, double v, double t) -> Result<double> {
            for (std::size_t i : c.bad) {
                if (v == d.volume[i]) return molvarine::fail(EosError::invalid_state(labels[i].c_str(), "is bad"));
            }
            return m.pressure(v, t);
        };
        const FitError expected(EosError::invalid_state(labels[c.expected].c_str(), "is bad"));
        ScrambledState reversed{.reverse = true};
        ScrambledState shuffled;
        for (const Executor& executor :
             {Executor{}, Executor{&run_scrambled, &reversed}, Executor{&run_scrambled, &shuffled},
              Executor{&run_on_threads, nullptr}}) {
            const auto r = eos::fit_thermal_eos_by(obs, kStart, kLower, kUpper, {}, build, pressure, executor);
            ASSERT_FALSE(r.has_value()) << c.expected;
            EXPECT_EQ(r.error(), expected) << c.expected;
        }
        EXPECT_EQ(reversed.calls, 1);
    }
}

}  // namespace
