// Parameter covariance from a Jacobian (dense, profiled, structured) and the
// symmetric pseudoinverse behind it.
#include "fit/covariance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fit_test_support.hpp"
#include "test_support.hpp"

namespace {

using namespace molvarine;
using fit::FitResult;

using test_support::expect_covariance_near;
using test_support::kEps;
using test_support::kInf;
using test_support::kNaN;

constexpr const char* kDenseDims = "invalid Jacobian dimensions for covariance";
constexpr const char* kStructuredDims = "invalid structured Jacobian dimensions for covariance";
constexpr const char* kBadMatrix = "invalid symmetric matrix for pseudoinverse";
constexpr const char* kIndefinite = "information matrix must be positive semidefinite";

using test_support::same_bits;

std::vector<double> leading_block(const std::vector<double>& a, std::size_t n, std::size_t k) {
    std::vector<double> out(k * k);
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) out[i * k + j] = a[i * n + j];
    }
    return out;
}

// Inverse of a 3 x 3 matrix by cofactors: nothing in common with an eigen-decomposition.
template <class T>
std::vector<T> inverse3(const std::vector<T>& a) {
    const auto m = [&](int i, int j) { return a[i * 3 + j]; };
    const auto cof = [&](int i, int j) {
        const int r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
        return m(r0, c0) * m(r1, c1) - m(r0, c1) * m(r1, c0);
    };
    const T det = m(0, 0) * cof(0, 0) + m(0, 1) * cof(0, 1) + m(0, 2) * cof(0, 2);
    std::vector<T> inv(9);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) inv[j * 3 + i] = cof(i, j) / det;
    }
    return inv;
}

std::vector<double> gram(const std::vector<double>& j, std::size_t m, std::size_t n) {
    std::vector<double> out(n * n, 0.0);
    for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) out[a * n + b] += j[r * n + a] * j[r * n + b];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------
// Pseudoinverse

TEST(SymmetricPseudoinverse, OneByOne) {
    for (double a : {4.0, 3.0, 0.1, 1e-300, 1e300}) {
        SCOPED_TRACE(a);
        const auto r = test_support::fit_value(fit::symmetric_pseudoinverse(std::vector<double>{a}, 1, 1));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0], 1.0 / a, 4.0 * kEps / a);
    }
    EXPECT_EQ(test_support::fit_value(fit::symmetric_pseudoinverse(std::vector<double>{0.0}, 1, 1)), std::vector<double>{0.0});
    EXPECT_EQ(test_support::invalid_input_message(fit::symmetric_pseudoinverse(std::vector<double>{-2.0}, 1, 1)), kIndefinite);
    EXPECT_EQ(test_support::invalid_input_message(fit::symmetric_pseudoinverse(std::vector<double>{-1e-300}, 1, 1)), kIndefinite);
}

TEST(SymmetricPseudoinverse, RefusesUnusableMatrices) {
    struct Case {
        const char* name;
        std::vector<double> a;
        std::size_t n;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0, kBadMatrix},
        {"wrong length", {1.0, 0.0, 0.0}, 2, kBadMatrix},
        {"NaN off the diagonal", {1.0, kNaN, 0.0, 1.0}, 2, kBadMatrix},
        {"infinite diagonal", {kInf, 0.0, 0.0, 1.0}, 2, kBadMatrix},
        {"indefinite", {1.0, 2.0, 2.0, 1.0}, 2, kIndefinite},
        {"zero variance with a coupling", {0.0, 1.0, 1.0, 1.0}, 2, kIndefinite},
        {"coupling far above the diagonals", {1e-300, 1e300, 1e300, 1e-300}, 2, kIndefinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::invalid_input_message(fit::symmetric_pseudoinverse(c.a, c.n, c.n)), c.message);
    }
}

TEST(SymmetricPseudoinverse, UsesTheSymmetricPart) {
    const auto asym = test_support::fit_value(fit::symmetric_pseudoinverse(std::vector<double>{3.0, 1.0, 2.0, 2.0}, 2, 2));
    const auto sym = test_support::fit_value(fit::symmetric_pseudoinverse(std::vector<double>{3.0, 1.5, 1.5, 2.0}, 2, 2));
    EXPECT_TRUE(same_bits(asym, sym));
    // inv([[3, 1.5], [1.5, 2]]) = [[2, -1.5], [-1.5, 3]] / 3.75
    expect_covariance_near(sym, {2.0 / 3.75, -1.5 / 3.75, -1.5 / 3.75, 3.0 / 3.75}, 2, 1e-14);
}

// The naive classical Jacobi: the whole upper triangle searched before each rotation.
fit::detail::JacobiEigen naive_jacobi(std::vector<double> w, std::size_t n, double theta,
                                      std::size_t max_rotations) {
    fit::detail::JacobiEigen out;
    out.v.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) out.v[i * n + i] = 1.0;
    while (out.rotations < max_rotations) {
        double largest = 0.0;
        std::size_t p = 0, q = 0;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                if (std::abs(w[i * n + j]) > largest) {
                    largest = std::abs(w[i * n + j]);
                    p = i;
                    q = j;
                }
            }
        }
        if (theta >= largest) break;
        const double apq = w[p * n + q];
        const double phi = (w[q * n + q] - w[p * n + p]) / (apq + apq);
        const double t = phi >= 0.0 ? 1.0 / (phi + std::sqrt(phi * phi + 1.0))
                                    : -1.0 / (std::sqrt(phi * phi + 1.0) - phi);
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == p || k == q) continue;
            const double a = w[k * n + p], b = w[k * n + q];
            w[k * n + p] = w[p * n + k] = c * a - s * b;
            w[k * n + q] = w[q * n + k] = s * a + c * b;
        }
        w[p * n + p] -= t * apq;
        w[q * n + q] += t * apq;
        w[p * n + q] = w[q * n + p] = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const double a = out.v[k * n + p], b = out.v[k * n + q];
            out.v[k * n + p] = c * a - s * b;
            out.v[k * n + q] = s * a + c * b;
        }
        ++out.rotations;
    }
    out.w = std::move(w);
    return out;
}

// The cached search must pick the very same pair as the full search at every step,
// ties included (equal magnitudes: the first in row-major order), so the bits agree.
TEST(JacobiEigen, CachedSearchRotatesLikeTheFullSearch) {
    struct Case {
        const char* name;
        std::size_t n;
        std::vector<double> w;
        std::size_t max_rotations;
    };
    const auto symmetric = [](std::size_t n, auto entry) {
        std::vector<double> w(n * n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j <= i; ++j) w[i * n + j] = w[j * n + i] = entry(i, j);
        }
        return w;
    };
    unsigned long long state = 12345;
    const auto random = [&](std::size_t, std::size_t) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    };
    std::vector<Case> cases;
    cases.push_back({"random 40 x 40", 40, symmetric(40, random), 64 * 40 * 40});
    cases.push_back({"ones off the diagonal (ties everywhere)", 12,
                     symmetric(12, [](std::size_t i, std::size_t j) { return i == j ? double(i) : 1.0; }),
                     64 * 12 * 12});
    cases.push_back({"small integers with signs", 15,
                     symmetric(15, [](std::size_t i, std::size_t j) { return double(int((i * 3 + j * 5) % 5) - 2); }),
                     64 * 15 * 15});
    cases.push_back({"stopped by the rotation limit", 30, symmetric(30, random), 57});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double largest = 0.0;
        for (double x : c.w) largest = std::max(largest, std::abs(x));
        const double theta = static_cast<double>(c.n) * kEps * largest;
        const auto fast = fit::detail::jacobi_eigen(c.w, c.n, theta, c.max_rotations);
        const auto slow = naive_jacobi(c.w, c.n, theta, c.max_rotations);
        EXPECT_GT(fast.rotations, 0u);
        EXPECT_EQ(fast.rotations, slow.rotations);
        EXPECT_TRUE(same_bits(fast.w, slow.w));
        EXPECT_TRUE(same_bits(fast.v, slow.v));
    }
}

// ---------------------------------------------------------------------------------
// Dense covariance

// A linear model A = B diag(scale): inv(A^T A) = diag(1/scale) inv(B^T B) diag(1/scale).
const std::vector<double> kDesign = {1.0, 0.0, 2.0, 1.0, 1.0, 0.0, 1.0, 2.0, 1.0, 1.0, 3.0, -1.0, 1.0, 4.0, 3.0};

std::vector<double> scaled_design(const double (&scale)[3]) {
    std::vector<double> a = kDesign;
    for (std::size_t r = 0; r < 5; ++r) {
        for (std::size_t c = 0; c < 3; ++c) a[r * 3 + c] *= scale[c];
    }
    return a;
}

std::vector<double> scaled_design_covariance(const double (&scale)[3]) {
    auto inv = inverse3(gram(kDesign, 5, 3));
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) inv[i * 3 + j] = inv[i * 3 + j] / scale[i] / scale[j];
    }
    return inv;
}

// Columns 1e8 apart in scale put the eigenvalues of the unscaled A^T A 1e16 apart, so
// a threshold relative to the largest one would drop a well-determined direction.
TEST(ParameterCovariance, LinearModelInAnyUnitsIsTheInverseOfAtA) {
    const double scales[][3] = {{1.0, 1.0, 1.0}, {1e4, 1e-4, 1.0}, {1.0, 1e-8, 1.0}, {1e-9, 1.0, 1e-1}};
    for (const auto& scale : scales) {
        SCOPED_TRACE(::testing::Message() << scale[0] << ", " << scale[1] << ", " << scale[2]);
        const auto a = scaled_design(scale);
        const auto expected = scaled_design_covariance(scale);
        expect_covariance_near(test_support::fit_value(fit::parameter_covariance(a, 5, 3, 3)), expected, 3, 1e-12);
        // Profiling the trailing parameters leaves the leading block of the inverse.
        for (std::size_t k : {1u, 2u}) {
            SCOPED_TRACE(k);
            expect_covariance_near(test_support::fit_value(fit::parameter_covariance(a, 5, 3, k)), leading_block(expected, 3, k), k,
                                   1e-12);
        }
    }
}

// (L + h h^T)^-1 = L^-1 - L^-1 h h^T L^-1 / (1 + h^T L^-1 h) in binary128, L = J^T J
// of every row but `heavy`, h that row: nothing in it cancels however heavy h is (a
// cofactor inverse of J^T J, even in binary128, was 0.5 % off at a weight of 1e8).
std::vector<double> sherman_morrison_covariance(const std::vector<double>& j, std::size_t m, std::size_t n,
                                                std::size_t heavy) {
    using test_support::Quad;
    std::vector<Quad> light(n * n, 0), identity(n * n, 0);
    for (std::size_t i = 0; i < m; ++i) {
        if (i == heavy) continue;
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) light[a * n + b] += Quad(j[i * n + a]) * j[i * n + b];
        }
    }
    for (std::size_t a = 0; a < n; ++a) identity[a * n + a] = 1;
    const auto light_inverse = test_support::solve_binary128(light, identity, n, n);
    const double* h = j.data() + heavy * n;
    std::vector<Quad> u(n, 0);
    Quad denominator = 1;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) u[a] += light_inverse[a * n + b] * h[b];
        denominator += h[a] * u[a];
    }
    std::vector<double> c(n * n);
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) c[a * n + b] = double(light_inverse[a * n + b] - u[a] * u[b] / denominator);
    }
    return c;
}

// One row weighted by w (its sigma 1/w of the others'): J^T J spans w^2 in its
// eigenvalues, and its eigen pseudoinverse dropped well-determined directions from
// w ~ 1e7 on (columns 1, t, t^2: esds up to 45 times too small at 1e7; at 1e8 only the
// heavy row's direction was left, esds ~ 1e-8). The second Jacobian has two globals
// and per-point columns, as a dense errors-in-variables problem: there the columns
// brought to unit norm that the heavy row does not touch compete with those it does,
// and without row pivoting the reflections lost up to 7 digits (sorting the rows
// heaviest first beforehand was not enough).
TEST(ParameterCovariance, OneHeavyRowKeepsTheInformationOfTheOthers) {
    struct Case {
        const char* name;
        std::size_t m, n;
        std::vector<double> j;  // unweighted
        std::vector<std::size_t> heavy_rows;
    };
    std::vector<Case> cases;
    {
        Case c{"1, t, t^2 at 20 points", 20, 3, {}, {0, 7, 19}};
        for (std::size_t i = 0; i < 20; ++i) {
            const double t = double(i) / 19.0;
            c.j.insert(c.j.end(), {1.0, t, t * t});
        }
        cases.push_back(std::move(c));
    }
    {
        // Two globals, six points with one latent column each, rows b P + p.
        const std::size_t g = 2, points = 6, n = g + points, m = 2 * points;
        Case c{"globals beside per-point columns", m, n, std::vector<double>(m * n, 0.0), {2, points + 2, points + 5}};
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t k = 0; k < g; ++k) {
                c.j[r * n + k] = std::cos(0.7 * double(r) + 1.3 * double(k)) + 0.1 * double(k);
            }
            c.j[r * n + g + r % points] = 0.5 + 0.3 * std::sin(double(r) + 1.0);
        }
        cases.push_back(std::move(c));
    }
    for (const auto& c : cases) {
        for (const std::size_t row : c.heavy_rows) {
            for (const double weight : {1.0, 1e6, 1e7, 1e8}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", row " << row << " weighted " << weight);
                std::vector<double> j = c.j;
                for (std::size_t k = 0; k < c.n; ++k) j[row * c.n + k] *= weight;
                const auto got = test_support::fit_value(fit::parameter_covariance(j, c.m, c.n, c.n));
                expect_covariance_near(got, sherman_morrison_covariance(j, c.m, c.n, row), c.n, 1e-13);
                for (std::size_t a = 0; a < c.n; ++a) {
                    for (std::size_t b = 0; b < a; ++b) EXPECT_TRUE(same_bits(got[a * c.n + b], got[b * c.n + a]));
                }
            }
        }
    }
}

TEST(ParameterCovariance, RankDeficientJacobianGivesAGeneralizedInverse) {
    // Two equal columns: J^T J = 14 [[1, 1], [1, 1]]; with equal scales the result is
    // the pseudoinverse [[1, 1], [1, 1]] / 56.
    const std::vector<double> j = {1.0, 1.0, 2.0, 2.0, 3.0, 3.0};
    expect_covariance_near(test_support::fit_value(fit::parameter_covariance(j, 3, 2, 2)), {1 / 56.0, 1 / 56.0, 1 / 56.0, 1 / 56.0},
                           2, 1e-14);
    // Column 1 = 2 column 0: I = 14 [[1, 2], [2, 4]]. Scaled by its diagonal the result
    // is [[4, 2], [2, 1]] / (16 * 14), a generalized inverse (I C I = I, C I C = C) but
    // not the pseudoinverse [[1, 2], [2, 4]] / (25 * 14). The identifiable combination
    // x0 + 2 x1 has the same variance 1/14 under both.
    const std::vector<double> doubled = {1.0, 2.0, 2.0, 4.0, 3.0, 6.0};
    const auto c = test_support::fit_value(fit::parameter_covariance(doubled, 3, 2, 2));
    expect_covariance_near(c, {4.0 / 224.0, 2.0 / 224.0, 2.0 / 224.0, 1.0 / 224.0}, 2, 1e-14);
    const double combination = c[0] + 4.0 * c[1] + 4.0 * c[3];
    EXPECT_NEAR(combination, 1.0 / 14.0, 1e-15);
    // A Jacobian of zeros: every eigenvalue is zero and dropped.
    EXPECT_EQ(test_support::fit_value(fit::parameter_covariance(std::vector<double>(6, 0.0), 3, 2, 2)), std::vector<double>(4, 0.0));
}

// Below full column rank (by the QR's threshold max(m, n) eps on unit columns) the
// covariance is the scaled eigen pseudoinverse of J^T J to the bit, and a Jacobian
// that is not finite is refused as before.
TEST(ParameterCovariance, RankDeficientJacobianKeepsThePseudoinverseOfJtJ) {
    struct Case {
        const char* name;
        std::size_t m, n;
        std::vector<double> j;
    };
    const Case cases[] = {
        {"equal columns", 3, 2, {1.0, 1.0, 2.0, 2.0, 3.0, 3.0}},
        {"a column 0.3 times another", 4, 3, {1.0, 2.0, 0.3, -1.0, 0.5, -0.3, 2.0, 1.0, 0.6, 0.7, 3.0, 0.21}},
        {"a zero column", 3, 3, {1.0, 0.0, 2.0, 2.0, 0.0, -1.0, 3.0, 0.0, 1.0}},
        {"more parameters than residuals", 2, 3, {1.0, 2.0, 3.0, -1.0, 0.5, 4.0}},
        // (1, 0, 0) and (1, 5e-16, 0): the second has 5e-16 left, under 3 eps.
        {"dependent to rounding", 3, 2, {1.0, 1.0, 0.0, 5e-16, 0.0, 0.0}},
        {"zeros", 3, 2, std::vector<double>(6, 0.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected =
            test_support::fit_value(fit::symmetric_pseudoinverse(gram(c.j, c.m, c.n), c.n, std::max(c.m, c.n)));
        const auto got = test_support::fit_value(fit::parameter_covariance(c.j, c.m, c.n, c.n));
        EXPECT_TRUE(same_bits(got, expected));
    }
    // Just above the threshold the columns are independent: the inverse, with the
    // variance 1 / delta^2 of the difference.
    const double delta = 1e-15;
    const double d2 = delta * delta;
    const std::vector<double> near = {1.0, 1.0, 0.0, delta, 0.0, 0.0};
    const auto c = test_support::fit_value(fit::parameter_covariance(near, 3, 2, 2));
    expect_covariance_near(c, {1.0 + 1.0 / d2, -1.0 / d2, -1.0 / d2, 1.0 / d2}, 2, 1e-14);
    for (const double bad : {kNaN, kInf}) {
        const std::vector<double> j = {1.0, 0.0, 2.0, bad, 3.0, 1.0};
        EXPECT_EQ(test_support::invalid_input_message(fit::parameter_covariance(j, 3, 2, 2)), kBadMatrix);
    }
}

// Parameter 0 is a copy of the profiled parameter 2: its profiled information is zero
// up to rounding. The confounded direction is dropped and parameter 1 keeps its
// variance 1 / (y.y - (x.y)^2 / x.x). (Scaled by the complement's own diagonal, the
// rounding residue of about 1e-16 became a unit entry: 19 of these 100 problems
// then gave a variance near 1e16 or an indefiniteness error.)
TEST(ParameterCovariance, ParameterConfoundedWithAProfiledOneIsDropped) {
    unsigned long long state = 1;
    const auto random = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    };
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<double> j;
        double xx = 0.0, xy = 0.0, yy = 0.0;
        for (int r = 0; r < 6; ++r) {
            const double x = random(), y = random();
            j.insert(j.end(), {x, y, x});
            xx += x * x;
            xy += x * y;
            yy += y * y;
        }
        const auto c = test_support::fit_value(fit::parameter_covariance(j, 6, 3, 2));
        ASSERT_EQ(c.size(), 4u);
        const double expected = 1.0 / (yy - xy * xy / xx);
        EXPECT_NEAR(c[3], expected, 1e-8 * expected);
        EXPECT_LT(std::abs(c[0]), 1e-6);
    }
}

TEST(ParameterCovariance, SingularTrailingBlockAndBadDimensions) {
    // The trailing parameter moves no residual: its block D is zero.
    const std::vector<double> j = {1.0, 0.0, 2.0, 0.0, 3.0, 0.0};
    const auto r = fit::parameter_covariance(j, 3, 2, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), fit::FitError::Kind::SingularSystem);

    // Two trailing columns (1, 0, 0) and (1, delta, 0): once the first is reduced, the
    // second has the norm delta left, a direction of its own only above max(m, n) eps.
    for (const auto& [delta, singular] : {std::pair{1e-15, false}, std::pair{5e-16, true}}) {
        SCOPED_TRACE(delta);
        const std::vector<double> near = {0.0, 1.0, 1.0, 1.0, 0.0, delta, 1.0, 0.0, 0.0};
        const auto c = fit::parameter_covariance(near, 3, 3, 1);
        EXPECT_EQ(!c.has_value() && c.error().kind() == fit::FitError::Kind::SingularSystem, singular);
    }
    const std::vector<double> with_nan = {1.0, 0.0, 2.0, kNaN, 3.0, 1.0};
    EXPECT_EQ(test_support::invalid_input_message(fit::parameter_covariance(with_nan, 3, 2, 1)), kBadMatrix);

    struct Case {
        const char* name;
        std::size_t values, m, n, k;
    };
    const Case cases[] = {
        {"no rows", 0, 0, 2, 2},
        {"too few values", 5, 3, 2, 2},
        {"no parameter kept", 6, 3, 2, 0},
        {"more kept than exist", 6, 3, 2, 3},
        {"a size that overflows", 6, std::size_t(1) << 62, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::invalid_input_message(fit::parameter_covariance(std::vector<double>(c.values, 1.0), c.m, c.n, c.k)),
                  kDenseDims);
    }
}

// ---------------------------------------------------------------------------------
// Structured covariance

// A structured Jacobian: g globals, P points with L latent coordinates each; the rows
// of point p touch only the globals and p's own latent columns. `foreign` fills the
// entries the layout declares zero, which must never be read.
std::vector<double> structured_jacobian(std::size_t g, std::size_t points, std::size_t l, double foreign,
                                        const std::vector<double>& global_scale) {
    const std::size_t n = g + l * points, m = (l + 1) * points;
    std::vector<double> j(m * n, 0.0);
    for (std::size_t b = 0; b <= l; ++b) {
        for (std::size_t p = 0; p < points; ++p) {
            const std::size_t r = b * points + p;
            for (std::size_t c = 0; c < g; ++c) {
                j[r * n + c] = global_scale[c] * (std::cos(0.7 * double(r) + 1.3 * double(c)) + 0.1 * double(c));
            }
            for (std::size_t k = 0; k < l; ++k) {
                for (std::size_t q = 0; q < points; ++q) {
                    const std::size_t col = g + k * points + q;
                    j[r * n + col] = q == p ? (b == k + 1 ? 2.0 : 0.0) + 0.3 * std::sin(double(r + 3 * k + 1)) : foreign;
                }
            }
        }
    }
    return j;
}

TEST(ParameterCovarianceStructured, EqualsTheDenseInverseRestrictedToTheGlobals) {
    struct Case {
        const char* name;
        std::size_t g, points, l;
        std::vector<double> global_scale;
    };
    const Case cases[] = {
        {"one latent coordinate", 2, 5, 1, {1.0, 1.0}},
        {"two latent coordinates", 3, 4, 2, {1.0, 1.0, 1.0}},
        {"globals 1e8 apart in scale", 3, 4, 2, {1e4, 1e-4, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.g + c.l * c.points, m = (c.l + 1) * c.points;
        const fit::StructuredLayout layout{c.g, c.points, c.l};
        const auto j = structured_jacobian(c.g, c.points, c.l, 0.0, c.global_scale);
        const auto structured = test_support::fit_value(fit::parameter_covariance_structured(j, layout));
        const auto full = test_support::fit_value(fit::parameter_covariance(j, m, n, n));
        expect_covariance_near(structured, leading_block(full, n, c.g), c.g, 1e-10);
        expect_covariance_near(structured, test_support::fit_value(fit::parameter_covariance(j, m, n, c.g)), c.g, 1e-10);

        // Entries in other points' latent columns are never read; a non-finite entry
        // of a point's own is refused.
        for (const double foreign : {7.5, kNaN}) {
            const auto noisy = structured_jacobian(c.g, c.points, c.l, foreign, c.global_scale);
            const auto again = test_support::fit_value(fit::parameter_covariance_structured(noisy, layout));
            EXPECT_TRUE(same_bits(again, structured));
        }
        const std::size_t row = c.points + 1;  // point 1's second row
        for (const std::size_t column : {std::size_t(0), c.g + 1}) {  // a global, point 1's first latent
            auto poisoned = j;
            poisoned[row * n + column] = kInf;
            EXPECT_EQ(test_support::invalid_input_message(fit::parameter_covariance_structured(poisoned, layout)),
                      kBadMatrix);
        }
    }
}

// Volumes measured against temperature at ambient pressure, a thermal reference state
// with V0, alpha0 and alpha1 free, latent V and T: point p's rows are its pressure
// residual, weighted by 1/sigma_P, and its volume and temperature residuals. Only the
// pressure row depends on the globals, and each latent coordinate has one row of its
// own, so profiling them out is the effective variance in closed form: with the
// pressure row (m, u, w) and the rows (0, c, 0), (0, 0, d), point p adds
// m m^T / (1 + (u/c)^2 + (w/d)^2), a sum of positive terms with nothing to cancel.
struct StiffVt {
    static constexpr std::size_t g = 3, points = 12, l = 2, n = g + l * points, m = (l + 1) * points;
    std::vector<double> jac = std::vector<double>(m * n, 0.0);
};

StiffVt stiff_vt(double sigma_p, bool temperature_of_point_5_unused) {
    StiffVt s;
    const double v0 = 62.43, tr = 298.15, sigma_v = 0.005, sigma_t = 2.0;
    for (std::size_t p = 0; p < s.points; ++p) {
        const double t = 300.0 + 100.0 * double(p);
        const double k = 211.0 - 0.03 * (t - tr);
        const double alpha = 2.2e-5 + 8e-9 * t;
        const double v = v0 * std::exp(2.2e-5 * (t - tr) + 4e-9 * (t * t - tr * tr));
        double* pressure = s.jac.data() + p * s.n;
        pressure[0] = k * v / (v0 * v0) / sigma_p;
        pressure[1] = k * (t - tr) / sigma_p;
        pressure[2] = 0.5 * k * (t * t - tr * tr) / sigma_p;
        pressure[s.g + p] = -k / v / sigma_p;
        s.jac[(s.points + p) * s.n + s.g + p] = 1.0 / sigma_v;
        if (!(temperature_of_point_5_unused && p == 5)) {
            pressure[s.g + s.points + p] = k * alpha / sigma_p;
            s.jac[(2 * s.points + p) * s.n + s.g + s.points + p] = 1.0 / sigma_t;
        }
    }
    return s;
}

// The covariance of the closed-form profile in long double (64-bit significand).
std::vector<double> effective_variance_covariance(const StiffVt& s) {
    std::vector<long double> info(9, 0.0L);
    for (std::size_t p = 0; p < s.points; ++p) {
        const auto at = [&](std::size_t r, std::size_t c) { return static_cast<long double>(s.jac[r * s.n + c]); };
        long double spread = 1.0L;
        for (std::size_t k = 0; k < s.l; ++k) {
            const std::size_t col = s.g + k * s.points + p;
            const long double own = at((k + 1) * s.points + p, col);
            if (own != 0.0L) spread += (at(p, col) / own) * (at(p, col) / own);
        }
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) info[i * 3 + j] += at(p, i) * at(p, j) / spread;
        }
    }
    const auto inv = inverse3(info);
    return std::vector<double>(inv.begin(), inv.end());
}

// Forming B_p = A_p^T A_p and subtracting C_p^T B_p^+ C_p from the globals' block lost
// digits as sigma_P^-4: esds several times too small at 1e-6, an indefiniteness error
// below. Reduced by orthogonal reflections, both layouts agree with the closed form
// to rounding for every sigma_P.
TEST(ParameterCovarianceStructured, StiffPressureRowsAgreeWithTheEffectiveVariance) {
    for (const bool unused : {false, true}) {
        for (const double sigma_p : {1e-2, 1e-4, 1e-6, 1e-7, 1e-8, 1e-10}) {
            SCOPED_TRACE(::testing::Message() << "sigma_P " << sigma_p << (unused ? ", a temperature unused" : ""));
            const StiffVt s = stiff_vt(sigma_p, unused);
            const auto expected = effective_variance_covariance(s);
            const auto structured = fit::parameter_covariance_structured(s.jac, {s.g, s.points, s.l});
            ASSERT_TRUE(structured.has_value()) << structured.error();
            expect_covariance_near(*structured, expected, s.g, 1e-12);
            if (unused) continue;  // the dense path refuses a trailing column of zeros
            const auto dense = fit::parameter_covariance(s.jac, s.m, s.n, s.g);
            ASSERT_TRUE(dense.has_value()) << dense.error();
            expect_covariance_near(*dense, expected, s.g, 1e-12);
        }
    }
}

// A point's two latent coordinates move its rows along s (1, 0, 0) and s (1, delta, 0),
// the global along (0, 1, 1). Above (L+1) eps, whatever the units s, the two span the
// first two rows and only the third informs the global (variance 1); below, they are
// one direction and the second row informs it as well (variance 1/2). Every entry
// zero: a zero covariance.
TEST(ParameterCovarianceStructured, RankOfAPointsLatentBlock) {
    struct Case {
        const char* name;
        double s, delta, global;
        double variance;
    };
    const Case cases[] = {
        {"delta above (L+1) eps", 1.0, 1e-15, 1.0, 1.0},
        {"delta below (L+1) eps", 1.0, 5e-16, 1.0, 0.5},
        {"delta above, columns in tiny units", 1e-20, 1e-15, 1.0, 1.0},
        {"delta below, columns in huge units", 1e20, 5e-16, 1.0, 0.5},
        {"all zeros", 0.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows 0..2 of the one point; columns: the global, latent 0, latent 1.
        const std::vector<double> j = {0.0, c.s, c.s, c.global, 0.0, c.s * c.delta, c.global, 0.0, 0.0};
        const auto r = fit::parameter_covariance_structured(j, {1, 1, 2});
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_NEAR((*r)[0], c.variance, 1e-15);
    }
}

TEST(ParameterCovarianceStructured, LatentCoordinateThatMovesNothingIsDropped) {
    const std::size_t g = 2, points = 4, l = 2, n = g + l * points, m = (l + 1) * points;
    auto j = structured_jacobian(g, points, l, 0.0, {1.0, 1.0});
    // Latent coordinate 1 of point 2 moves none of its rows: B_2 is singular.
    for (std::size_t r = 0; r < m; ++r) j[r * n + g + 1 * points + 2] = 0.0;
    const auto structured = fit::parameter_covariance_structured(j, fit::StructuredLayout{g, points, l});
    ASSERT_TRUE(structured.has_value()) << structured.error();
    const auto full = test_support::fit_value(fit::parameter_covariance(j, m, n, n));
    expect_covariance_near(*structured, leading_block(full, n, g), g, 1e-10);
}

TEST(ParameterCovarianceStructured, RefusesInconsistentLayouts) {
    struct Case {
        const char* name;
        std::size_t values, g, points, l;
    };
    const Case cases[] = {
        {"no globals", 2 * 2 * 2, 0, 2, 1},
        {"no points", 0, 2, 0, 1},
        {"no latent coordinates", 2 * 2, 2, 2, 0},
        {"length off by one", 4 * 4 - 1, 2, 2, 1},
        {"counts that overflow", 16, 2, std::size_t(1) << 62, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = fit::parameter_covariance_structured(std::vector<double>(c.values, 1.0),
                                                            fit::StructuredLayout{c.g, c.points, c.l});
        EXPECT_EQ(test_support::invalid_input_message(r), kStructuredDims);
    }
}

}  // namespace
