// The decrease the undamped Gauss-Newton model predicts and its step, from a QR
// factorization of the weighted Jacobian: dense and structured, held parameters, rank
// deficiency, and against the normal equations solved in binary128.
#include "fit/gauss_newton.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "fit/normal_equations.hpp"
#include "fit_test_support.hpp"

namespace {

using namespace molvarine;
using test_support::kEps;
using test_support::kInf;
using test_support::kNaN;

using test_support::Quad;

struct Problem {
    std::size_t m = 0, n = 0;
    std::vector<double> jac;  // m x n, row-major
    std::vector<double> r;
    std::vector<double> w;
};

fit::GaussNewtonModel model(const Problem& p, std::vector<std::size_t> held = {},
                           const std::optional<fit::StructuredLayout>& layout = std::nullopt) {
    return fit::gauss_newton_model(p.jac, p.r, p.w, p.m, p.n, held, layout);
}

double decrease(const Problem& p, std::vector<std::size_t> held = {},
                const std::optional<fit::StructuredLayout>& layout = std::nullopt) {
    return model(p, std::move(held), layout).decrease;
}

// (J^T W J, J^T W r) accumulated in binary128: its 113 bits keep some 17 digits of
// what is solved from them even at cond(J^T W J) = 1e17.
struct QuadNormal {
    std::vector<Quad> a, g;
};

QuadNormal quad_normal(const Problem& p) {
    const std::size_t n = p.n;
    QuadNormal q{std::vector<Quad>(n * n, 0), std::vector<Quad>(n, 0)};
    for (std::size_t i = 0; i < p.m; ++i) {
        for (std::size_t c = 0; c < n; ++c) {
            const Quad t = Quad(p.jac[i * n + c]) * Quad(p.w[i]);
            q.g[c] += t * Quad(p.r[i]);
            for (std::size_t d = 0; d < n; ++d) q.a[c * n + d] += t * Quad(p.jac[i * n + d]);
        }
    }
    return q;
}

// The minimiser -(J^T W J)^-1 J^T W r of the model; full column rank.
std::vector<double> quad_normal_step(const Problem& p) {
    QuadNormal q = quad_normal(p);
    for (Quad& v : q.g) v = -v;
    const std::vector<Quad> x = test_support::solve_binary128(q.a, q.g, p.n, 1);
    return std::vector<double>(x.begin(), x.end());
}

// The model 1/2 sum w_i (r_i + (J d)_i)^2 at a step d.
double quad_model_value(const Problem& p, const std::vector<double>& d) {
    Quad sum = 0;
    for (std::size_t i = 0; i < p.m; ++i) {
        Quad e = p.r[i];
        for (std::size_t c = 0; c < p.n; ++c) e += Quad(p.jac[i * p.n + c]) * Quad(d[c]);
        sum += Quad(p.w[i]) * e * e;
    }
    return double(sum / 2);
}

// 1/2 g^T (J^T W J)^-1 g, g = J^T W r; J must have full column rank.
double quad_normal_decrease(const Problem& p) {
    const QuadNormal q = quad_normal(p);
    const std::vector<Quad> x = test_support::solve_binary128(q.a, q.g, p.n, 1);
    Quad s = 0;
    for (std::size_t c = 0; c < p.n; ++c) s += q.g[c] * x[c];
    return double(s / 2);
}

// The same problem without the given columns.
Problem without_columns(const Problem& p, const std::vector<std::size_t>& dropped) {
    Problem q{p.m, 0, {}, p.r, p.w};
    for (std::size_t i = 0; i < p.m; ++i) {
        for (std::size_t c = 0; c < p.n; ++c) {
            if (std::find(dropped.begin(), dropped.end(), c) == dropped.end()) q.jac.push_back(p.jac[i * p.n + c]);
        }
    }
    q.n = p.n - dropped.size();
    return q;
}

// The problem with two columns more: a repeat of column 1 and column 2 times 3.
Problem with_dependent_columns(const Problem& p) {
    Problem dup = p;
    dup.n = p.n + 2;
    dup.jac.clear();
    for (std::size_t i = 0; i < p.m; ++i) {
        for (std::size_t c = 0; c < p.n; ++c) dup.jac.push_back(p.jac[i * p.n + c]);
        dup.jac.push_back(p.jac[i * p.n + 1]);
        dup.jac.push_back(3.0 * p.jac[i * p.n + 2]);
    }
    return dup;
}

double half_sum_of_squares(const std::vector<double>& v, const std::vector<double>& w) {
    double s = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) s += w[i] * v[i] * v[i];
    return 0.5 * s;
}

// Each component of the step to within `relative` of its own binary128 value: the
// columns are scaled before the reduction, so a parameter in small units keeps its
// digits beside one in large units.
void expect_step_near(const std::vector<double>& step, const std::vector<double>& expected, double relative) {
    ASSERT_EQ(step.size(), expected.size());
    for (std::size_t c = 0; c < step.size(); ++c) {
        EXPECT_NEAR(step[c], expected[c], relative * std::abs(expected[c])) << "component " << c;
    }
}

// Columns 1, t, t^2 at t = i / (m - 1), residuals that no quadratic fits.
Problem quadratic_in_t(std::size_t m) {
    Problem p{m, 3, {}, {}, std::vector<double>(m, 1.0)};
    for (std::size_t i = 0; i < m; ++i) {
        const double t = double(i) / double(m - 1);
        p.jac.insert(p.jac.end(), {1.0, t, t * t});
        p.r.push_back(std::sin(7.0 * t) + 0.3 * std::cos(23.0 * t));
    }
    return p;
}

// A dense m x n problem of LCG entries in (-0.5, 0.5), columns scaled as given.
Problem random_problem(std::size_t m, const std::vector<double>& column_scales, unsigned long long seed) {
    const std::size_t n = column_scales.size();
    const auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
    };
    Problem p{m, n, {}, {}, std::vector<double>(m, 1.0)};
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t c = 0; c < n; ++c) p.jac.push_back(column_scales[c] * next());
        p.r.push_back(next());
    }
    return p;
}

// A structured problem: g globals, P points with L latent coordinates; point p's rows
// b P + p touch the globals and its own latent columns g + k P + p only.
Problem structured_problem(std::size_t g, std::size_t points, std::size_t l) {
    const std::size_t n = g + l * points, m = (l + 1) * points;
    Problem s{m, n, std::vector<double>(m * n, 0.0), {}, std::vector<double>(m, 1.0)};
    for (std::size_t b = 0; b <= l; ++b) {
        for (std::size_t p = 0; p < points; ++p) {
            const std::size_t r = b * points + p;
            for (std::size_t c = 0; c < g; ++c) {
                s.jac[r * n + c] = std::cos(0.7 * double(r) + 1.3 * double(c)) + 0.1 * double(c);
            }
            for (std::size_t k = 0; k < l; ++k) {
                s.jac[r * n + g + k * points + p] = (b == k + 1 ? 2.0 : 0.0) + 0.3 * std::sin(double(r + 3 * k + 1));
            }
            s.r.push_back(std::cos(1.9 * double(r) + 0.4));
        }
    }
    return s;
}

TEST(GaussNewtonDecrease, AgreesWithTheNormalEquationsInBinary128) {
    struct Case {
        const char* name;
        Problem p;
    };
    const Problem weighted = [] {
        Problem p = random_problem(9, {1.0, 1.0, 1.0}, 3);
        p.w = {1.0, 0.5, 0.25, 1e-3, 1.0, 0.9, 2e-16, 1.0, 0.7};
        return p;
    }();
    const Case cases[] = {
        {"quadratic, 20 rows", quadratic_in_t(20)},
        {"random 12 x 4", random_problem(12, {1.0, 1.0, 1.0, 1.0}, 11)},
        {"columns 1e12 apart", random_problem(12, {1e6, 1.0, 1e-6}, 5)},
        {"square", random_problem(4, {1.0, 1.0, 1.0, 1.0}, 17)},
        {"robust weights", weighted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = quad_normal_decrease(c.p);
        EXPECT_NEAR(decrease(c.p), expected, 1e-13 * expected);
    }
}

// Columns 1, t, t^2 with one row weighted 1e16 (sqrt: 1e8): cond(J^T W J) ~ 1e17. That
// row's residual is zero, so the decrease is the other rows' share, of order one
// beside the 1e16 of the normal matrix: the normal equations in double keep no digit
// of it (row 7: -0.33 for 1.80; at t = 0 the row (1, 0, 0) spares them). The
// reflections keep them wherever the heavy row sits (without row pivoting, met after
// light rows, it cost 7 digits).
TEST(GaussNewtonDecrease, StiffRowKeepsItsDigits) {
    for (const std::size_t row : {0u, 7u, 19u}) {
        for (const double weight : {1.0, 1e12, 1e16}) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " weighted " << weight);
            Problem p = quadratic_in_t(20);
            p.w[row] = weight;
            p.r[row] = 0.0;
            const double expected = quad_normal_decrease(p);
            EXPECT_NEAR(decrease(p), expected, 1e-12 * expected);
            if (weight < 1e16 || row == 0) continue;
            auto eq = fit::normal_equations_for_layout(p.jac, p.r, p.w, p.m, p.n, std::nullopt);
            const auto step = fit::solve_normal_step(eq.system, eq.gradient, 0.0);
            if (!step) continue;  // refused as singular (row 19): no digits either
            double slope = 0.0;
            for (std::size_t j = 0; j < p.n; ++j) slope += eq.gradient[j] * (*step)[j];
            EXPECT_GT(std::abs(-0.5 * slope - expected), 1e-6 * expected) << "the normal equations kept digits";
        }
    }
    // Rows of three weights, the heaviest last.
    Problem p = quadratic_in_t(20);
    p.w[3] = 1e8;
    p.w[11] = 1e12;
    p.w[19] = 1e16;
    p.r[19] = 0.0;
    const double expected = quad_normal_decrease(p);
    EXPECT_NEAR(decrease(p), expected, 1e-12 * expected);
}

// A residual in the range of J is removed whole; one orthogonal to it not at all. On
// t = -2..2 the values (-1, 2, 0, -2, 1) of the cubic orthogonal polynomial are
// orthogonal to 1, t and t^2 exactly.
TEST(GaussNewtonDecrease, ResidualInTheRangeOrOrthogonalToIt) {
    Problem p{5, 3, {}, {}, {1.0, 1.0, 1.0, 1.0, 1.0}};
    for (int t = -2; t <= 2; ++t) p.jac.insert(p.jac.end(), {1.0, double(t), double(t * t)});

    p.r = {};
    for (int t = -2; t <= 2; ++t) p.r.push_back(3.0 - 2.0 * t + 0.5 * t * t);
    EXPECT_NEAR(decrease(p), half_sum_of_squares(p.r, p.w), 64 * kEps * half_sum_of_squares(p.r, p.w));
    p.w = {0.25, 4.0, 1.0, 9.0, 0.5};  // weights change nothing in the range
    EXPECT_NEAR(decrease(p), half_sum_of_squares(p.r, p.w), 64 * kEps * half_sum_of_squares(p.r, p.w));

    p.w = {1.0, 1.0, 1.0, 1.0, 1.0};
    p.r = {-1.0, 2.0, 0.0, -2.0, 1.0};
    const double d = decrease(p);
    EXPECT_GE(d, 0.0);
    EXPECT_LE(d, 16 * kEps * kEps * half_sum_of_squares(p.r, p.w) + 1e-30);
    EXPECT_LT(d, 1e-28);
}

// Held columns and duplicated columns leave the decrease of the problem without them.
TEST(GaussNewtonDecrease, HeldAndDuplicatedColumnsDropOut) {
    const Problem p = random_problem(10, {1.0, 2.0, 0.5, 1.0}, 29);
    for (const std::vector<std::size_t>& held : {std::vector<std::size_t>{1}, {0, 3}, {0, 1, 2}}) {
        SCOPED_TRACE(held.size());
        const Problem reduced = without_columns(p, held);
        EXPECT_DOUBLE_EQ(decrease(p, held), decrease(reduced));
        EXPECT_NEAR(decrease(p, held), quad_normal_decrease(reduced), 1e-13 * quad_normal_decrease(reduced));
    }
    EXPECT_EQ(decrease(p, {0, 1, 2, 3}), 0.0);  // nothing free: no decrease

    const Problem dup = with_dependent_columns(p);
    const double expected = quad_normal_decrease(p);
    EXPECT_NEAR(decrease(dup), expected, 1e-13 * expected);
    // Held out, the duplicate's twin stands in for it.
    EXPECT_NEAR(decrease(dup, {1, 2}), expected, 1e-13 * expected);
}

// Robust weights enter as sqrt(w) on the rows of J and r: the same as that linear
// problem with unit weights (weights that are squares keep the roots exact).
TEST(GaussNewtonDecrease, RobustWeightsScaleTheRowsByTheirRoots) {
    Problem p = random_problem(8, {1.0, 1.0, 1.0}, 41);
    p.w = {0.25, 1.0, 1.0 / 16.0, 4.0, 1.0, 0.0625, 1.0, 0.25};
    Problem scaled = p;
    for (std::size_t i = 0; i < p.m; ++i) {
        const double root = std::sqrt(p.w[i]);
        for (std::size_t c = 0; c < p.n; ++c) scaled.jac[i * p.n + c] *= root;
        scaled.r[i] *= root;
        scaled.w[i] = 1.0;
    }
    EXPECT_DOUBLE_EQ(decrease(p), decrease(scaled));
    Problem unweighted = p;
    unweighted.w.assign(p.m, 1.0);
    EXPECT_GT(std::abs(decrease(p) - decrease(unweighted)), 1e-3 * decrease(unweighted));
}

TEST(GaussNewtonDecrease, UnusableInputGivesNaN) {
    const Problem good = random_problem(6, {1.0, 1.0}, 7);
    ASSERT_FALSE(std::isnan(decrease(good)));
    struct Case {
        const char* name;
        std::size_t vector, index;  // 0: jac, 1: r, 2: w
        double value;
    };
    const Case cases[] = {
        {"NaN in the Jacobian", 0, 5, kNaN},   {"infinite Jacobian entry", 0, 0, -kInf},
        {"infinite residual", 1, 3, kInf},     {"NaN residual", 1, 0, kNaN},
        {"infinite weight", 2, 2, kInf},       {"NaN weight", 2, 5, kNaN},
        {"negative weight", 2, 1, -0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p = good;
        std::vector<double>& v = c.vector == 0 ? p.jac : c.vector == 1 ? p.r : p.w;
        v[c.index] = c.value;
        EXPECT_TRUE(std::isnan(decrease(p)));
    }
    Problem short_r = good;
    short_r.r.pop_back();
    EXPECT_TRUE(std::isnan(decrease(short_r)));
    EXPECT_TRUE(std::isnan(fit::gauss_newton_model(good.jac, good.r, good.w, good.m, good.n + 1, {}, std::nullopt).decrease));
    // A layout that does not describe m x n.
    EXPECT_TRUE(std::isnan(decrease(good, {}, fit::StructuredLayout{1, 2, 2})));
    // A structured problem with one entry of a point's own block poisoned.
    Problem s = structured_problem(2, 3, 1);
    s.jac[4 * s.n + 2 + 1] = kNaN;
    EXPECT_TRUE(std::isnan(decrease(s, {}, fit::StructuredLayout{2, 3, 1})));
}

// The structured elimination is the dense factorization reordered: with every latent
// block of full rank both give the decrease and the step of the normal equations (the
// step: the globals from the stacked rows, then each point's latent coordinates from
// its own block with the globals' step carried over).
TEST(GaussNewtonDecreaseStructured, EqualsTheDenseModel) {
    struct Case {
        const char* name;
        std::size_t g, points, l;
        std::vector<std::size_t> held;
    };
    const Case cases[] = {
        {"one latent coordinate", 2, 6, 1, {}},
        {"two latent coordinates", 3, 5, 2, {}},
        {"a global held", 3, 5, 2, {1}},
        {"latent coordinates held", 3, 5, 2, {3 + 0 * 5 + 2, 3 + 1 * 5 + 4}},
        {"every global held", 2, 4, 1, {0, 1}},
        {"no globals", 0, 4, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p = structured_problem(c.g, c.points, c.l);
        p.w[1] = 0.3;
        p.w[p.m - 1] = 1e-6;
        const double structured = decrease(p, c.held, fit::StructuredLayout{c.g, c.points, c.l});
        const double dense = decrease(p, c.held);
        const double expected = quad_normal_decrease(without_columns(p, c.held));
        EXPECT_NEAR(dense, expected, 1e-12 * expected);
        EXPECT_NEAR(structured, expected, 1e-12 * expected);

        std::vector<double> expected_step(p.n, 0.0);
        const std::vector<double> reduced = quad_normal_step(without_columns(p, c.held));
        for (std::size_t col = 0, k = 0; col < p.n; ++col) {
            if (std::find(c.held.begin(), c.held.end(), col) == c.held.end()) expected_step[col] = reduced[k++];
        }
        expect_step_near(model(p, c.held).step, expected_step, 1e-11);
        expect_step_near(model(p, c.held, fit::StructuredLayout{c.g, c.points, c.l}).step, expected_step, 1e-11);
    }
}

// Global 0 moves each point's rows along that point's own latent column: the latent
// coordinates absorb it whole, and what the elimination leaves of it is rounding
// noise. Scaled by its norm before elimination the noise stays under the threshold;
// brought to unit norm it would count as a direction and add noise to the decrease.
TEST(GaussNewtonDecreaseStructured, GlobalAbsorbedByTheLatentCoordinatesAddsNothing) {
    const std::size_t g = 2, points = 7, l = 1;
    Problem p = structured_problem(g, points, l);
    for (std::size_t b = 0; b <= l; ++b) {
        for (std::size_t q = 0; q < points; ++q) {
            const std::size_t r = b * points + q;
            p.jac[r * p.n + 0] = (0.3 + 0.17 * double(q)) * p.jac[r * p.n + g + q];
        }
    }
    const Problem identifiable = without_columns(p, {0});
    const double expected = quad_normal_decrease(identifiable);
    const fit::StructuredLayout layout{g, points, l};
    EXPECT_NEAR(decrease(p, {}, layout), expected, 1e-12 * expected);
    EXPECT_NEAR(decrease(p), expected, 1e-12 * expected);
}

// Each of four points has latent columns s (1, 0, 0) and s (1, delta, 0) over its three
// rows, the one global (0, 1, 1). Above (L+1) eps, whatever the units s, the latent
// pair spans the first two rows and the global takes the third of every point;
// below, the pair is one direction and the global shares rows 1 and 2. (The dense
// threshold max(m, n) eps = 12 eps would call 1e-15 a dependence.)
TEST(GaussNewtonDecreaseStructured, RankOfAPointsLatentBlock) {
    const std::size_t points = 4, l = 2, n = 1 + l * points, m = (l + 1) * points;
    struct Case {
        const char* name;
        double s, delta;
        bool full_rank;
    };
    const Case cases[] = {
        {"delta above (L+1) eps", 1.0, 1e-15, true},
        {"delta below (L+1) eps", 1.0, 5e-16, false},
        {"delta above, tiny units", 1e-20, 1e-15, true},
        {"delta below, huge units", 1e20, 5e-16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p{m, n, std::vector<double>(m * n, 0.0), std::vector<double>(m), std::vector<double>(m, 1.0)};
        const auto row = [&](std::size_t b, std::size_t q) { return p.jac.data() + (b * points + q) * n; };
        for (std::size_t q = 0; q < points; ++q) {
            row(0, q)[1 + q] = row(0, q)[1 + points + q] = c.s;
            row(1, q)[1 + points + q] = c.s * c.delta;
            row(1, q)[0] = row(2, q)[0] = 1.0;
        }
        for (std::size_t i = 0; i < m; ++i) p.r[i] = 0.25 * double((i * 7) % 5) - 0.6;
        const auto r = [&](std::size_t b, std::size_t q) { return p.r[b * points + q]; };
        double latent = 0.0, along_global = 0.0;
        for (std::size_t q = 0; q < points; ++q) {
            latent += r(0, q) * r(0, q) + (c.full_rank ? r(1, q) * r(1, q) : 0.0);
            along_global += r(2, q) + (c.full_rank ? 0.0 : r(1, q));
        }
        const double global_rows = double(c.full_rank ? points : 2 * points);
        const double expected = 0.5 * (latent + along_global * along_global / global_rows);
        EXPECT_NEAR(decrease(p, {}, fit::StructuredLayout{1, points, l}), expected, 1e-14 * expected);
    }
}

// A stiff structured problem: rows weighted 1e16, as observations known far better
// than the others, first in their point or after light ones; every point's, or a
// single one whose residual is zero (the decrease is then the light rows' share).
// The latent elimination and the globals' stage keep the digits the normal equations
// lose, in the structured and the dense reduction alike.
TEST(GaussNewtonDecreaseStructured, StiffRowsKeepTheirDigits) {
    const std::size_t g = 3, points = 6, l = 2;
    for (const bool single : {false, true}) {
        for (const std::size_t b : {0u, 1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << "row " << b << (single ? " of point 2" : " of every point"));
            Problem p = structured_problem(g, points, l);
            for (std::size_t q = 0; q < points; ++q) {
                if (single && q != 2) continue;
                p.w[b * points + q] = 1e16;
                if (single) p.r[b * points + q] = 0.0;
            }
            const double expected = quad_normal_decrease(p);
            EXPECT_NEAR(decrease(p, {}, fit::StructuredLayout{g, points, l}), expected, 1e-10 * expected);
            EXPECT_NEAR(decrease(p), expected, 1e-10 * expected);
        }
    }
}

// ---------------------------------------------------------------- the step

TEST(GaussNewtonStep, SolvesTheNormalEquationsInBinary128) {
    struct Case {
        const char* name;
        Problem p;
    };
    Problem weighted = random_problem(9, {1.0, 1.0, 1.0}, 3);
    weighted.w = {1.0, 0.5, 0.25, 1e-3, 1.0, 0.9, 2e-16, 1.0, 0.7};
    Problem stiff = quadratic_in_t(20);
    stiff.w[7] = 1e16;
    stiff.r[7] = 0.0;
    const Case cases[] = {
        {"quadratic, 20 rows", quadratic_in_t(20)},
        {"columns 1e12 apart", random_problem(12, {1e6, 1.0, 1e-6}, 5)},
        {"square", random_problem(4, {1.0, 1.0, 1.0, 1.0}, 17)},
        {"robust weights", weighted},
        {"one row weighted 1e16", stiff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_step_near(model(c.p).step, quad_normal_step(c.p), 1e-10);
    }
}

TEST(GaussNewtonStep, HeldParametersStayWhereTheyAre) {
    const Problem p = random_problem(10, {1.0, 2.0, 0.5, 1.0}, 29);
    for (const std::vector<std::size_t>& held : {std::vector<std::size_t>{1}, {0, 3}, {0, 1, 2, 3}}) {
        SCOPED_TRACE(held.size());
        const std::vector<double> step = model(p, held).step;
        ASSERT_EQ(step.size(), p.n);
        std::vector<double> free_part;
        for (std::size_t c = 0; c < p.n; ++c) {
            if (std::find(held.begin(), held.end(), c) != held.end()) {
                EXPECT_EQ(step[c], 0.0) << "held parameter " << c;
            } else {
                free_part.push_back(step[c]);
            }
        }
        if (!free_part.empty()) expect_step_near(free_part, quad_normal_step(without_columns(p, held)), 1e-12);
    }
}

// Duplicated columns: the model's minimisers form a line, and the step must be one of
// them: the model there lies below its value at 0 by exactly the decrease.
TEST(GaussNewtonStep, RankDeficientStepReachesTheModelsMinimum) {
    const Problem p = random_problem(10, {1.0, 2.0, 0.5, 1.0}, 29);
    const Problem dup = with_dependent_columns(p);
    const fit::GaussNewtonModel m = model(dup);
    const double cost = half_sum_of_squares(dup.r, dup.w);
    const double minimum = cost - quad_normal_decrease(p);
    EXPECT_NEAR(quad_model_value(dup, m.step), minimum, 1e-13 * cost);
    EXPECT_NEAR(cost - m.decrease, minimum, 1e-13 * cost);
    for (const double d : m.step) EXPECT_TRUE(std::isfinite(d));
}

TEST(GaussNewtonStep, UnusableInputGivesNoStep) {
    Problem p = random_problem(6, {1.0, 1.0}, 7);
    p.r[2] = kNaN;
    EXPECT_TRUE(model(p).step.empty());
}

}  // namespace
