#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "fit/finite_difference.hpp"
#include "test_support.hpp"

namespace {

using molvarine::fit::FitError;
using molvarine::fit::FitResult;
using molvarine::fit::StructuredLayout;
using molvarine::fit::finite_difference_column;
using molvarine::fit::finite_difference_for_layout;
using molvarine::fit::validate_residuals;

using molvarine::test_support::kInf;
using molvarine::test_support::kNaN;
constexpr double kStep = 1.4901161193847656e-8;  // 2^-26, typed here on purpose

// A residual function that records every point it is asked for.
struct Recorder {
    std::vector<std::vector<double>> calls;
    std::vector<double> (*f)(std::span<const double>);
    FitResult<std::vector<double>> operator()(std::span<const double> x) {
        calls.emplace_back(x.begin(), x.end());
        return f(x);
    }
};

std::vector<double> cubic(std::span<const double> x) { return {x[0] * x[0] * x[0], 2.0 * x[0]}; }

TEST(ValidateResiduals, RefusesEmptyShortAndNonFiniteVectors) {
    const std::vector<double> ok = {1.0, -2.0};
    EXPECT_TRUE(validate_residuals(ok).has_value());
    EXPECT_TRUE(validate_residuals(ok, 2).has_value());
    const auto invalid = FitError::evaluation_failed("residual evaluation returned an invalid vector");
    struct Case {
        std::vector<double> r;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {{{}, std::nullopt}, {{}, 0}, {{1.0, 2.0}, 3}, {{1.0, kInf}, std::nullopt},
                          {{kNaN}, 1},        {{-kInf, 0.0}, 2}};
    for (const Case& c : cases) {
        const auto got = validate_residuals(c.r, c.expected);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), invalid);
    }
}

// The points a column evaluates and its denominator, at and near bounds.
TEST(FiniteDifferenceColumn, StepRuleAndBounds) {
    struct Case {
        const char* label;
        double x, lower, upper;
        std::vector<double> points;  // the x values evaluated, in order
        double denominator;
    };
    const double h1e6 = 1e6 * kStep;
    const Case cases[] = {
        {"zero", 0.0, -kInf, kInf, {kStep, -kStep}, 2 * kStep},
        {"small magnitude", 0.25, -kInf, kInf, {0.25 + kStep, 0.25 - kStep}, 2 * kStep},
        {"large magnitude", 1e6, -kInf, kInf, {1e6 + h1e6, 1e6 - h1e6}, 2 * h1e6},
        {"at the lower bound", 1.0, 1.0, 5.0, {1.0 + kStep}, kStep},
        {"at the upper bound", 1.0, -5.0, 1.0, {1.0 - kStep}, kStep},
        {"both bounds nearer than h", 0.0, -0.25 * kStep, 0.5 * kStep, {0.5 * kStep, -0.25 * kStep}, 0.75 * kStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Recorder f{{}, cubic};
        const std::vector<double> x = {c.x}, lo = {c.lower}, hi = {c.upper};
        const std::vector<double> r = cubic(x);
        const auto col = finite_difference_column(x, lo, hi, r, 2, 0, f);
        ASSERT_TRUE(col.has_value()) << col.error();
        ASSERT_EQ(f.calls.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(f.calls[i][0], c.points[i]);
        EXPECT_EQ(col->denominator, c.denominator);
        // d(2x)/dx = 2 for every form of the difference.
        EXPECT_NEAR(col->difference[1] / col->denominator, 2.0, 1e-7);
    }
    Recorder f{{}, cubic};
    const std::vector<double> x = {1.0};
    const auto fixed = finite_difference_column(x, x, x, cubic(x), 2, 0, f);
    ASSERT_FALSE(fixed.has_value());
    EXPECT_EQ(fixed.error(), FitError::invalid_input("parameter 0 is fixed by equal bounds"));
    EXPECT_TRUE(f.calls.empty());
}

TEST(FiniteDifferenceJacobian, DenseMatchesTheAnalyticJacobian) {
    // r = (x0^2 x1, sin x1, exp(x0) - x1^3)
    auto f = [](std::span<const double> x) -> FitResult<std::vector<double>> {
        return std::vector<double>{x[0] * x[0] * x[1], std::sin(x[1]), std::exp(x[0]) - x[1] * x[1] * x[1]};
    };
    const std::vector<double> x = {0.7, -1.3};
    const std::vector<double> lo = {-kInf, -1.3}, hi = {kInf, kInf};  // x1 at its lower bound: forward
    const auto r = f(x);
    const auto j = finite_difference_for_layout(x, lo, hi, *r, 3, std::nullopt, f);
    ASSERT_TRUE(j.has_value());
    const double expected[] = {2 * 0.7 * -1.3, 0.49, 0.0, std::cos(-1.3), std::exp(0.7), -3 * 1.69};
    for (int i = 0; i < 6; ++i) {
        // Central column to ~1e-9; the one-sided column x1 to ~h.
        EXPECT_NEAR((*j)[i], expected[i], i % 2 == 0 ? 1e-8 : 2e-7) << i;
    }
}

TEST(FiniteDifferenceJacobian, ErrorsEndTheJacobianAtOnce) {
    const std::vector<double> x = {1.0, 2.0}, lo = {-kInf, -kInf}, hi = {kInf, kInf};
    const std::vector<double> r = {0.0, 0.0};
    int calls = 0;
    // The residual function's own error passes unchanged.
    auto failing = [&](std::span<const double>) -> FitResult<std::vector<double>> {
        ++calls;
        return std::unexpected(FitError::evaluation_failed("ValueError: boom"));
    };
    auto e = finite_difference_for_layout(x, lo, hi, r, 2, std::nullopt, failing);
    EXPECT_EQ(e.error(), FitError::evaluation_failed("ValueError: boom"));
    EXPECT_EQ(calls, 1);
    // In a central difference an invalid r+ fails before x - h is evaluated.
    calls = 0;
    auto short_vector = [&](std::span<const double>) -> FitResult<std::vector<double>> {
        ++calls;
        return std::vector<double>{1.0};
    };
    e = finite_difference_for_layout(x, lo, hi, r, 2, std::nullopt, short_vector);
    EXPECT_EQ(e.error(), FitError::evaluation_failed("residual evaluation returned an invalid vector"));
    EXPECT_EQ(calls, 1);
}

// An errors-in-variables problem with g = 2 globals (a, b), P = 3 points and L = 2
// latent coordinates (u_p, w_p) per point: rows of point p read only a, b, u_p, w_p.
struct LatentProblem {
    static constexpr std::size_t g = 2, P = 3, L = 2;
    int calls = 0;
    FitResult<std::vector<double>> operator()(std::span<const double> x) {
        ++calls;
        std::vector<double> r((L + 1) * P);
        for (std::size_t p = 0; p < P; ++p) {
            const double u = x[g + p], w = x[g + P + p];
            r[p] = x[0] * std::exp(x[1] * u) + w * u - double(p);
            r[P + p] = u - 0.5 * double(p) + 0.1 * w * w;
            r[2 * P + p] = std::sin(w) * x[0];
        }
        return r;
    }
};

TEST(FiniteDifferenceJacobian, LatentBatchesEqualTheDenseColumns) {
    const StructuredLayout layout{2, 3, 2};
    const std::size_t n = 8, m = 9;
    const std::vector<double> x = {1.2, -0.4, 0.1, 0.6, 1.1, -0.3, 0.2, 0.9};
    std::vector<double> lo(n, -kInf), hi(n, kInf);
    hi[6] = 0.2;  // w of point 1 at its upper bound: backward, its denominator the room alone
    LatentProblem dense_f, structured_f;
    const auto r = *dense_f(x);
    const auto dense = finite_difference_for_layout(x, lo, hi, r, m, std::nullopt, dense_f);
    const auto structured = finite_difference_for_layout(x, lo, hi, r, m, layout, structured_f);
    ASSERT_TRUE(dense.has_value());
    ASSERT_TRUE(structured.has_value());
    // Globals: 2 central columns; latent: 2 evaluations per dimension for all points.
    EXPECT_EQ(dense_f.calls, 1 + 2 * 7 + 1);
    EXPECT_EQ(structured_f.calls, 2 * 2 + 2 * 2);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const bool own = j < 2 || (j - 2) % 3 == i % 3;
            if (own) {
                EXPECT_NEAR((*structured)[i * n + j], (*dense)[i * n + j], 1e-15) << i << "," << j;
            } else {
                EXPECT_EQ((*structured)[i * n + j], 0.0) << i << "," << j;
            }
        }
    }
    // The batch is one-sided where the bound closes one side: d(sin w * a)/dw = a cos w.
    EXPECT_NEAR((*structured)[(2 * 3 + 1) * n + 6], 1.2 * std::cos(0.2), 1e-7);
}

TEST(FiniteDifferenceJacobian, LatentBatchEvaluatesBothSidesBeforeChecking) {
    const StructuredLayout layout{0, 2, 1};
    const std::vector<double> x = {0.0, 1.0}, lo = {-kInf, -kInf}, hi = {kInf, kInf};
    int calls = 0;
    auto f = [&](std::span<const double> p) -> FitResult<std::vector<double>> {
        ++calls;
        if (calls == 1) return std::vector<double>{kNaN, 0.0, 0.0, 0.0};  // r+ is invalid
        return std::vector<double>{p[0], p[1], 0.0, 0.0};
    };
    const std::vector<double> r = {0.0, 1.0, 0.0, 0.0};
    const auto e = finite_difference_for_layout(x, lo, hi, r, 4, layout, f);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), FitError::evaluation_failed("residual evaluation returned an invalid vector"));
    EXPECT_EQ(calls, 2);
    // A latent coordinate without room is named by its index in the whole vector.
    const std::vector<double> lo2 = {-kInf, 1.0}, hi2 = {kInf, 1.0};
    const auto fixed = finite_difference_for_layout(x, lo2, hi2, r, 4, layout, f);
    EXPECT_EQ(fixed.error(), FitError::invalid_input("parameter 1 is fixed by equal bounds"));
}

}  // namespace
