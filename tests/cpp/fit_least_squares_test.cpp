#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fit/least_squares.hpp"
#include "test_support.hpp"

namespace {

using molvarine::fit::FitError;
using molvarine::fit::FitResult;
using molvarine::fit::least_squares_internal;
using molvarine::fit::LeastSquaresOptions;
using molvarine::fit::Loss;
using molvarine::fit::projected_gradient_norm;
using molvarine::fit::scaled_norm_difference;
using molvarine::fit::SolverResult;
using molvarine::fit::StructuredLayout;

using molvarine::test_support::kInf;
using molvarine::test_support::kNaN;

// The status texts, typed here so that a changed text is caught.
const std::string kBudget = "The maximum number of function evaluations is exceeded.";
const std::string kNoStep = "No acceptable optimization step could be computed.";
const std::string kGtol = "`gtol` termination condition is satisfied.";
const std::string kFtol = "`ftol` termination condition is satisfied.";
const std::string kXtol = "`xtol` termination condition is satisfied.";
const std::string kBoth = "Both `ftol` and `xtol` termination conditions are satisfied.";
const std::string kRobustScale =
    "f_scale of a robust loss must lie between about 1.5e-154 and 1.3e154, so that its square, which scales the "
    "cost, is a normal, finite double";

// Rosenbrock as residuals: (10 (x1 - x0^2), 1 - x0), minimum 0 at (1, 1).
struct Rosenbrock {
    int calls = 0;
    FitResult<std::vector<double>> operator()(std::span<const double> x) {
        ++calls;
        return std::vector<double>{10.0 * (x[1] - x[0] * x[0]), 1.0 - x[0]};
    }
};

// A location parameter near 1e9 whose first step is within the step test's reach
// (1e-8 |x| = 10) but lowers the cost by far more than ftol: a step-test success that
// the model at the new point confirms.
struct LargeLocation {
    FitResult<std::vector<double>> operator()(std::span<const double> x) const {
        std::vector<double> r(10);
        for (int i = 0; i < 10; ++i) r[i] = (x[0] - 1e9) - 1000.0 * std::cos(2.0 * i);
        return r;
    }
    static constexpr double start = 1e9 + 67.58;  // 30 beyond the minimum
};

SolverResult run(std::vector<double> x0, std::vector<double> lo, std::vector<double> hi, auto&& f,
                 LeastSquaresOptions options = {}, std::optional<StructuredLayout> layout = std::nullopt) {
    auto r = least_squares_internal(x0, lo, hi, options, layout, f);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : SolverResult{};
}

TEST(LeastSquares, RosenbrockUnboundedReachesTheMinimum) {
    for (const auto& start : {std::vector<double>{2.0, 2.0}, std::vector<double>{-1.2, 1.0}}) {
        SCOPED_TRACE(::testing::Message() << "from (" << start[0] << ", " << start[1] << ")");
        Rosenbrock f;
        const SolverResult r = run(start, {-kInf, -kInf}, {kInf, kInf}, f);
        EXPECT_TRUE(r.success) << r.message;
        EXPECT_GE(r.status, 1);
        EXPECT_NEAR(r.x[0], 1.0, 1e-5);
        EXPECT_NEAR(r.x[1], 1.0, 1e-5);
        EXPECT_LT(r.cost, 1e-10);
        EXPECT_EQ(r.residual_count, 2u);
        EXPECT_EQ(r.fun, *Rosenbrock()(r.x));
        EXPECT_EQ(r.jac.size(), 4u);
        EXPECT_LE(r.nfev, 200u);
    }
}

TEST(LeastSquares, RosenbrockWithALowerBoundOnX1) {
    Rosenbrock f;
    const SolverResult r = run({2.0, 2.0}, {-kInf, 1.5}, {kInf, kInf}, f);
    EXPECT_TRUE(r.success) << r.message;
    EXPECT_EQ(r.x[1], 1.5);
    // The constrained optimum (independent high-precision value). x1, held on its bound
    // once the gradient pushes it out, no longer distorts the steps of x0.
    EXPECT_NEAR(r.x[0], 1.2243707487, 1e-8);
    EXPECT_NEAR(r.cost, 0.0252130939468, 1e-10 * 0.0252130939468);
    EXPECT_LE(r.nfev, 10u);
    // The gradient pushes x1 below its bound: that component is no part of the optimality.
    const double g0 = r.jac[0] * r.fun[0] + r.jac[2] * r.fun[1];
    EXPECT_NEAR(r.optimality, std::fabs(g0), 1e-6);
}

TEST(LeastSquares, OneEvaluationBudgetReportsTheStartingPoint) {
    Rosenbrock f;
    LeastSquaresOptions options;
    options.max_evaluations = 1;
    const SolverResult r = run({2.0, 2.0}, {-kInf, -kInf}, {kInf, kInf}, f, options);
    EXPECT_EQ(r.x, (std::vector<double>{2.0, 2.0}));
    EXPECT_EQ(r.nfev, 1u);
    EXPECT_EQ(r.njev, 1u);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, kBudget);
    // g = J^T r = (-40*-20 + -1*-1, 10*-20) = (801, -200) at (2, 2).
    EXPECT_NEAR(r.optimality, 801.0, 1e-5);
    EXPECT_EQ(r.cost, 0.5 * (400.0 + 1.0));
}

TEST(LeastSquares, OneEvaluationBudgetNeverIterates) {
    // Even at the optimum a budget of one evaluation is no convergence: no iteration runs.
    Rosenbrock f;
    LeastSquaresOptions options;
    options.max_evaluations = 1;
    const SolverResult r = run({1.0, 1.0}, {-kInf, -kInf}, {kInf, kInf}, f, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, kBudget);
    EXPECT_EQ(r.njev, 1u);
}

// The linear problem of LinearProblemGivesTheLeastSquaresSolution: minimum cost 2 at
// (2, -0.5), the residuals e orthogonal to the columns.
auto line_with_orthogonal_misfit() {
    return [](std::span<const double> x) -> FitResult<std::vector<double>> {
        const double e[4] = {1.0, -1.0, -1.0, 1.0};
        std::vector<double> r(4);
        for (int i = 0; i < 4; ++i) r[i] = (x[0] - 2.0) + i * (x[1] + 0.5) - e[i];
        return r;
    };
}

TEST(LeastSquares, GradientTestIsInclusive) {
    // Near the minimum of a problem with a misfit, at an optimality read from a run that
    // stops there, used as gtol itself: the gradient test nominates the start and the
    // model confirms it (it predicts a decrease of about 1e-14 against ftol * cost).
    const auto f = line_with_orthogonal_misfit();
    const std::vector<double> x0 = {2.0 + 1e-7, -0.5 - 1e-7};
    LeastSquaresOptions options;
    options.max_evaluations = 1;
    const double optimality = run(x0, {-kInf, -kInf}, {kInf, kInf}, f, options).optimality;
    EXPECT_GT(optimality, 0.0);
    options.max_evaluations.reset();
    options.gtol = optimality;
    const SolverResult r = run(x0, {-kInf, -kInf}, {kInf, kInf}, f, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.nfev, 1u);
    options.gtol = std::nextafter(optimality, 0.0);
    EXPECT_NE(run(x0, {-kInf, -kInf}, {kInf, kInf}, f, options).nfev, 1u);
}

TEST(LeastSquares, AGradientTestMetAwayFromTheMinimumGoesOn) {
    // A gtol as large as the gradient at (2, 2) nominates the start; the model there
    // predicts a decrease of the whole cost, so the run goes on from the same Jacobian
    // (no evaluation spent on the refusal) and ends at the minimum.
    Rosenbrock f;
    LeastSquaresOptions options;
    options.max_evaluations = 1;
    options.gtol = run({2.0, 2.0}, {-kInf, -kInf}, {kInf, kInf}, f, options).optimality;
    options.max_evaluations.reset();
    const SolverResult r = run({2.0, 2.0}, {-kInf, -kInf}, {kInf, kInf}, f, options);
    EXPECT_TRUE(r.success) << r.message;
    EXPECT_GT(r.nfev, 1u);
    EXPECT_LT(r.cost, 1e-10);
    // The same run as with the default gtol, which never nominates the start.
    const SolverResult plain = run({2.0, 2.0}, {-kInf, -kInf}, {kInf, kInf}, Rosenbrock());
    EXPECT_EQ(r.x, plain.x);
    EXPECT_EQ(r.nfev, plain.nfev);
    EXPECT_EQ(r.njev, plain.njev);
}

TEST(LeastSquares, StartingAtTheOptimumStopsOnTheGradient) {
    Rosenbrock f;
    const SolverResult r = run({1.0, 1.0}, {-kInf, -kInf}, {kInf, kInf}, f);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, kGtol);
    EXPECT_EQ(r.nfev, 1u);
    EXPECT_EQ(r.njev, 2u);  // the iteration's Jacobian and the final one
    EXPECT_EQ(r.cost, 0.0);
    EXPECT_EQ(r.optimality, 0.0);
}

TEST(LeastSquares, LinearProblemGivesTheLeastSquaresSolution) {
    // r = A x - b with b = A x* + e, e orthogonal to both columns of A: the solution is
    // x* and the minimum cost |e|^2 / 2.
    const double a[4][2] = {{1.0, 0.0}, {1.0, 1.0}, {1.0, 2.0}, {1.0, 3.0}};
    const double x_star[2] = {2.0, -0.5};
    const double e[4] = {1.0, -1.0, -1.0, 1.0};
    auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
        std::vector<double> r(4);
        for (int i = 0; i < 4; ++i) {
            const double b = a[i][0] * x_star[0] + a[i][1] * x_star[1] + e[i];
            r[i] = a[i][0] * x[0] + a[i][1] * x[1] - b;
        }
        return r;
    };
    const SolverResult r = run({10.0, 10.0}, {-kInf, -kInf}, {kInf, kInf}, f);
    EXPECT_TRUE(r.success) << r.message;
    // The default tolerances stop on the cost change, a few 1e-8 short.
    EXPECT_NEAR(r.x[0], 2.0, 1e-7);
    EXPECT_NEAR(r.x[1], -0.5, 1e-7);
    EXPECT_NEAR(r.cost, 2.0, 1e-12);
    LeastSquaresOptions tight;
    tight.ftol = tight.xtol = 1e-15;
    const SolverResult exact = run({10.0, 10.0}, {-kInf, -kInf}, {kInf, kInf}, f, tight);
    EXPECT_NEAR(exact.x[0], 2.0, 1e-10);
    EXPECT_NEAR(exact.x[1], -0.5, 1e-10);
    // The reported Jacobian of a linear loss is A itself.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.jac[2 * i], a[i][0], 1e-7);
        EXPECT_NEAR(r.jac[2 * i + 1], a[i][1], 1e-7);
    }
}

// A decay y = a exp(-b t) + c on 40 points with two gross outliers.
struct Decay {
    std::vector<double> t, y;
    Decay() {
        for (int i = 0; i < 40; ++i) {
            t.push_back(0.25 * i);
            y.push_back(3.0 * std::exp(-0.7 * t.back()) + 0.5 + 0.01 * std::sin(7.0 * i));
        }
        y[5] += 4.0;
        y[30] -= 3.0;
    }
    FitResult<std::vector<double>> operator()(std::span<const double> x) const {
        std::vector<double> r(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) r[i] = x[0] * std::exp(-x[1] * t[i]) + x[2] - y[i];
        return r;
    }
};

TEST(LeastSquares, RobustLossesResistOutliers) {
    const Decay f;
    const SolverResult plain = run({1.0, 1.0, 0.0}, {-kInf, 0.0, -kInf}, {kInf, kInf, kInf}, f);
    for (Loss loss : {Loss::SoftL1, Loss::Huber, Loss::Cauchy, Loss::Arctan}) {
        SCOPED_TRACE(loss.name());
        LeastSquaresOptions options;
        options.loss = loss;
        options.f_scale = 0.1;
        const SolverResult r = run({1.0, 1.0, 0.0}, {-kInf, 0.0, -kInf}, {kInf, kInf, kInf}, f, options);
        EXPECT_TRUE(r.success) << r.message;
        // Far closer to the clean curve than the plain square fit.
        EXPECT_NEAR(r.x[0], 3.0, 0.05);
        EXPECT_NEAR(r.x[1], 0.7, 0.02);
        EXPECT_NEAR(r.x[2], 0.5, 0.02);
        EXPECT_GT(std::fabs(plain.x[0] - 3.0) + std::fabs(plain.x[2] - 0.5),
                  5.0 * (std::fabs(r.x[0] - 3.0) + std::fabs(r.x[2] - 0.5)));
        EXPECT_EQ(r.cost, molvarine::fit::robust_cost(r.fun, loss, 0.1));
        // A robust optimum is a stationary point of the robust cost: J^T W r ~ 0 there.
        const auto w = molvarine::fit::robust_weights(r.fun, loss, 0.1);
        for (int j = 0; j < 3; ++j) {
            double g = 0.0;
            for (std::size_t i = 0; i < r.fun.size(); ++i) {
                const double h = 1e-7 * std::max(std::fabs(r.x[j]), 1.0);
                auto xp = r.x, xm = r.x;
                xp[j] += h;
                xm[j] -= h;
                g += (((*f(xp))[i] - (*f(xm))[i]) / (2 * h)) * w[i] * r.fun[i];
            }
            EXPECT_LT(std::fabs(g), 1e-4) << j;
        }
    }
}

TEST(LeastSquares, ValidationOrderAndMessages) {
    struct Case {
        const char* label;
        std::vector<double> x0, lo, hi;
        LeastSquaresOptions options;
        std::string message;
    };
    auto opts = [](auto change) {
        LeastSquaresOptions o;
        change(o);
        return o;
    };
    const LeastSquaresOptions ok;
    const Case cases[] = {
        {"empty", {}, {}, {}, ok, "initial values and bounds must have the same non-zero length"},
        {"short bounds", {1.0, 2.0}, {0.0}, {3.0, 3.0}, ok, "initial values and bounds must have the same non-zero length"},
        {"equal bounds", {1.0, 1.0}, {0.0, 1.0}, {2.0, 1.0}, ok, "invalid initial value or bounds at parameter 1"},
        {"start below", {1.0, -1.0}, {0.0, 0.0}, {2.0, 2.0}, ok, "invalid initial value or bounds at parameter 1"},
        {"start not finite", {kInf, 1.0}, {-kInf, 0.0}, {kInf, 2.0}, ok, "invalid initial value or bounds at parameter 0"},
        {"NaN bound", {1.0}, {kNaN}, {2.0}, ok, "invalid initial value or bounds at parameter 0"},
        {"first bad parameter wins over options", {1.0, 5.0}, {0.0, 0.0}, {2.0, 2.0},
         opts([](auto& o) { o.f_scale = 0.0; }), "invalid initial value or bounds at parameter 1"},
        {"f_scale zero", {1.0}, {0.0}, {2.0}, opts([](auto& o) { o.f_scale = 0.0; }), "f_scale must be positive and finite"},
        {"f_scale infinite", {1.0}, {0.0}, {2.0}, opts([](auto& o) { o.f_scale = kInf; }),
         "f_scale must be positive and finite"},
        // A robust cost carries C^2: a square that underflows, is subnormal or overflows
        // is refused; the linear loss takes any positive, finite scale.
        {"robust f_scale squared to zero", {1.0}, {0.0}, {2.0}, opts([](auto& o) {
             o.f_scale = 1e-200;
             o.loss = Loss::Huber;
         }),
         kRobustScale},
        {"robust f_scale squared to a subnormal", {1.0}, {0.0}, {2.0}, opts([](auto& o) {
             o.f_scale = 1.4e-154;
             o.loss = Loss::Cauchy;
         }),
         kRobustScale},
        {"robust f_scale squared to infinity", {1.0}, {0.0}, {2.0}, opts([](auto& o) {
             o.f_scale = 1.4e154;
             o.loss = Loss::SoftL1;
         }),
         kRobustScale},
        {"robust f_scale before budget", {1.0}, {0.0}, {2.0}, opts([](auto& o) {
             o.f_scale = 1e300;
             o.loss = Loss::Arctan;
             o.max_evaluations = 0;
         }),
         kRobustScale},
        {"f_scale before budget", {1.0}, {0.0}, {2.0},
         opts([](auto& o) {
             o.f_scale = -1.0;
             o.max_evaluations = 0;
         }),
         "f_scale must be positive and finite"},
        {"zero budget", {1.0}, {0.0}, {2.0},
         opts([](auto& o) {
             o.max_evaluations = 0;
             o.xtol = 0.0;
         }),
         "max_evaluations must be positive"},
        {"ftol", {1.0}, {0.0}, {2.0}, opts([](auto& o) { o.ftol = kNaN; }), "solver tolerances must be positive and finite"},
        {"gtol", {1.0}, {0.0}, {2.0}, opts([](auto& o) { o.gtol = -0.0; }), "solver tolerances must be positive and finite"},
        {"xtol", {1.0}, {0.0}, {2.0}, opts([](auto& o) { o.xtol = kInf; }), "solver tolerances must be positive and finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int calls = 0;
        auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
            ++calls;
            return std::vector<double>(x.begin(), x.end());
        };
        const auto r = least_squares_internal(c.x0, c.lo, c.hi, c.options, std::nullopt, f);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), FitError::invalid_input(c.message));
        EXPECT_EQ(calls, 0);
    }
    // Infinite bounds and subnormal tolerances are accepted; so is any positive, finite
    // f_scale of the linear loss, and a robust one whose square is a normal double at
    // either end of the range.
    LeastSquaresOptions tiny;
    tiny.ftol = tiny.gtol = tiny.xtol = 5e-324;
    tiny.max_evaluations = 3;
    Rosenbrock f;
    const std::pair<Loss, double> accepted[] = {
        {Loss::Linear, 1.0},  {Loss::Linear, 5e-324}, {Loss::Linear, 1e-200}, {Loss::Linear, 1e300},
        {Loss::Huber, 1.0},   {Loss::Huber, 1.5e-154}, {Loss::Cauchy, 1.3e154},
    };
    for (const auto& [loss, f_scale] : accepted) {
        tiny.loss = loss;
        tiny.f_scale = f_scale;
        EXPECT_TRUE(least_squares_internal(std::vector<double>{2.0, 2.0}, std::vector<double>{-kInf, -kInf},
                                           std::vector<double>{kInf, kInf}, tiny, std::nullopt, f)
                        .has_value())
            << loss.name() << " " << f_scale;
    }
}

TEST(LeastSquares, EvaluationErrorsEndTheRun) {
    const std::vector<double> x0 = {2.0, 2.0}, lo = {-kInf, -kInf}, hi = {kInf, kInf};
    const LeastSquaresOptions options;
    struct Case {
        const char* label;
        int fail_at;  // the call that fails (1 = the starting point)
        bool invalid_vector;
        FitError error;
    };
    const FitError boom = FitError::evaluation_failed("ValueError: boom");
    const FitError invalid = FitError::evaluation_failed("residual evaluation returned an invalid vector");
    const Case cases[] = {
        {"at the start", 1, false, boom},
        {"an invalid starting vector", 1, true, invalid},
        {"in the first Jacobian", 3, false, boom},
        {"at the first trial point", 6, false, boom},
        {"an invalid trial vector", 6, true, invalid},
        // After several accepted steps the run still ends with the error, no result
        // (the whole run takes 35 calls).
        {"late in the run", 30, false, boom},
        {"a model error", 25, false, FitError(molvarine::error::EosError::outside_invertible_range())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int calls = 0;
        auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
            if (++calls == c.fail_at) {
                if (c.invalid_vector) return std::vector<double>{1.0, kNaN};
                return std::unexpected(c.error);
            }
            return std::vector<double>{10.0 * (x[1] - x[0] * x[0]), 1.0 - x[0]};
        };
        const auto r = least_squares_internal(x0, lo, hi, options, std::nullopt, f);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(calls, c.fail_at);
    }
    // A residual vector whose length changes is invalid too.
    int calls = 0;
    auto growing = [&](std::span<const double>) -> FitResult<std::vector<double>> {
        return std::vector<double>(++calls == 1 ? 2 : 3, 1.0);
    };
    EXPECT_EQ(least_squares_internal(x0, lo, hi, options, std::nullopt, growing).error(), invalid);
    // A layout must match the first residual vector: (L + 1) P = 4 rows, not 2.
    Rosenbrock f;
    const std::vector<double> x3 = {2.0, 2.0, 0.0}, lo3(3, -kInf), hi3(3, kInf);
    EXPECT_EQ(least_squares_internal(x3, lo3, hi3, options, StructuredLayout{1, 2, 1}, f).error(),
              FitError::invalid_input("structured layout does not match the residual vector"));
}

TEST(LeastSquares, NeverExceedsTheBudget) {
    for (std::size_t budget = 1; budget <= 60; ++budget) {
        SCOPED_TRACE(budget);
        LeastSquaresOptions options;
        options.max_evaluations = budget;
        Rosenbrock f;
        const SolverResult r = run({-1.2, 1.0}, {-kInf, -kInf}, {kInf, kInf}, f, options);
        EXPECT_LE(r.nfev, budget);
        EXPECT_GE(r.njev, 1u);
        if (!r.success) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.message, kBudget);
        }
        // Whatever the outcome, the reported residuals, cost and Jacobian belong to x.
        EXPECT_EQ(r.fun, *Rosenbrock()(r.x));
        EXPECT_EQ(r.cost, molvarine::fit::robust_cost(r.fun, Loss::Linear, 1.0));
        EXPECT_NEAR(r.jac[0], -20.0 * r.x[0], 1e-6 * std::max(1.0, std::fabs(r.x[0])));
        EXPECT_NEAR(r.jac[1], 10.0, 1e-6);
    }
    // The default budget is 100 per parameter.
    Rosenbrock f;
    LeastSquaresOptions strict;
    strict.ftol = strict.xtol = strict.gtol = 1e-300;
    const SolverResult r = run({-1.2, 1.0}, {-kInf, -kInf}, {kInf, kInf}, f, strict);
    EXPECT_LE(r.nfev, 200u);
}

TEST(LeastSquares, EqualCostIsNoImprovement) {
    // The residual has slope 1 within 2h of the start, where the Jacobian looks, and is
    // flat beyond: far trial points cost exactly the same and must be refused until the
    // damping brings the step into the sloped part.
    const double x0 = 0.5;
    const double reach = 2.0 * 1.4901161193847656e-8;
    auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
        const double d = x[0] - x0;
        return std::vector<double>{1.0 + (std::fabs(d) <= reach ? d : 0.0)};
    };
    LeastSquaresOptions options;
    options.max_evaluations = 20;
    const SolverResult r = run({x0}, {-kInf}, {kInf}, f, options);
    EXPECT_LT(std::fabs(r.x[0] - x0), reach);
    EXPECT_LT(r.cost, 0.5);
}

TEST(LeastSquares, StepsThatLeaveXUnchangedCostNothing) {
    // At x = 1e16 the spacing of doubles is 2: every damped step (under 0.5) rounds back
    // onto x. No evaluation is spent, the damping rises through all 24 attempts, and the
    // smallest step (0) meets the step test.
    int calls = 0;
    auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
        ++calls;
        return std::vector<double>{(x[0] - 1e16) + 0.5};
    };
    const SolverResult r = run({1e16}, {-kInf}, {kInf}, f);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, kXtol);
    EXPECT_EQ(r.nfev, 1u);
    EXPECT_EQ(r.njev, 2u);
    EXPECT_EQ(calls, 1 + 2 + 2);  // start, the iteration's Jacobian, the final Jacobian
    EXPECT_EQ(r.x[0], 1e16);
}

TEST(LeastSquares, GradientLeavingTheBoxIsNoPartOfTheOptimality) {
    // x sits at its upper bound and the cost falls beyond it: nothing left to do.
    auto f = [](std::span<const double> x) -> FitResult<std::vector<double>> {
        return std::vector<double>{x[0] - 5.0, 2.0 * (x[1] - 3.0)};
    };
    const SolverResult r = run({1.0, 3.0}, {-kInf, -kInf}, {1.0, kInf}, f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.nfev, 1u);
    EXPECT_EQ(r.njev, 2u);
    EXPECT_EQ(r.optimality, 0.0);
    EXPECT_EQ(r.x, (std::vector<double>{1.0, 3.0}));
}

TEST(LeastSquares, ParameterUnitsDoNotDecideConvergence) {
    // The same decay with its amplitude in units of 1 and of 1e-9 (a modulus in GPa or
    // in Pa): both fits must reach the optimum, in the same number of steps.
    std::vector<double> t, y;
    for (int i = 0; i < 20; ++i) {
        t.push_back(0.2 * i);
        y.push_back(160.0 * std::exp(-0.8 * t.back()) + std::sin(3.0 * i));
    }
    std::size_t nfev[2];
    double amplitude[2];
    int k = 0;
    for (double unit : {1.0, 1e9}) {
        SCOPED_TRACE(unit);
        auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
            std::vector<double> r(t.size());
            for (std::size_t i = 0; i < t.size(); ++i) r[i] = (x[0] / unit) * std::exp(-x[1] * t[i]) - y[i];
            return r;
        };
        const SolverResult r = run({100.0 * unit, 0.5}, {-kInf, -kInf}, {kInf, kInf}, f);
        EXPECT_TRUE(r.success) << r.message;
        nfev[k] = r.nfev;
        amplitude[k++] = r.x[0] / unit;
    }
    EXPECT_NEAR(amplitude[1], amplitude[0], 1e-7 * amplitude[0]);
    EXPECT_GE(nfev[1], nfev[0] - 1);
    EXPECT_NEAR(amplitude[0], 160.0, 2.0);
}

TEST(LeastSquares, InfiniteStartingCostIsNoConvergence) {
    // r = 1e153 (x - 3) from x = 100: r^2 overflows, so the starting cost is infinite
    // while the gradient 1e306 * 97 is not, and any finite trial cost is accepted. That
    // first step leaves x near 3.1, far from converged: the cost test must not read an
    // infinite decrease as a settled cost.
    auto f = [](std::span<const double> x) -> FitResult<std::vector<double>> {
        return std::vector<double>{1e153 * (x[0] - 3.0)};
    };
    const double r0 = (*f(std::vector<double>{100.0}))[0];
    EXPECT_EQ(r0 * r0, kInf);
    const SolverResult r = run({100.0}, {-kInf}, {kInf}, f);
    EXPECT_TRUE(std::isfinite(r.cost));
    EXPECT_GE(r.nfev, 4u);
    // The run ends on the step test about 1e-13 from the residual's zero, where a slope
    // of 1e153 still leaves a cost of 1e279: a success measured against the first
    // finite cost (1e304), which one more Gauss-Newton step would not improve by more
    // than ftol^2 of it.
    EXPECT_TRUE(r.success) << r.message;
    EXPECT_EQ(r.status, 3);
    EXPECT_NEAR(r.x[0], 3.0, 1e-12);
}

TEST(LeastSquares, ATrialPointBeyondTheLargestDoubleIsNeverEvaluated) {
    // r = 1e-150 x - 2.5e158 from x = 1e308: its zero lies beyond the largest double,
    // and a finite Gauss-Newton step of about 1.5e308 carries x to infinity. Such a
    // trial is a failed solve: the residual function never sees a point that is not
    // finite, and the run cannot end there.
    int non_finite = 0;
    auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
        if (!std::isfinite(x[0])) ++non_finite;
        return std::vector<double>{1e-150 * x[0] - 2.5e158};
    };
    const SolverResult r = run({1e308}, {-kInf}, {kInf}, f);
    EXPECT_EQ(non_finite, 0);
    EXPECT_TRUE(std::isfinite(r.x[0]));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, kNoStep);
}

TEST(LeastSquares, ANomineeOfTheRejectionPathIsChecked) {
    // r = x - 3 from x = 10, but every point other than x and its difference probes
    // costs 1e20: all 24 damped steps are refused, the last ones shorter than 1e-15,
    // well within the step test. The model at x still predicts the whole cost as
    // decrease, so that nominee is refused and the run ends with status 0.
    const double x0 = 10.0, h = x0 * molvarine::fit::kDifferenceStep;
    auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
        const bool known = x[0] == x0 || std::fabs(x[0] - x0) == h;
        return std::vector<double>{known ? x[0] - 3.0 : 1e10};
    };
    const SolverResult r = run({x0}, {-kInf}, {kInf}, f);
    EXPECT_EQ(r.x[0], x0);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, kNoStep);
    EXPECT_EQ(r.njev, 1u);
}

TEST(LeastSquares, TheLinearLossDoesNotUseTheScale) {
    // Cost sum r^2 / 2 and unit weights whatever f_scale: the same run, to the bit, for
    // scales whose square underflows, overflows or is subnormal.
    const SolverResult reference = run({1.0, 1.0, 0.0}, std::vector<double>(3, -kInf), std::vector<double>(3, kInf),
                                       Decay());
    ASSERT_TRUE(reference.success);
    for (double f_scale : {1e-300, 1e-200, 1e-160, 1e-8, 0.1, 1e8, 1e154, 1e200, 1e300}) {
        SCOPED_TRACE(f_scale);
        LeastSquaresOptions options;
        options.f_scale = f_scale;
        const SolverResult r = run({1.0, 1.0, 0.0}, std::vector<double>(3, -kInf), std::vector<double>(3, kInf),
                                   Decay(), options);
        EXPECT_EQ(r.x, reference.x);
        EXPECT_TRUE(molvarine::test_support::same_bits(r.cost, reference.cost));
        EXPECT_EQ(r.jac, reference.jac);
        EXPECT_EQ(r.nfev, reference.nfev);
        EXPECT_EQ(r.status, reference.status);
    }
}

TEST(LeastSquares, CostThatIsNeverFiniteIsNoConvergence) {
    // Every cost on the way is infinite, so no trial can compare lower and all are
    // refused; the damping then shrinks the steps until the smallest one passes the
    // step test, or the gradient is zero. Neither says anything about convergence: the
    // run must not report success with a cost that is not finite.
    using Residuals = std::function<FitResult<std::vector<double>>(std::span<const double>)>;
    // One residual whose square overflows, whatever x: the cost is infinite everywhere,
    // although the other residual has its optimum at x = 3.
    const Residuals huge = [](std::span<const double> x) -> FitResult<std::vector<double>> {
        return std::vector<double>{2e154, x[0] - 3.0};
    };
    // Residuals that x does not move: the Jacobian, the gradient and the optimality are
    // exactly 0, which alone would pass the gradient test at the start.
    const Residuals flat = [](std::span<const double>) -> FitResult<std::vector<double>> {
        return std::vector<double>{1e300, -1e300};
    };
    struct Case {
        const char* label;
        std::vector<double> x0;
        double f_scale;
        Residuals f;
    };
    const Case cases[] = {
        {"a residual beyond the square root of the largest double", {0.0}, 1.0, huge},
        {"residuals beyond it that x does not move", {0.5, 2.0}, 1.0, flat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LeastSquaresOptions options;
        options.f_scale = c.f_scale;
        const std::vector<double> lo(c.x0.size(), -kInf), hi(c.x0.size(), kInf);
        const SolverResult r = run(c.x0, lo, hi, c.f, options);
        EXPECT_FALSE(std::isfinite(r.cost));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.message, kNoStep);
        EXPECT_EQ(r.x, c.x0);
    }
}

TEST(LeastSquares, AStepThatIsNotFiniteIsNeverEvaluated) {
    // Residuals of 1e160 per unit of x: J^T J overflows and every damped step comes out
    // NaN. Such a step is a failed solve; the residual function never sees it, even one
    // that would return finite values there.
    std::vector<std::vector<double>> seen;
    auto f = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
        seen.emplace_back(x.begin(), x.end());
        if (!std::isfinite(x[0]) || !std::isfinite(x[1])) return std::vector<double>{0.0, 0.0};
        return std::vector<double>{1e160 * (x[0] - 1.0), 1e160 * (x[1] - 2.0)};
    };
    const SolverResult r = run({0.0, 0.0}, {-kInf, -kInf}, {kInf, kInf}, f);
    for (const auto& x : seen) EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]));
    EXPECT_EQ(r.nfev, 1u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, kNoStep);
    EXPECT_EQ(r.x, (std::vector<double>{0.0, 0.0}));
}

TEST(LeastSquares, AStepTestSuccessIsCheckedByTheModel) {
    // Confirmed: the first step of the location problem lands within reach of the step
    // test and near the minimum; the model at the new x predicts a decrease of about
    // 1e-3 against ftol * cost = 0.03. The Jacobian of that check is the one reported:
    // no further evaluations (start, Jacobian, trial, Jacobian at the result).
    {
        int calls = 0;
        auto f = [&](std::span<const double> x) {
            ++calls;
            return LargeLocation()(x);
        };
        const SolverResult r = run({LargeLocation::start}, {-kInf}, {kInf}, f);
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.message, kXtol);
        EXPECT_EQ(r.njev, 2u);
        EXPECT_EQ(calls, 1 + 2 + 1 + 2);
        // The residuals are linear in x, so the Gauss-Newton model is exact: it predicts
        // the cost above the minimum, 10/2 (x - x*)^2. With ftol on either side of that
        // prediction (relative to the cost) the same step is confirmed, or refused and
        // the run goes on from the check's Jacobian to a point nearer the minimum.
        double x_star = 1e9, mean = 0.0;
        for (int i = 0; i < 10; ++i) mean += 1000.0 * std::cos(2.0 * i) / 10.0;
        x_star += mean;
        const double predicted = 5.0 * (r.x[0] - x_star) * (r.x[0] - x_star);
        for (double factor : {2.0, 0.5}) {
            SCOPED_TRACE(factor);
            LeastSquaresOptions options;
            options.ftol = factor * predicted / r.cost;
            const SolverResult again = run({LargeLocation::start}, {-kInf}, {kInf}, LargeLocation(), options);
            EXPECT_TRUE(again.success) << again.message;
            if (factor > 1.0) {
                EXPECT_EQ(again.x, r.x);
                EXPECT_EQ(again.status, 3);
                EXPECT_EQ(again.nfev, r.nfev);
            } else {
                EXPECT_GT(again.nfev, r.nfev);
                EXPECT_EQ(again.njev, again.nfev);  // the refusal spent no evaluation
                EXPECT_LT(std::fabs(again.x[0] - x_star), std::fabs(r.x[0] - x_star));
            }
        }
    }
    // Refused and gone on: with ftol = gtol = 1e-300 only the step test can nominate a
    // Rosenbrock run, and near the minimum the model still predicts the whole cost as
    // decrease; the run goes on until x is within rounding of (1, 1), where the
    // decrease is below what the last bit of x can realise. The Jacobian reported is
    // the one of that point.
    {
        LeastSquaresOptions options;
        options.ftol = options.gtol = 1e-300;
        const SolverResult r = run({2.0, 2.0}, {-kInf, -kInf}, {kInf, kInf}, Rosenbrock(), options);
        EXPECT_TRUE(r.success) << r.message;
        EXPECT_NEAR(r.x[0], 1.0, 4e-16);
        EXPECT_NEAR(r.x[1], 1.0, 4e-16);
        EXPECT_LT(r.cost, 1e-28);
        EXPECT_EQ(r.fun, *Rosenbrock()(r.x));
        EXPECT_NEAR(r.jac[0], -20.0, 1e-6);
        EXPECT_NEAR(r.jac[1], 10.0, 1e-6);
    }
}

// ---------------------------------------------------------------- a minimum is a success

// y = 3 exp(-1.3 t) + 0.5 on 50 points of [0, 5], reproduced exactly by the model.
struct ExactDecay {
    FitResult<std::vector<double>> operator()(std::span<const double> x) const {
        std::vector<double> r(50);
        for (int i = 0; i < 50; ++i) {
            const double t = 5.0 * i / 49.0;
            r[i] = x[0] * std::exp(-x[1] * t) + x[2] - (3.0 * std::exp(-1.3 * t) + 0.5);
        }
        return r;
    }
};

TEST(LeastSquares, ACostOfZeroIsAMinimum) {
    // Under soft_l1, 2 (sqrt(1 + z) - 1) rounds to 0 once |r| < ~1e-8 f_scale: the cost
    // is exactly 0 while the residuals are not, ftol * cost is 0, and no predicted
    // decrease can pass it. No cost is lower than 0.
    LeastSquaresOptions options;
    options.loss = Loss::SoftL1;
    options.f_scale = 0.1;
    const SolverResult r = run({1.0, 1.0, 0.0}, std::vector<double>(3, -kInf), std::vector<double>(3, kInf),
                               ExactDecay(), options);
    EXPECT_TRUE(r.success) << r.message;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.cost, 0.0);
    EXPECT_NEAR(r.x[0], 3.0, 1e-6);
    EXPECT_NEAR(r.x[1], 1.3, 1e-6);
    EXPECT_NEAR(r.x[2], 0.5, 1e-6);
}

// f = (x0 - 1, (x1 - 2)^2, (x1 - 2)^2 + 0.5): minimum 1/8 at (1, 2), where the second
// and third residuals pull x1 both ways. There the Jacobian's x1 column is only the
// difference step (the residuals' slope vanishes), the Gauss-Newton model a parabola
// far too flat: it predicts half the cost as decrease, a step of ~1e7 away, and every
// damped step is refused.
FitResult<std::vector<double>> opposed_squares(std::span<const double> x) {
    const double s = (x[1] - 2.0) * (x[1] - 2.0);
    return std::vector<double>{x[0] - 1.0, s, s + 0.5};
}

TEST(LeastSquares, WhereNoStepLowersTheCostNoDecreaseNearbyIsAMinimum) {
    for (const Loss loss : {Loss::Linear, Loss::SoftL1}) {
        SCOPED_TRACE(loss.name());
        LeastSquaresOptions options;
        options.loss = loss;
        const SolverResult r = run({5.0, 5.0}, {-kInf, -kInf}, {kInf, kInf}, opposed_squares, options);
        EXPECT_TRUE(r.success) << r.message;
        EXPECT_EQ(r.status, 3);
        EXPECT_NEAR(r.x[0], 1.0, 1e-8);
        EXPECT_NEAR(r.x[1], 2.0, 1e-4);
    }
}

TEST(LeastSquares, OnlyWhereNoStepLowersTheCostIsDecreaseNearbyAsked) {
    // r = 1e-13 x - 1.001 from x = 1e10, its zero at 1.001e13: the gradient (1e-13)
    // passes gtol at the start, and within 100 step-test radii (1e-6 |x| = 1e4) the
    // cost falls by only 1e-9, below ftol * cost. But the damped steps do lower it, so
    // the start is no minimum: the nominee of the gradient test is refused and the run
    // goes on to the zero.
    auto f = [](std::span<const double> x) -> FitResult<std::vector<double>> {
        return std::vector<double>{1e-13 * x[0] - 1.001};
    };
    const SolverResult r = run({1e10}, {-kInf}, {kInf}, f);
    EXPECT_TRUE(r.success) << r.message;
    EXPECT_NEAR(r.x[0], 1.001e13, 1e4);
    EXPECT_LT(r.cost, 1e-20);
}

TEST(LeastSquares, TheStepThatRoundsOntoXIsTheUndampedModelStep) {
    // r = 1e-300 x - 1 from x = -1e300 (cost 2, its zero at +1e300): J^T J = 1e-600
    // underflows to 0, so a step from the normal equations damped by any relative
    // amount is 2e-300 / damping, and rounds onto x. The model's own step, from the QR
    // of J, is 2e300: the start is no minimum, whatever the method then manages.
    auto f = [](std::span<const double> x) -> FitResult<std::vector<double>> {
        return std::vector<double>{1e-300 * x[0] - 1.0};
    };
    const SolverResult r = run({-1e300}, {-kInf}, {kInf}, f);
    EXPECT_FALSE(r.success && r.x[0] == -1e300) << "success at the start, status " << r.status;
    EXPECT_FALSE(r.success && r.cost > 1.0) << r.message;
}

// P = c0 + c1 rho + c2 rho^2 + c3 rho^3 fitted to 12 noisy pressures to 3 GPa over
// densities 3.579 to 3.646 (a 2 % range): the four columns are nearly dependent
// (scaled, the weakest direction is ~1e-8 of the strongest), so the damped normal
// equations cannot follow the valley that the QR model sees. The residuals are linear
// in c: the model is right along its step, and a probe shows it.
struct DensityValley {
    static constexpr double rho[12] = {
        0x1.ca209b7233e92p+1, 0x1.cb1dde8271b1bp+1, 0x1.cbe733fe71e0dp+1, 0x1.cc9d9635fac19p+1,
        0x1.cd1e24d540063p+1, 0x1.ce0d76e56c298p+1, 0x1.cebfafb6dba7bp+1, 0x1.cfa34ee4dea0cp+1,
        0x1.d087b90d6f814p+1, 0x1.d11d2a081ef16p+1, 0x1.d1d70855f46a0p+1, 0x1.d2ba66183cc02p+1};
    static constexpr double p[12] = {
        -0x1.77d0264601df2p-7, 0x1.0f8f4ee69fa08p-2, 0x1.0ea1f4342bef0p-1, 0x1.947a99ce1c059p-1,
        0x1.1ad941de24c4cp+0,  0x1.5cae86e3d9af0p+0, 0x1.a06d5bc4b8012p+0, 0x1.e7d7d7966ec12p+0,
        0x1.106c9bf2a66a6p+1,  0x1.3c2d72717ce92p+1, 0x1.5954205caf886p+1, 0x1.7f112c8d64bb2p+1};
    static constexpr double sigma[12] = {
        0x1.47ae147ae12e1p-6, 0x1.5d5f089d3b015p-6, 0x1.733085c8de866p-6, 0x1.8922ccdd43ae2p-6,
        0x1.9f361f5955d5cp-6, 0x1.b56abf5d43c90p-6, 0x1.cbc0efac55bc2p-6, 0x1.e238f3aec970ap-6,
        0x1.f8d30f73b4a7bp-6, 0x1.07c7c3d976ef6p-5, 0x1.133750e77dd00p-5, 0x1.1eb851eb851c3p-5};
    // Minimum with c3 on its bound, by SciPy's lsq_linear (exact solver, tol 1e-15),
    // with and without column scaling.
    static constexpr double minimum = 20.92974235211257;
    FitResult<std::vector<double>> operator()(std::span<const double> c) const {
        std::vector<double> r(12);
        for (int i = 0; i < 12; ++i) r[i] = (((c[3] * rho[i] + c[2]) * rho[i] + c[1]) * rho[i] + c[0] - p[i]) / sigma[i];
        return r;
    }
};

TEST(LeastSquares, NoSuccessInAValleyTheModelSeesAndTheStepsCannotFollow) {
    const std::vector<double> lo = {-1000.0, 0.0, 0.0, 1e-6}, hi = {1000.0, 500.0, 100.0, 50.0};
    const std::vector<std::vector<double>> starts = {{-60.0, 10.0, 2.0, 0.5}, {-100.0, 2.0, 0.5, 1.2},
                                                     {-30.0, 20.0, 3.0, 0.2}, {-50.0, 5.0, 0.0, 1.5},
                                                     {-200.0, 40.0, 5.0, 0.1}, {-6.4, 1.0, 1.0, 1.0},
                                                     {-150.0, 30.0, 0.1, 2.0}};
    int successes = 0;
    for (const auto& start : starts) {
        SCOPED_TRACE(::testing::Message() << "start c0 = " << start[0]);
        const SolverResult r = run(start, lo, hi, DensityValley());
        EXPECT_GE(r.cost, DensityValley::minimum * (1.0 - 1e-12));
        if (!r.success) continue;
        ++successes;
        EXPECT_LE(r.cost, DensityValley::minimum * (1.0 + 1e-6)) << "success above the minimum, status " << r.status;
    }
    EXPECT_GT(successes, 0);
}

// Errors in variables: y = a exp(b u) observed at noisy u. Globals (a, b), one latent
// u_p per point; residuals: the y misfits, then the u misfits.
struct ExponentialInVariables {
    static constexpr std::size_t points = 12;
    std::vector<double> u_obs, y_obs;
    ExponentialInVariables() {
        for (std::size_t p = 0; p < points; ++p) {
            const double u = 0.1 * double(p);
            u_obs.push_back(u + 0.01 * std::cos(3.0 * double(p)));
            y_obs.push_back(2.0 * std::exp(1.5 * u) + 0.02 * std::sin(5.0 * double(p)));
        }
    }
    FitResult<std::vector<double>> operator()(std::span<const double> x) const {
        std::vector<double> r(2 * points);
        for (std::size_t p = 0; p < points; ++p) {
            const double u = x[2 + p];
            r[p] = (x[0] * std::exp(x[1] * u) - y_obs[p]) / 0.02;
            r[points + p] = (u - u_obs[p]) / 0.01;
        }
        return r;
    }
    // (1, 1) and the observed u.
    std::vector<double> start() const {
        std::vector<double> x0 = {1.0, 1.0};
        x0.insert(x0.end(), u_obs.begin(), u_obs.end());
        return x0;
    }
    static StructuredLayout layout() { return {2, points, 1}; }
};

TEST(LeastSquares, StructuredProblemEqualsItsDenseForm) {
    const ExponentialInVariables f;
    const std::vector<double> x0 = f.start();
    const std::vector<double> lo(x0.size(), -kInf), hi(x0.size(), kInf);
    for (Loss loss : {Loss::Linear, Loss::SoftL1}) {
        SCOPED_TRACE(loss.name());
        LeastSquaresOptions options;
        options.loss = loss;
        const SolverResult dense = run(x0, lo, hi, f, options);
        const SolverResult structured = run(x0, lo, hi, f, options, ExponentialInVariables::layout());
        EXPECT_TRUE(dense.success) << dense.message;
        EXPECT_TRUE(structured.success) << structured.message;
        for (std::size_t j = 0; j < x0.size(); ++j) EXPECT_NEAR(structured.x[j], dense.x[j], 1e-9) << j;
        EXPECT_NEAR(structured.cost, dense.cost, 1e-10 * dense.cost);
        EXPECT_NEAR(structured.x[1], 1.5, 0.05);
    }
}

// ---------------------------------------------------------------- pinned interior runs

// Runs whose path never reaches a bound, pinned to the bit: x, cost, nfev, njev and
// status. Any change to the step search, the tests or the linear algebra that is not
// meant to touch such runs shows up here. A mismatch prints the run in table syntax.
struct Pinned {
    std::vector<double> x;
    double cost;
    std::size_t nfev, njev;
    std::int32_t status;
};

::testing::AssertionResult matches(const SolverResult& r, const Pinned& pin) {
    bool same = r.x.size() == pin.x.size() && r.nfev == pin.nfev && r.njev == pin.njev && r.status == pin.status &&
                molvarine::test_support::same_bits(r.cost, pin.cost);
    for (std::size_t i = 0; same && i < r.x.size(); ++i) same = molvarine::test_support::same_bits(r.x[i], pin.x[i]);
    if (same) return ::testing::AssertionSuccess();
    std::ostringstream now;
    now << std::hexfloat << "{{";
    for (std::size_t i = 0; i < r.x.size(); ++i) now << (i ? ", " : "") << r.x[i];
    now << "}, " << r.cost << ", " << r.nfev << ", " << r.njev << ", " << r.status << "}";
    return ::testing::AssertionFailure() << "now " << now.str();
}

TEST(LeastSquaresPinned, RosenbrockFromSeveralStarts) {
    struct Case {
        std::vector<double> x0, lo, hi;
        double ftol;  // and gtol
        Pinned pin;
    };
    const std::vector<double> free_lo = {-kInf, -kInf}, free_hi = {kInf, kInf};
    const Case cases[] = {
        // A cost below 1 passes the cost test on an absolute change of 1e-8: each such
        // nominee (cost 1e-18 to 1e-12) is refused by the model, which still predicts
        // the whole cost as decrease, and the run goes on until that decrease is below
        // what rounding x to its last bit can realise: within an ulp or two of (1, 1).
        {{2.0, 2.0}, free_lo, free_hi, 1e-8, {{0x1.0000000000001p+0, 0x1.0000000000001p+0}, 0x1.94p-99, 9, 9, 4}},
        {{-1.2, 1.0}, free_lo, free_hi, 1e-8, {{0x1.ffffffffffff9p-1, 0x1.ffffffffffff1p-1}, 0x1.2ap-100, 29, 22, 4}},
        {{0.0, 0.0}, free_lo, free_hi, 1e-8, {{0x1p+0, 0x1p+0}, 0x0p+0, 21, 17, 4}},
        {{-2.0, 4.5}, free_lo, free_hi, 1e-8, {{0x1.fffffffffffdep-1, 0x1.fffffffffffbcp-1}, 0x1.21p-97, 23, 18, 4}},
        // A box the path never reaches.
        {{-1.2, 1.0}, {-10.0, -10.0}, {10.0, 10.0}, 1e-8, {{0x1.ffffffffffff9p-1, 0x1.ffffffffffff1p-1}, 0x1.2ap-100, 29, 22, 4}},
        // Cost and gradient tolerances too tight to pass: only the step test nominates
        // these runs, and they end where the ones above do.
        {{2.0, 2.0}, free_lo, free_hi, 1e-300, {{0x1.0000000000001p+0, 0x1.0000000000001p+0}, 0x1.94p-99, 9, 9, 3}},
        {{-1.2, 1.0}, free_lo, free_hi, 1e-300, {{0x1.ffffffffffff9p-1, 0x1.ffffffffffff1p-1}, 0x1.2ap-100, 29, 22, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from (" << c.x0[0] << ", " << c.x0[1] << "), ftol " << c.ftol);
        LeastSquaresOptions options;
        options.ftol = options.gtol = c.ftol;
        EXPECT_TRUE(matches(run(c.x0, c.lo, c.hi, Rosenbrock(), options), c.pin));
    }
}

TEST(LeastSquaresPinned, ConfirmedStepTestSuccess) {
    const Pinned pin = {{0x1.dcd651d7508dbp+29}, 0x1.434a404b0bbdfp+21, 2, 2, 3};
    EXPECT_TRUE(matches(run({LargeLocation::start}, {-kInf}, {kInf}, LargeLocation()), pin));
}

TEST(LeastSquaresPinned, LinearProblem) {
    // 30 x 4, well conditioned, with a residual that no x removes.
    auto f = [](std::span<const double> x) -> FitResult<std::vector<double>> {
        std::vector<double> r(30);
        for (int i = 0; i < 30; ++i) {
            double s = -(std::sin(0.7 * i) + 0.1 * i);
            for (int j = 0; j < 4; ++j) s += std::cos(0.3 * (i + 1) * (j + 1)) * x[j];
            r[i] = s;
        }
        return r;
    };
    const Pinned pin = {{0x1.069a88ce72e31p-3, 0x1.5258ccd643dcap-2, 0x1.e5b73c7d29bbfp-3,
      -0x1.ede9848b072e1p-3}, 0x1.8ccf408ac3d88p+5, 4, 4, 2};
    EXPECT_TRUE(matches(run({0.0, 0.0, 0.0, 0.0}, std::vector<double>(4, -kInf), std::vector<double>(4, kInf), f), pin));
}

TEST(LeastSquaresPinned, DecayWithEveryLoss) {
    struct Case {
        Loss loss;
        double f_scale;
        Pinned pin;
    };
    // The linear loss does not use f_scale (0.1 gives the run of 1.0); the robust ones
    // form z as (r / C)^2, which differs from r^2 / C^2 in the last bits.
    const Case cases[] = {
        {Loss::Linear, 0.1, {{0x1.b8b17e104d959p+1, 0x1.dafc06485a2b5p-2, 0x1.b61b3026813bap-3}, 0x1.6af64538c9153p+3, 14, 10, 2}},
        {Loss::Linear, 1.0, {{0x1.b8b17e104d959p+1, 0x1.dafc06485a2b5p-2, 0x1.b61b3026813bap-3}, 0x1.6af64538c9153p+3, 14, 10, 2}},
        {Loss::SoftL1, 0.1, {{0x1.81a5498c8a10fp+1, 0x1.60b1f494ae7f8p-1, 0x1.f7d3562ce27b3p-2}, 0x1.5bc3e83133a49p-1, 14, 10, 2}},
        {Loss::SoftL1, 1.0, {{0x1.8c3680ad1fc9ep+1, 0x1.33a97b78633d8p-1, 0x1.aa1da1b049e63p-2}, 0x1.4bc1e410dbb3bp+2, 14, 10, 2}},
        {Loss::Huber, 0.1, {{0x1.81a4693d57354p+1, 0x1.60ca578cb1645p-1, 0x1.f7eed89b67eadp-2}, 0x1.60bdff7c82ac2p-1, 14, 10, 2}},
        {Loss::Huber, 1.0, {{0x1.8cbc275a62e86p+1, 0x1.321bbf507b8f9p-1, 0x1.a61edc033481cp-2}, 0x1.790156c7add7ep+2, 14, 10, 2}},
        {Loss::Cauchy, 0.1, {{0x1.80bbb96eae4dbp+1, 0x1.66e9399d906b1p-1, 0x1.00365ead38c4ep-1}, 0x1.261c54314fd89p-4, 15, 11, 2}},
        {Loss::Cauchy, 1.0, {{0x1.834c7aa405c9p+1, 0x1.5748e84267affp-1, 0x1.e8117ad46857p-2}, 0x1.47996104732fep+1, 14, 10, 2}},
        {Loss::Arctan, 0.1, {{0x1.80b50a55ef435p+1, 0x1.6717ec3fb894fp-1, 0x1.00589a4f492fp-1}, 0x1.10628a1669e09p-6, 16, 12, 2}},
        {Loss::Arctan, 1.0, {{0x1.80eddfc5f05f8p+1, 0x1.65a817c19f821p-1, 0x1.fe2438946bb0dp-2}, 0x1.7c21e9a1f4b9p+0, 14, 10, 2}},
    };
    const Decay f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.loss.name() << ", f_scale " << c.f_scale);
        LeastSquaresOptions options;
        options.loss = c.loss;
        options.f_scale = c.f_scale;
        EXPECT_TRUE(matches(run({1.0, 1.0, 0.0}, std::vector<double>(3, -kInf), std::vector<double>(3, kInf), f, options),
                            c.pin));
    }
}

TEST(LeastSquaresPinned, ErrorsInVariablesDenseAndStructured) {
    struct Case {
        Loss loss;
        bool structured;
        Pinned pin;
    };
    const Case cases[] = {
        {Loss::Linear, false, {{0x1.fe39ffeef92dep+0, 0x1.8112a1e3b5622p+0, 0x1.31244ee64e214p-8,
          0x1.84c164f2ad792p-4, 0x1.9be8ac3dc26b3p-3, 0x1.3573349dc5ecdp-2, 0x1.9eb0d5c0145d6p-2,
          0x1.ffc39071bbeb6p-2, 0x1.3275556c291cep-1, 0x1.65f1d042fa083p-1, 0x1.9a749bd5dfbfp-1,
          0x1.cd62bfc26d5c1p-1, 0x1.ff94f93c6fcc8p-1, 0x1.1916361547199p+0}, 0x1.468a60e6f683ep+1, 15, 12, 2}},
        {Loss::Linear, true, {{0x1.fe39ffef22737p+0, 0x1.8112a1e3bccf4p+0, 0x1.31244edcb8d24p-8,
          0x1.84c164f1a7632p-4, 0x1.9be8ac3d636e9p-3, 0x1.3573349d922c1p-2, 0x1.9eb0d5bfdca3p-2,
          0x1.ffc3907173288p-2, 0x1.3275556c0edbfp-1, 0x1.65f1d042d5c28p-1, 0x1.9a749bd5bda86p-1,
          0x1.cd62bfc24aa25p-1, 0x1.ff94f93c4ab6p-1, 0x1.1916361534389p+0}, 0x1.468a60e6f6832p+1, 15, 12, 2}},
        {Loss::SoftL1, false, {{0x1.fde13850c531ep+0, 0x1.8136a2fc15b0ep+0, 0x1.3ecdaf6516d25p-8,
          0x1.8677f1370ca5ep-4, 0x1.9bde028f5a9adp-3, 0x1.365fcb4e9538ep-2, 0x1.9ef31d1ace52dp-2,
          0x1.0013b8e601795p-1, 0x1.328324baab091p-1, 0x1.660d4e01cb096p-1, 0x1.9a88566f58a3p-1,
          0x1.cd7397037ab4ep-1, 0x1.ff9ffa8a1317p-1, 0x1.19197780562f3p+0}, 0x1.1ff91cd5a42f4p+1, 20, 17, 2}},
        {Loss::SoftL1, true, {{0x1.fde1385021b5fp+0, 0x1.8136a2fc85387p+0, 0x1.3ecdaf925ad12p-8,
          0x1.8677f13954677p-4, 0x1.9bde029098b3cp-3, 0x1.365fcb4f0adbcp-2, 0x1.9ef31d1b2a098p-2,
          0x1.0013b8e621a09p-1, 0x1.328324babe1d7p-1, 0x1.660d4e01d0011p-1, 0x1.9a88566f4f2dp-1,
          0x1.cd73970363edfp-1, 0x1.ff9ffa89ecd01p-1, 0x1.191977803ba49p+0}, 0x1.1ff91cd5a444bp+1, 20, 17, 2}},
    };
    const ExponentialInVariables f;
    const std::vector<double> x0 = f.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.loss.name() << (c.structured ? ", structured" : ", dense"));
        LeastSquaresOptions options;
        options.loss = c.loss;
        const auto layout = c.structured ? std::optional(ExponentialInVariables::layout()) : std::nullopt;
        EXPECT_TRUE(matches(run(x0, std::vector<double>(x0.size(), -kInf), std::vector<double>(x0.size(), kInf), f,
                                options, layout),
                            c.pin));
    }
}

TEST(LeastSquaresHelpers, ScaledNormAndProjectedGradient) {
    EXPECT_EQ(scaled_norm_difference(std::vector<double>{}, std::vector<double>{}), 0.0);
    // Each component scaled by max(|b_i|, 1); the common length only.
    EXPECT_DOUBLE_EQ(scaled_norm_difference(std::vector<double>{13.0, 0.5, 9.0}, std::vector<double>{10.0, 0.1}),
                     std::sqrt(0.09 + 0.16));
    const std::vector<double> lo = {0.0, 0.0, -kInf, 0.0}, hi = {1.0, 1.0, kInf, 1.0};
    struct Case {
        std::vector<double> g, x;
        double norm;
    };
    const Case cases[] = {
        {{5.0, -3.0, 0.5, 0.0}, {0.0, 1.0, 0.0, 0.5}, 0.5},   // both bound components leave the box
        {{-5.0, 3.0, 0.5, 0.0}, {0.0, 1.0, 0.0, 0.5}, 5.0},   // pointing inwards: counted
        {{kNaN, 2.0, -7.0, 1.0}, {0.5, 0.5, 0.0, 0.5}, 7.0},  // NaN passed over
        {{kNaN, kNaN, kNaN, kNaN}, {0.5, 0.5, 0.0, 0.5}, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(projected_gradient_norm(c.g, c.x, lo, hi), c.norm);
}

}  // namespace
