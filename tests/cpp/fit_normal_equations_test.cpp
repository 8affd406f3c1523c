#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/normal_equations.hpp"
#include "test_support.hpp"

namespace {

using molvarine::fit::FitError;
using molvarine::fit::hold_fixed;
using molvarine::fit::NormalSystem;
using molvarine::fit::StructuredLayout;
using molvarine::fit::normal_equations_for_layout;
using molvarine::fit::solve_normal_step;
using molvarine::fit::solve_scaled_linear_system;
using molvarine::test_support::kEps;

std::vector<double> matvec(const std::vector<double>& a, const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> y(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) y[i] += a[i * n + j] * x[j];
    return y;
}

TEST(ScaledLinearSystem, SolvesBadlyScaledSystems) {
    // Rows and columns spanning 24 orders of magnitude: the Jacobi scaling makes it easy.
    const std::vector<double> a = {4e12, 2e6, 1e-6, 2e6, 3.0, 1e-9, 1e-6, 1e-9, 2e-12};
    const std::vector<double> x = {1e-6, -2.0, 3e6};
    const std::vector<double> b = matvec(a, x);
    const auto got = solve_scaled_linear_system(a, b, 3);
    ASSERT_TRUE(got.has_value()) << got.error();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], x[i], 1e-12 * std::fabs(x[i])) << i;
    // A pivot that needs a row exchange: zero leading diagonal.
    const std::vector<double> swap = {0.0, 2.0, 3.0, 1.0};
    const auto s = solve_scaled_linear_system(swap, std::vector<double>{4.0, 5.0}, 2);
    ASSERT_TRUE(s.has_value());
    EXPECT_DOUBLE_EQ((*s)[0], 1.0);
    EXPECT_DOUBLE_EQ((*s)[1], 2.0);
}

TEST(ScaledLinearSystem, DimensionsAndSingularity) {
    const auto dims = FitError::invalid_input("invalid scaled linear system dimensions");
    EXPECT_EQ(solve_scaled_linear_system(std::vector<double>(4, 1.0), std::vector<double>(3, 1.0), 2).error(), dims);
    EXPECT_EQ(solve_scaled_linear_system(std::vector<double>(3, 1.0), std::vector<double>(2, 1.0), 2).error(), dims);
    EXPECT_TRUE(solve_scaled_linear_system({}, {}, 0)->empty());

    struct Case {
        const char* label;
        std::vector<double> a;
        bool singular;
    };
    // Unit diagonals keep the scaling exact: after elimination the last pivot is
    // 1 - a^2, against the threshold 2 eps * max(max|W|, 1) = 2 eps.
    const double at = 1.0 - kEps;       // 1 - a^2 = 2 eps exactly: singular (inclusive)
    const double above = 1.0 - 2 * kEps;  // 1 - a^2 = 4 eps: solvable
    const Case cases[] = {
        {"pivot equal to the threshold", {1.0, at, at, 1.0}, true},
        {"pivot twice the threshold", {1.0, above, above, 1.0}, false},
        // Tiny entries: the floor 1 keeps the threshold at n eps, so 1e-20 is singular.
        {"all entries far below one", {0.0, 1e-20, 1e-20, 0.0}, true},
        {"zero matrix", {0.0, 0.0, 0.0, 0.0}, true},
        {"rank one", {1.0, 2.0, 2.0, 4.0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto got = solve_scaled_linear_system(c.a, std::vector<double>{1.0, 1.0}, 2);
        if (c.singular) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), FitError::singular_system());
        } else {
            EXPECT_TRUE(got.has_value());
        }
    }
}

TEST(NormalSteps, DampingScalesTheDiagonalAndLeavesTheSystemIntact) {
    // A zero diagonal entry is damped by the damping itself, a non-zero one by damping * |d|.
    NormalSystem system{NormalSystem::Dense{{0.0, 0.0, 0.0, -4.0}, 2}};
    const std::vector<double> gradient = {-1.0, -8.0};
    for (double damping : {0.5, 2.0}) {
        const auto step = solve_normal_step(system, gradient, damping);
        ASSERT_TRUE(step.has_value());
        EXPECT_DOUBLE_EQ((*step)[0], 1.0 / damping);
        EXPECT_DOUBLE_EQ((*step)[1], 8.0 / (-4.0 + damping * 4.0));
    }
    EXPECT_EQ(std::get<NormalSystem::Dense>(system.form).matrix, (std::vector<double>{0.0, 0.0, 0.0, -4.0}));
}

// A Jacobian of g globals, P points and L latent coordinates that respects the
// structure, with a "foreign" entry in another point's latent column when asked.
struct Structured {
    std::size_t g, P, L;
    std::size_t m() const { return (L + 1) * P; }
    std::size_t n() const { return g + L * P; }
    std::vector<double> jacobian(std::mt19937& rng, bool foreign) const {
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        std::vector<double> j(m() * n(), 0.0);
        for (std::size_t i = 0; i < m(); ++i) {
            const std::size_t p = i % P;
            for (std::size_t c = 0; c < g; ++c) j[i * n() + c] = u(rng);
            for (std::size_t k = 0; k < L; ++k) j[i * n() + g + k * P + p] = u(rng);
        }
        if (foreign) j[0 * n() + g + (1 % P)] = 1e3;  // row of point 0, latent column of point 1
        return j;
    }
};

TEST(NormalSteps, StructuredEqualsDense) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0), w(0.2, 1.0);
    for (const Structured s : {Structured{2, 5, 1}, Structured{3, 4, 2}, Structured{1, 1, 3}, Structured{0, 3, 2},
                               Structured{2, 3, 0}}) {
        SCOPED_TRACE(::testing::Message() << "g " << s.g << " P " << s.P << " L " << s.L);
        const auto j = s.jacobian(rng, false);
        std::vector<double> r(s.m()), weights(s.m());
        for (auto& v : r) v = u(rng);
        for (auto& v : weights) v = w(rng);
        const auto dense = normal_equations_for_layout(j, r, weights, s.m(), s.n(), std::nullopt);
        const auto structured =
            normal_equations_for_layout(j, r, weights, s.m(), s.n(), StructuredLayout{s.g, s.P, s.L});
        // The gradient is J^T W r, not negated, the same in both forms.
        for (std::size_t c = 0; c < s.n(); ++c) {
            double expected = 0.0;
            for (std::size_t i = 0; i < s.m(); ++i) expected += j[i * s.n() + c] * weights[i] * r[i];
            EXPECT_NEAR(dense.gradient[c], expected, 1e-14);
            EXPECT_NEAR(structured.gradient[c], expected, 1e-14);
        }
        for (double damping : {1e-3, 1.0}) {
            const auto a = solve_normal_step(dense.system, dense.gradient, damping);
            const auto b = solve_normal_step(structured.system, structured.gradient, damping);
            ASSERT_TRUE(a.has_value()) << a.error();
            ASSERT_TRUE(b.has_value()) << b.error();
            double largest = 0.0;
            for (double v : *a) largest = std::max(largest, std::fabs(v));
            for (std::size_t c = 0; c < s.n(); ++c) EXPECT_NEAR((*a)[c], (*b)[c], 1e-10 * largest) << c;
        }
    }
}

TEST(NormalSteps, StructuredFormIgnoresForeignLatentEntries) {
    std::mt19937 rng(7);
    const Structured s{2, 3, 2};
    const auto clean = s.jacobian(rng, false);
    auto foreign = clean;
    foreign[0 * s.n() + s.g + 1] = 1e3;
    const std::vector<double> r(s.m(), 0.5), weights(s.m(), 1.0);
    const StructuredLayout layout{s.g, s.P, s.L};
    const auto a = normal_equations_for_layout(clean, r, weights, s.m(), s.n(), layout);
    const auto b = normal_equations_for_layout(foreign, r, weights, s.m(), s.n(), layout);
    const auto& sa = std::get<NormalSystem::Structured>(a.system.form);
    const auto& sb = std::get<NormalSystem::Structured>(b.system.form);
    EXPECT_EQ(sa.global_block, sb.global_block);
    EXPECT_EQ(sa.coupling, sb.coupling);
    EXPECT_EQ(sa.point_blocks, sb.point_blocks);
    EXPECT_EQ(a.gradient, b.gradient);
}

TEST(NormalSteps, SingularPointBlockFailsTheWholeStep) {
    // Point 1 has no latent sensitivity at all: its block is zero and, undamped,
    // singular, although the global block is regular.
    const Structured s{1, 2, 1};
    const std::vector<double> j = {1.0, 1.0, 0.0,   // row 0: point 0
                                   2.0, 0.0, 0.0,   // row 1: point 1, no latent entry
                                   0.0, 1.0, 0.0,   // row 2: point 0
                                   1.0, 0.0, 0.0};  // row 3: point 1
    const std::vector<double> r(4, 1.0), w(4, 1.0);
    const auto eq = normal_equations_for_layout(j, r, w, s.m(), s.n(), StructuredLayout{1, 2, 1});
    const auto step = solve_normal_step(eq.system, eq.gradient, 0.0);
    ASSERT_FALSE(step.has_value());
    EXPECT_EQ(step.error(), FitError::singular_system());
    // Damped, the zero diagonal becomes the damping and the step exists.
    EXPECT_TRUE(solve_normal_step(eq.system, eq.gradient, 1e-3).has_value());
}

// The step with some parameters held, against the damped system of the free ones
// solved on its own: held components exactly zero, the others that system's solution.
TEST(HeldParameters, DenseStepIsTheStepOfTheFreeParameters) {
    std::mt19937 rng(2718);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::size_t m = 9, n = 5;
    std::vector<double> j(m * n), r(m);
    for (auto& v : j) v = u(rng);
    for (auto& v : r) v = u(rng);
    const std::vector<double> w(m, 1.0);
    const std::vector<std::size_t> held = {1, 3}, free = {0, 2, 4};
    const auto original = normal_equations_for_layout(j, r, w, m, n, std::nullopt);
    auto equations = original;
    hold_fixed(equations, held);
    const auto& a = std::get<NormalSystem::Dense>(original.system.form).matrix;
    for (double damping : {0.0, 1e-3, 10.0}) {
        SCOPED_TRACE(damping);
        const auto step = solve_normal_step(equations.system, equations.gradient, damping);
        ASSERT_TRUE(step.has_value()) << step.error();
        for (std::size_t i : held) EXPECT_EQ((*step)[i], 0.0) << i;
        // The free rows and columns of the original matrix, damped as the engine damps.
        std::vector<double> reduced, rhs;
        for (std::size_t p : free) {
            for (std::size_t q : free) reduced.push_back(a[p * n + q] * (p == q ? 1.0 + damping : 1.0));
            rhs.push_back(-original.gradient[p]);
        }
        const auto expected = solve_scaled_linear_system(reduced, rhs, free.size());
        ASSERT_TRUE(expected.has_value());
        for (std::size_t k = 0; k < free.size(); ++k) {
            EXPECT_NEAR((*step)[free[k]], (*expected)[k], 1e-13 * std::fabs((*expected)[k])) << free[k];
        }
    }
}

TEST(HeldParameters, StructuredStepEqualsTheDenseOne) {
    // A global parameter, and latent coordinates of two points (one in each latent
    // dimension): the structured system must hold each where it reaches, the global
    // block and every coupling block for the global, one point's block and coupling
    // column for a latent coordinate.
    std::mt19937 rng(31415);
    std::uniform_real_distribution<double> u(-1.0, 1.0), w(0.2, 1.0);
    const Structured s{3, 4, 2};
    const auto j = s.jacobian(rng, false);
    std::vector<double> r(s.m()), weights(s.m());
    for (auto& v : r) v = u(rng);
    for (auto& v : weights) v = w(rng);
    const std::vector<std::size_t> held = {1, s.g + 0 * s.P + 2, s.g + 1 * s.P + 0};
    auto dense = normal_equations_for_layout(j, r, weights, s.m(), s.n(), std::nullopt);
    auto structured = normal_equations_for_layout(j, r, weights, s.m(), s.n(), StructuredLayout{s.g, s.P, s.L});
    hold_fixed(dense, held);
    hold_fixed(structured, held);
    EXPECT_EQ(dense.gradient, structured.gradient);
    for (double damping : {0.0, 1e-3, 1.0}) {
        SCOPED_TRACE(damping);
        const auto a = solve_normal_step(dense.system, dense.gradient, damping);
        const auto b = solve_normal_step(structured.system, structured.gradient, damping);
        ASSERT_TRUE(a.has_value()) << a.error();
        ASSERT_TRUE(b.has_value()) << b.error();
        for (std::size_t i : held) EXPECT_EQ((*b)[i], 0.0) << i;
        double largest = 0.0;
        for (double v : *a) largest = std::max(largest, std::fabs(v));
        for (std::size_t c = 0; c < s.n(); ++c) EXPECT_NEAR((*b)[c], (*a)[c], 1e-10 * largest) << c;
    }
}

TEST(NormalSteps, AStepThatIsNotFiniteIsAFailedSolve) {
    // Entries of 1e160 square to infinity in J^T J: the scaled solver meets NaN pivots,
    // which pass its singular test, and the step comes out NaN.
    const std::vector<double> j = {1e160, 0.0, 1e160, 1e160, 0.0, 1e160};
    const std::vector<double> r = {1.0, 1.0, 1.0}, w(3, 1.0);
    const auto eq = normal_equations_for_layout(j, r, w, 3, 2, std::nullopt);
    const auto step = solve_normal_step(eq.system, eq.gradient, 1e-3);
    ASSERT_FALSE(step.has_value());
    EXPECT_EQ(step.error(), FitError::singular_system());
}

}  // namespace
