#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quadrature.hpp"
#include "test_support.hpp"

namespace {

using molvarine::Result;
using molvarine::error::EosError;
using molvarine::quadrature::integrate;

using namespace molvarine::test_support;

// An integrand that records where it was sampled.
template <class G>
struct Recorder {
    G g;
    std::vector<double>* samples;
    Result<double> operator()(double x) const {
        samples->push_back(x);
        return g(x);
    }
};
template <class G>
Recorder<G> record(G g, std::vector<double>& samples) {
    return Recorder<G>{g, &samples};
}

TEST(Integrate, KnownIntegrals) {
    struct Case {
        const char* what;
        double (*f)(double);
        double a, b, exact, rel;
    };
    // Exact values in closed form; the cubic is integrated exactly up to rounding.
    const Case cases[] = {
        {"exp on [0, 1]", [](double x) { return std::exp(x); }, 0.0, 1.0, std::exp(1.0) - 1.0, 1e-13},
        {"sin on [0, pi]", [](double x) { return std::sin(x); }, 0.0, M_PI, 2.0, 1e-12},
        {"1/x on [1, 10]", [](double x) { return 1.0 / x; }, 1.0, 10.0, std::log(10.0), 1e-12},
        {"sqrt on [0, 1] (infinite slope at 0)", [](double x) { return std::sqrt(x); }, 0.0, 1.0, 2.0 / 3.0,
         1e-10},
        {"cubic on [-1, 3]", [](double x) { return ((2.0 * x - 1.0) * x + 3.0) * x - 5.0; }, -1.0, 3.0,
         // x^4/2 - x^3/3 + 3x^2/2 - 5x from -1 to 3
         (40.5 - 9.0 + 13.5 - 15.0) - (0.5 + 1.0 / 3.0 + 1.5 + 5.0), 1e-14},
        {"Gaussian on [-5, 5]", [](double x) { return std::exp(-x * x); }, -5.0, 5.0,
         std::sqrt(M_PI) * std::erf(5.0), 1e-12},
    };
    for (const auto& c : cases) {
        auto f = [&c](double x) -> Result<double> { return c.f(x); };
        auto r = integrate(f, c.a, c.b);
        ASSERT_TRUE(r) << c.what;
        EXPECT_NEAR(*r, c.exact, c.rel * std::fabs(c.exact)) << c.what;
    }
}

TEST(Integrate, CubicIsAcceptedOnFirstTestOfEveryPanel) {
    // Simpson is exact for a cubic, so each panel costs its 3 samples plus the 2 of
    // one refinement: 160 evaluations in all.
    std::vector<double> xs;
    auto f = record([](double x) -> Result<double> { return (x * x - 2.0) * x; }, xs);
    ASSERT_TRUE(integrate(f, 0.5, 7.25));
    EXPECT_EQ(xs.size(), 160u);
}

TEST(Integrate, PanelSamplesInOrder) {
    // Bounds whose panel ends are not exact in binary: the ends are i h + a, the last
    // right end is b itself, and every panel samples left, middle, right, then the
    // two quarter points.
    const double a = 0.1, b = 2.3;
    std::vector<double> xs;
    auto f = record([](double x) -> Result<double> { return x; }, xs);
    ASSERT_TRUE(integrate(f, a, b));
    ASSERT_EQ(xs.size(), 160u);
    const double h = (b - a) * 0.03125;
    for (int i = 0; i < 32; ++i) {
        const double xl = i * h + a;
        const double xr = i == 31 ? b : xl + h;
        const double w = xr - xl;
        const double xm = w * 0.5 + xl;
        const double* s = &xs[5 * i];
        EXPECT_EQ(s[0], xl) << i;
        EXPECT_EQ(s[1], xm) << i;
        EXPECT_EQ(s[2], xr) << i;
        EXPECT_EQ(s[3], (xm - xl) * 0.5 + xl) << i;
        EXPECT_EQ(s[4], (xr - xm) * 0.5 + xm) << i;
    }
    EXPECT_EQ(xs[157], b);
}

TEST(Integrate, EqualBoundsGiveZeroWithoutEvaluation) {
    const double points[][2] = {{0.0, 0.0}, {0.0, -0.0}, {-0.0, 0.0}, {2.5, 2.5}};
    for (const auto& p : points) {
        std::vector<double> xs;
        // Would fail everywhere if sampled.
        auto f = record([](double) -> Result<double> { return std::unexpected(EosError::bracketing_failed()); }, xs);
        auto r = integrate(f, p[0], p[1]);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, 0.0);
        EXPECT_FALSE(std::signbit(*r));
        EXPECT_TRUE(xs.empty());
    }
}

TEST(Integrate, ReversedBoundsNegateValueAndKeepErrors) {
    auto f = [](double x) -> Result<double> { return std::exp(-x) * std::cos(3.0 * x); };
    auto forward = integrate(f, -0.3, 4.0);
    auto backward = integrate(f, 4.0, -0.3);
    ASSERT_TRUE(forward && backward);
    EXPECT_EQ(*backward, -*forward);

    const EosError own = EosError::invalid_state("volume", "must be positive and finite");
    auto failing = [&own](double x) -> Result<double> {
        if (x > 1.0) return std::unexpected(own);
        return x;
    };
    auto r = integrate(failing, 3.0, 0.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), own);
}

TEST(Integrate, NonFiniteBoundsFailBeforeAnyEvaluation) {
    const double bounds[][2] = {{kNaN, 1.0}, {0.0, kNaN}, {-kInf, 0.0}, {0.0, kInf}, {kInf, kInf}};
    for (const auto& p : bounds) {
        std::vector<double> xs;
        auto f = record([](double) -> Result<double> { return 1.0; }, xs);
        auto r = integrate(f, p[0], p[1]);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), EosError::invalid_state("integration bounds", "must be finite"));
        EXPECT_TRUE(xs.empty());
    }
}

TEST(Integrate, IntegrandErrorStopsAtOnce) {
    // Fails only inside the refinement of the tenth panel (never at a panel end or
    // middle): the integrand's own error comes back and nothing is sampled after it.
    const EosError own = EosError::convergence_failed();
    std::vector<double> xs;
    auto f = record(
        [&own](double x) -> Result<double> {
            if (x > 0.30 && x < 0.31) return std::unexpected(own);
            return x * x;
        },
        xs);
    auto r = integrate(f, 0.0, 1.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), own);
    ASSERT_FALSE(xs.empty());
    EXPECT_GT(xs.back(), 0.30);
    EXPECT_LT(xs.back(), 0.31);
}

TEST(Integrate, NonFiniteSamplesAndSums) {
    struct Case {
        const char* what;
        double (*f)(double);
        double a, b;
    };
    const Case cases[] = {
        {"infinite at the left end", [](double x) { return 1.0 / x; }, 0.0, 1.0},
        {"NaN at an interior point", [](double x) { return x > 0.7 ? std::sqrt(-1.0 - x) : x; }, 0.0, 1.0},
        // Every sample finite, but the panel total overflows.
        {"sum overflows", [](double) { return 1e308; }, 0.0, 1e10},
    };
    for (const auto& c : cases) {
        auto f = [&c](double x) -> Result<double> { return c.f(x); };
        auto r = integrate(f, c.a, c.b);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), EosError::non_finite_result()) << c.what;
    }
}

TEST(Integrate, DepthBudgetAcceptsAJumpSilently) {
    // A step inside a panel never meets the local tolerance; the refinement stops at
    // depth 0 and accepts, with a finite value close to the true integral.
    std::vector<double> xs;
    const double jump = 0.123456789;
    auto f = record([jump](double x) -> Result<double> { return x < jump ? 0.0 : 1.0; }, xs);
    auto r = integrate(f, 0.0, 1.0);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, 1.0 - jump, 1e-6);
    // Only the panel holding the jump goes deep: 25 levels of two samples each at most
    // along the jump, besides the 5 of every other panel.
    EXPECT_GT(xs.size(), 160u + 2u * 20u);
    EXPECT_LT(xs.size(), 160u + 2u * 25u * 4u);
}

}  // namespace
