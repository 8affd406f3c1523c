// Delta-method propagation, the semidefinite factor of a parameter covariance, and
// the Monte Carlo summary.
#include "fit/uncertainty.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fit_test_support.hpp"
#include "test_support.hpp"

namespace {

using namespace molvarine;
using fit::FitResult;

using test_support::kInf;
using test_support::kNaN;

constexpr const char* kDims = "invalid dimensions for linear uncertainty propagation";
constexpr const char* kFinite = "linear uncertainty inputs must be finite";
constexpr const char* kNonnegative = "state variances must be nonnegative";
constexpr const char* kSymmetric = "parameter covariance must be symmetric";
constexpr const char* kSemidefinite = "parameter covariance must be positive semidefinite";
constexpr const char* kSamples = "invalid Monte Carlo samples or confidence";
constexpr const char* kOverflow = "propagated variance or covariance overflowed";

bool all_finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// |a - b| in units in the last place of the larger magnitude.
double ulps(double a, double b) {
    const double scale = std::max(std::abs(a), std::abs(b));
    if (scale == 0.0) return 0.0;
    return std::abs(a - b) / (std::numeric_limits<double>::epsilon() * std::exp2(std::floor(std::log2(scale))));
}

// ---------------------------------------------------------------------------------
// Propagation

// J C J^T + diag(s) formed as J (C J^T): the other association from the library's
// (J C) J^T, so agreement to rounding checks the arithmetic, not a transcription.
std::vector<double> oracle_covariance(const std::vector<double>& j, std::size_t q, std::size_t p,
                                      const std::vector<double>& c, const std::vector<double>& s) {
    std::vector<double> cjt(p * q, 0.0);
    for (std::size_t a = 0; a < p; ++a) {
        for (std::size_t i = 0; i < q; ++i) {
            for (std::size_t b = 0; b < p; ++b) cjt[a * q + i] += c[a * p + b] * j[i * p + b];
        }
    }
    std::vector<double> out(q * q, 0.0);
    for (std::size_t i = 0; i < q; ++i) {
        for (std::size_t k = 0; k < q; ++k) {
            for (std::size_t a = 0; a < p; ++a) out[i * q + k] += j[i * p + a] * cjt[a * q + k];
        }
        out[i * q + i] += s[i];
    }
    return out;
}

struct PropagationCase {
    const char* name;
    std::size_t q, p;
    std::vector<double> j, c, s;
};

TEST(LinearPropagation, MatchesJCJtPlusStateVarianceInBothForms) {
    const std::vector<PropagationCase> cases = {
        {"one by one", 1, 1, {2.5}, {0.04}, {0.01}},
        {"two quantities of two correlated parameters",
         2,
         2,
         {1.0, -3.0, 0.5, 2.0},
         {0.25, -0.06, -0.06, 0.09},
         {0.0, 1e-3}},
        {"mixed units (K' and K0 in Pa)",
         3,
         2,
         {1.0, 0.0, 0.0, 1e-9, 0.3, -2e-10},
         {0.01, -1.8e8, -1.8e8, 4e18},
         {0.0, 0.0, 2.0}},
        {"three parameters, four quantities",
         4,
         3,
         {1.0, 2.0, 3.0, -1.0, 0.5, 0.25, 0.0, 0.0, 1.0, 7.0, -2.0, 1.5},
         {4.0, 1.2, -0.8, 1.2, 9.0, 0.3, -0.8, 0.3, 1.0},
         {0.5, 0.0, 0.25, 3.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = oracle_covariance(c.j, c.q, c.p, c.c, c.s);
        const auto variance_only = fit::propagate_linear_uncertainty(c.j, c.q, c.p, c.c, c.s, false);
        const auto full = fit::propagate_linear_uncertainty(c.j, c.q, c.p, c.c, c.s, true);
        ASSERT_TRUE(variance_only.has_value()) << variance_only.error();
        ASSERT_TRUE(full.has_value()) << full.error();
        EXPECT_FALSE(variance_only->covariance.has_value());
        ASSERT_TRUE(full->covariance.has_value());
        ASSERT_EQ(full->covariance->size(), c.q * c.q);
        for (std::size_t i = 0; i < c.q; ++i) {
            const double e = expected[i * c.q + i];
            EXPECT_NEAR(variance_only->variance[i], e, 1e-12 * std::abs(e)) << "quantity " << i;
            EXPECT_EQ(variance_only->variance[i], full->variance[i]);
            for (std::size_t k = 0; k < c.q; ++k) {
                const double ek = expected[i * c.q + k];
                EXPECT_NEAR((*full->covariance)[i * c.q + k], ek, 1e-12 * std::max(std::abs(ek), e))
                    << "entry " << i << ", " << k;
            }
        }
    }
}

TEST(LinearPropagation, NoParametersGivesTheStateVariance) {
    const std::vector<double> s = {0.5, 0.0, 2.0};
    const auto r = fit::propagate_linear_uncertainty({}, 3, 0, {}, s, true);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->variance, s);
    EXPECT_EQ(*r->covariance, (std::vector<double>{0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0}));
}

// A deficit of -1e-13 on a diagonal is rounding-level for a matrix of order one: it is
// accepted, the variance clamps at zero, the full matrix shows the deficit.
TEST(LinearPropagation, VarianceIsClampedButTheFullCovarianceIsNot) {
    const std::vector<double> c = {-1e-13, 0.0, 0.0, 1.0};
    const std::vector<double> j = {1.0, 0.0};
    const auto r = fit::propagate_linear_uncertainty(j, 1, 2, c, std::vector<double>{0.0}, true);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->variance[0], 0.0);
    EXPECT_EQ((*r->covariance)[0], -1e-13);
}

TEST(LinearPropagation, ChecksInTheirOrder) {
    struct Case {
        const char* name;
        std::size_t q, p;
        std::vector<double> j, c, s;
        const char* message;
    };
    const std::vector<double> c2 = {1.0, 0.0, 0.0, 1.0};
    constexpr double kMax = std::numeric_limits<double>::max();
    const std::vector<Case> cases = {
        {"no quantities", 0, 2, {}, c2, {}, kDims},
        {"Jacobian too short", 2, 2, {1.0, 2.0, 3.0}, c2, {0.0, 0.0}, kDims},
        {"state variances too short", 1, 2, {1.0, 2.0}, c2, {}, kDims},
        {"covariance too short", 1, 2, {1.0, 2.0}, {1.0, 0.0, 0.0}, {0.0}, kDims},
        {"parameters without a covariance", 1, 0, {1.0}, {}, {0.0}, kDims},
        // Dimensions before finiteness; J before C before s.
        {"NaN Jacobian with a short covariance", 1, 2, {kNaN, 1.0}, {1.0}, {0.0}, kDims},
        {"NaN in J", 1, 2, {kNaN, 1.0}, c2, {-1.0}, kFinite},
        {"infinity in C", 1, 2, {1.0, 1.0}, {1.0, kInf, kInf, 1.0}, {-1.0}, kFinite},
        {"infinite state variance", 1, 2, {1.0, 1.0}, c2, {kInf}, kFinite},
        {"negative state variance before the covariance", 1, 2, {1.0, 1.0}, {1.0, 0.0, 5.0, 1.0}, {-1e-300},
         kNonnegative},
        {"negative zero state variance passes", 1, 2, {1.0, 1.0}, c2, {-0.0}, nullptr},
        {"smallest negative state variance", 1, 2, {1.0, 1.0}, c2, {-test_support::kSubnormal}, kNonnegative},
        // The largest finite inputs pass every input check; their overflow is judged after.
        {"largest finite inputs pass the input checks", 1, 2, {kMax, -kMax}, {kMax, 0.0, 0.0, kMax}, {kMax},
         "<other kind>"},
        {"asymmetry above tolerance", 1, 2, {1.0, 1.0}, {1.0, 0.1, 0.1 + 2e-12, 1.0}, {0.0}, kSymmetric},
        {"asymmetry within tolerance", 1, 2, {1.0, 1.0}, {1.0, 0.1, 0.1 + 5e-13, 1.0}, {0.0}, nullptr},
        {"correlation above one", 1, 2, {1.0, 1.0}, {1.0, 1.1, 1.1, 1.0}, {0.0}, kSemidefinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = fit::propagate_linear_uncertainty(c.j, c.q, c.p, c.c, c.s, false);
        EXPECT_EQ(test_support::invalid_input_message(r), c.message ? c.message : "<value>");
    }
}

// Finite inputs whose J C J^T leaves the range of doubles: inf - inf (NaN) or inf
// itself, in the variance or only in the requested matrix, is an error of its own kind,
// judged after every input check.
TEST(LinearPropagation, OverflowFromFiniteInputsIsAnError) {
    struct Case {
        const char* name;
        std::size_t q, p;
        std::vector<double> j, c, s;
        bool full;
    };
    const std::vector<double> correlated = {1.0, 0.5, 0.5, 1.0};
    const std::vector<Case> cases = {
        {"inf - inf in the variance", 1, 2, {3e200, -1e200}, correlated, {0.0}, false},
        {"the same, full matrix requested", 1, 2, {3e200, -1e200}, correlated, {0.0}, true},
        {"an infinite variance", 1, 1, {1e200}, {1.0}, {0.0}, false},
        {"finite products whose sum overflows", 1, 2, {1e154, 1e154}, {1e0, 0.0, 0.0, 1.0}, {1.7e308}, false},
        {"one overflowing row among finite ones", 3, 1, {1.0, 1e160, 2.0}, {1.0}, {0.0, 0.0, 0.0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = fit::propagate_linear_uncertainty(c.j, c.q, c.p, c.c, c.s, c.full);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), fit::FitError::non_finite_result(kOverflow));
    }
    // The input checks keep their order and their messages.
    const std::vector<double> indefinite = {1.0, 2.0, 2.0, 1.0};
    EXPECT_EQ(test_support::invalid_input_message(
                  fit::propagate_linear_uncertainty(std::vector<double>{3e200, -1e200}, 1, 2, indefinite, std::vector<double>{0.0}, true)),
              kSemidefinite);
    EXPECT_EQ(test_support::invalid_input_message(fit::propagate_linear_uncertainty(
                  std::vector<double>{3e200, kInf}, 1, 2, correlated, std::vector<double>{0.0}, false)),
              kFinite);
    // Just inside the range stays a value.
    const auto edge = fit::propagate_linear_uncertainty(std::vector<double>{1e154}, 1, 1, std::vector<double>{1.0},
                                                        std::vector<double>{0.0}, true);
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(edge->variance[0], 1e154 * 1e154);
}

// The propagation written as plainly as its rules read: T = J C stored whole, then
// each variance and covariance entry, every sum over its index ascending from zero.
// The library lays the same work out differently (rows side by side in vector lanes,
// T never stored); its results must be these to the bit.
fit::LinearPropagation plain_propagation(const std::vector<double>& j, std::size_t q, std::size_t p,
                                         const std::vector<double>& c, const std::vector<double>& s, bool full) {
    std::vector<double> t(q * p, 0.0);
    for (std::size_t i = 0; i < q; ++i) {
        for (std::size_t m = 0; m < p; ++m) {
            for (std::size_t k = 0; k < p; ++k) t[i * p + m] += j[i * p + k] * c[k * p + m];
        }
    }
    fit::LinearPropagation out;
    for (std::size_t i = 0; i < q; ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < p; ++k) sum += t[i * p + k] * j[i * p + k];
        out.variance.push_back(std::max(sum + s[i], 0.0));
    }
    if (full) {
        std::vector<double> cov(q * q);
        for (std::size_t i = 0; i < q; ++i) {
            for (std::size_t l = 0; l < q; ++l) {
                double sum = 0.0;
                for (std::size_t k = 0; k < p; ++k) sum += t[i * p + k] * j[l * p + k];
                cov[i * q + l] = sum;
            }
            cov[i * q + i] += s[i];
        }
        out.covariance = std::move(cov);
    }
    return out;
}

// Random propagation inputs: J with entries over six decades (some exact zeros, some
// -0), C = D A A^T D in mixed units, s over six decades (some zero, some -0). The
// variants reach the clamp and the non-finite values of an overflow.
struct RandomInputs {
    std::vector<double> j, c, s;
};

enum class Variant {
    Plain,
    RankDeficient,  // the last parameter a copy of the first: C exactly singular
    Deficit,        // a zero parameter whose variance is -1e-13, and rows of J on it alone
    Overflow,       // some rows of J near 1e200: infinite and NaN variances from finite inputs
};

RandomInputs random_inputs(std::mt19937_64& rng, std::size_t q, std::size_t p, Variant variant) {
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> decade(-3.0, 3.0);
    std::uniform_int_distribution<int> pick(0, 15);
    const auto spread = [&] {
        const int kind = pick(rng);
        if (kind == 0) return 0.0;
        if (kind == 1) return -0.0;
        return normal(rng) * std::pow(10.0, decade(rng));
    };
    RandomInputs in;
    in.j.resize(q * p);
    for (double& v : in.j) v = spread();
    in.s.resize(q);
    for (double& v : in.s) v = std::abs(spread()) * (pick(rng) == 0 ? -0.0 : 1.0);

    std::vector<double> a(p * p), d(p);
    for (double& v : a) v = normal(rng);
    for (double& v : d) v = std::pow(10.0, decade(rng));
    if (variant == Variant::RankDeficient && p > 1) {
        for (std::size_t m = 0; m < p; ++m) a[(p - 1) * p + m] = a[m];
        d[p - 1] = d[0];
    }
    if (variant == Variant::Deficit) {
        for (std::size_t k = 0; k < p; ++k) a[k] = 0.0;  // parameter 0 uncorrelated and certain
    }
    in.c.assign(p * p, 0.0);
    for (std::size_t i = 0; i < p; ++i) {
        for (std::size_t k = 0; k <= i; ++k) {
            double sum = 0.0;
            for (std::size_t m = 0; m < p; ++m) sum += a[i * p + m] * a[k * p + m];
            in.c[i * p + k] = in.c[k * p + i] = d[i] * d[k] * sum;
        }
    }
    if (variant == Variant::Deficit && p > 0) {
        in.c[0] = -1e-13;
        for (std::size_t i = 0; i < q; i += 2) {
            for (std::size_t k = 1; k < p; ++k) in.j[i * p + k] = 0.0;
            in.s[i] = 0.0;
        }
    }
    if (variant == Variant::Overflow) {
        for (std::size_t i = 0; i < q; i += 3) {
            for (std::size_t k = 0; k < p; ++k) in.j[i * p + k] = (k % 2 == 0 ? 1e200 : -3e199) * (1.0 + double(i % 7));
        }
    }
    return in;
}

TEST(LinearPropagation, EqualsThePlainLoopsToTheBit) {
    std::mt19937_64 rng(20261212);
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 1001};
    const Variant variants[] = {Variant::Plain, Variant::RankDeficient, Variant::Deficit, Variant::Overflow};
    std::size_t clamped = 0, non_finite = 0;
    for (std::size_t p = 0; p <= 9; ++p) {
        for (std::size_t q : sizes) {
            for (Variant variant : variants) {
                SCOPED_TRACE("q = " + std::to_string(q) + ", p = " + std::to_string(p) + ", variant " +
                             std::to_string(static_cast<int>(variant)));
                const auto in = random_inputs(rng, q, p, variant);
                const bool full = q <= 9 || p % 3 == 0;
                const auto got = fit::propagate_linear_uncertainty(in.j, q, p, in.c, in.s, full);
                if (q == 0) {  // no quantities: refused before anything is formed
                    EXPECT_EQ(test_support::invalid_input_message(got), kDims);
                    continue;
                }
                const auto expected = plain_propagation(in.j, q, p, in.c, in.s, full);
                const bool overflowed =
                    !all_finite(expected.variance) || (full && !all_finite(*expected.covariance));
                if (overflowed) {
                    ++non_finite;
                    ASSERT_FALSE(got.has_value());
                    EXPECT_EQ(got.error(), fit::FitError::non_finite_result(kOverflow));
                    continue;
                }
                ASSERT_TRUE(got.has_value()) << got.error();
                EXPECT_TRUE(test_support::same_bits(got->variance, expected.variance));
                ASSERT_EQ(got->covariance.has_value(), full);
                if (full) {
                    EXPECT_TRUE(test_support::same_bits(*got->covariance, *expected.covariance));
                }
                for (std::size_t i = 0; i < q; ++i) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < p; ++k) {
                        double t = 0.0;
                        for (std::size_t m = 0; m < p; ++m) t += in.j[i * p + m] * in.c[m * p + k];
                        sum += t * in.j[i * p + k];
                    }
                    clamped += sum + in.s[i] < 0.0;
                }
            }
        }
    }
    // The inputs did reach the clamp and the overflow.
    EXPECT_GT(clamped, 100u);
    EXPECT_GT(non_finite, 20u);
}

// The finiteness of J and s is judged from the variances first; a non-finite entry
// anywhere, in the rows taken side by side as in the rows left over, must still be
// refused, also where it meets a zero of C (inf * 0 is NaN, not infinite).
TEST(LinearPropagation, NonFiniteEntriesAreRefusedWhereverTheyStand) {
    const std::size_t p = 3;
    const std::vector<std::vector<double>> covariances = {
        {1.0, 0.2, 0.0, 0.2, 2.0, 0.0, 0.0, 0.0, 0.0},  // parameter 2 certain: a zero row and column
        {4.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 9.0},
    };
    const double bad[] = {kInf, -kInf, kNaN};
    for (std::size_t q : {std::size_t(1), std::size_t(7), std::size_t(9)}) {
        std::vector<double> j(q * p), s(q);
        for (std::size_t n = 0; n < j.size(); ++n) j[n] = 0.5 + double(n % 5) - double(n % 3);
        for (std::size_t n = 0; n < q; ++n) s[n] = 0.25 * double(n);
        for (const auto& c : covariances) {
            const auto message = [&](const std::vector<double>& jb, const std::vector<double>& sb, bool full) {
                return test_support::invalid_input_message(fit::propagate_linear_uncertainty(jb, q, p, c, sb, full));
            };
            ASSERT_EQ(message(j, s, true), "<value>");
            // Every entry of J, then of s, replaced in turn.
            for (std::size_t n = 0; n < j.size() + q; ++n) {
                for (double b : bad) {
                    SCOPED_TRACE("q = " + std::to_string(q) + ", entry " + std::to_string(n) + " of J then s = " +
                                 std::to_string(b));
                    auto jb = j, sb = s;
                    (n < j.size() ? jb[n] : sb[n - j.size()]) = b;
                    EXPECT_EQ(message(jb, sb, false), kFinite);
                    EXPECT_EQ(message(jb, sb, true), kFinite);
                    if (n < j.size()) {  // finiteness is judged before the sign of s
                        sb[q - 1] = -1.0;
                        EXPECT_EQ(message(jb, sb, false), kFinite);
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------
// Semidefinite factor

struct FactorCase {
    const char* name;
    std::size_t p;
    std::vector<double> c;
    const char* message;  // nullptr: accepted
};

TEST(PositiveSemidefiniteFactor, VerdictDoesNotDependOnUnitsOrOrder) {
    const std::vector<FactorCase> cases = {
        // K' (variance 0.01) and K0 in Pa (sd 2e9), correlation -0.9, in both orders.
        {"mixed units", 2, {0.01, -1.8e8, -1.8e8, 4e18}, nullptr},
        {"mixed units, swapped", 2, {4e18, -1.8e8, -1.8e8, 0.01}, nullptr},
        // GPa units: an expansivity coefficient with sd 5e-11 and K0 with sd 10.
        {"tiny and order-one variances", 2, {2.5e-21, 2.5e-10, 2.5e-10, 100.0}, nullptr},
        // Expansivities with sd 1e-6 and "correlation" 1.3: an eigenvalue of -3e-13.
        {"indefinite at the scale of expansivities", 2, {1e-12, 1.3e-12, 1.3e-12, 1e-12}, kSemidefinite},
        // "Correlation" 5 between a tiny and a huge variance.
        {"indefinite in mixed units", 2, {1e-8, 1e6, 1e6, 4e18}, kSemidefinite},
        {"indefinite in mixed units, swapped", 2, {4e18, 1e6, 1e6, 1e-8}, kSemidefinite},
        {"eigenvalues plus and minus 1e-16", 2, {1e-26, 1e-16, 1e-16, 1e-26}, kSemidefinite},
        // The rounding-level cases that must keep passing.
        {"diagonal deficit -1e-13", 2, {-1e-13, 0.0, 0.0, 1.0}, nullptr},
        {"diagonal deficit -1e-13 in a larger matrix", 3, {1.0, 0.5, 0.0, 0.5, 1.0, 0.0, 0.0, 0.0, -1e-13}, nullptr},
        {"exactly singular", 2, {1.0, 1.0, 1.0, 1.0}, nullptr},
        {"zero matrix", 2, {0.0, 0.0, 0.0, 0.0}, nullptr},
        {"empty", 0, {}, nullptr},
        {"zero variance with a covariance", 2, {0.0, 1e-3, 1e-3, 1.0}, kSemidefinite},
        {"negative variance", 1, {-1e-6}, kSemidefinite},
        // Symmetry is tested on C with the tolerance of its largest entry, and first.
        {"asymmetric", 2, {1.0, 0.5, 0.5 + 1.1e-12, 1.0}, kSymmetric},
        {"asymmetric and indefinite: symmetry decides", 2, {1.0, 3.0, 3.0 + 1e-11, 1.0}, kSymmetric},
        {"asymmetry within the tolerance of a large entry", 2, {4e18, 1.0, 1e6, 1.0}, nullptr},
        // A correlation of 1e600 overflows the scaled matrix; it stays refused.
        {"correlation beyond the range of doubles", 2, {1e-300, 1e300, 1e300, 1e-300}, kSemidefinite},
        {"wrong length", 2, {1.0, 0.0, 1.0}, kDims},
        {"asymmetry after an indefinite leading block", 3, {1.0, 2.0, 0.0, 2.0, 1.0, 0.0, 0.0, 1.0, 1.0},
         kSemidefinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = fit::positive_semidefinite_factor(c.c, c.p);
        EXPECT_EQ(test_support::invalid_input_message(r), c.message ? c.message : "<value>");
    }
}

TEST(PositiveSemidefiniteFactor, FactorReproducesTheCovariance) {
    const std::vector<FactorCase> cases = {
        {"mixed units", 2, {0.01, -1.8e8, -1.8e8, 4e18}, nullptr},
        {"three parameters", 3, {4.0, 1.2, -0.8, 1.2, 9.0, 0.3, -0.8, 0.3, 1.0}, nullptr},
        {"singular", 3, {1.0, 2.0, 0.0, 2.0, 4.0, 0.0, 0.0, 0.0, 9.0}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = fit::positive_semidefinite_factor(c.c, c.p);
        ASSERT_TRUE(r.has_value()) << r.error();
        const auto& l = *r;
        for (std::size_t i = 0; i < c.p; ++i) {
            for (std::size_t j = 0; j < c.p; ++j) {
                if (j > i) {
                    EXPECT_EQ(l[i * c.p + j], 0.0);
                }
                double sum = 0.0;
                for (std::size_t k = 0; k < c.p; ++k) sum += l[i * c.p + k] * l[j * c.p + k];
                const double scale = std::sqrt(c.c[i * c.p + i] * c.c[j * c.p + j]);
                EXPECT_NEAR(sum, c.c[i * c.p + j], 1e-14 * scale) << i << ", " << j;
            }
        }
    }
}

// ---------------------------------------------------------------------------------
// Monte Carlo summary

// Samples whose values are exact in decimal arithmetic, so NumPy sees the same bits.
std::vector<double> reference_samples(std::size_t s, std::size_t p) {
    std::vector<double> x(s * p);
    for (std::size_t i = 0; i < s; ++i) {
        for (std::size_t j = 0; j < p; ++j) {
            x[i * p + j] = static_cast<double>((i * 7919 + j * 104729) % 1000) / 37.0 - 13.5 + static_cast<double>(j);
        }
    }
    return x;
}

// Reference values from NumPy 2.4:
//   x = np.array([[((i*7919 + j*104729) % 1000) / 37.0 - 13.5 + j for j in range(3)]
//                 for i in range(257)])
//   a = (1 - conf) * 0.5
//   np.quantile(x, a, axis=0, method="linear"), np.quantile(x, 1 - a, ...)
//   x.std(axis=0, ddof=1), np.cov(x, rowvar=False)
TEST(MonteCarloSummary, MatchesNumPy) {
    const auto x = reference_samples(257, 3);
    struct Case {
        double confidence;
        double lower[3], upper[3];
    };
    const Case cases[] = {
        {0.9,
         {-12.272972972972973, -11.272972972972973, -10.272972972972973},
         {12.11081081081081, 13.11081081081081, 14.11081081081081}},
        {0.5,
         {-6.608108108108108, -5.851351351351352, -4.851351351351352},
         {6.6891891891891895, 7.445945945945947, 8.608108108108109}},
    };
    const double std_ref[] = {7.795961040971984, 7.795961040971982, 7.844934477841524};
    const double cov_ref[] = {60.77700855235298,   -10.568096938035945, -30.003187591840437,
                              -10.568096938035945, 60.77700855235296,   -11.50630839062851,
                              -30.003187591840437, -11.50630839062851,  61.54299696162666};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.confidence);
        const auto r = fit::summarize_monte_carlo(x, 257, 3, true, c.confidence);
        ASSERT_TRUE(r.has_value()) << r.error();
        for (int j = 0; j < 3; ++j) {
            EXPECT_LE(ulps(r->lower[j], c.lower[j]), 4.0) << r->lower[j] << " column " << j;
            EXPECT_LE(ulps(r->upper[j], c.upper[j]), 4.0) << r->upper[j] << " column " << j;
            EXPECT_LE(ulps(r->standard_error[j], std_ref[j]), 8.0) << r->standard_error[j] << " column " << j;
        }
        ASSERT_TRUE(r->covariance.has_value());
        for (int k = 0; k < 9; ++k) EXPECT_NEAR((*r->covariance)[k], cov_ref[k], 1e-13 * 61.0) << "entry " << k;
        EXPECT_EQ((*r->covariance)[1], (*r->covariance)[3]);
    }
    const auto without = fit::summarize_monte_carlo(x, 257, 3, false, 0.9);
    ASSERT_TRUE(without.has_value());
    EXPECT_FALSE(without->covariance.has_value());
}

// Column j of sample i: a permutation of base values, so that the sort does work.
std::vector<double> shuffled_columns(const std::vector<std::vector<double>>& columns) {
    const std::size_t s = columns[0].size();
    const std::size_t p = columns.size();
    std::vector<double> x(s * p);
    for (std::size_t j = 0; j < p; ++j) {
        for (std::size_t i = 0; i < s; ++i) x[i * p + j] = columns[j][(i * 17 + 3 * j) % s];
    }
    return x;
}

TEST(MonteCarloSummary, OrderStatisticsAtExactPositions) {
    // S = 5 at confidence 0.5: positions 1 and 3 exactly, the 2nd and 4th smallest.
    const auto x5 = shuffled_columns({{3.0, -1.0, 7.0, 2.0, 10.0}, {-0.0, 0.0, -5.0, 5.0, 1e-300}});
    const auto r5 = fit::summarize_monte_carlo(x5, 5, 2, false, 0.5);
    ASSERT_TRUE(r5.has_value()) << r5.error();
    EXPECT_EQ(r5->lower, (std::vector<double>{2.0, -0.0}));
    EXPECT_EQ(r5->upper, (std::vector<double>{7.0, 1e-300}));

    // Confidence 0: the median, interpolated for an even count; S = 2 interpolates.
    const auto x4 = shuffled_columns({{4.0, 1.0, 3.0, 2.0}});
    const auto median = fit::summarize_monte_carlo(x4, 4, 1, false, 0.0);
    ASSERT_TRUE(median.has_value());
    EXPECT_EQ(median->lower[0], 2.5);
    EXPECT_EQ(median->upper[0], 2.5);
    const auto two = fit::summarize_monte_carlo(std::vector<double>{5.0, 1.0}, 2, 1, false, 0.5);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->lower[0], 2.0);
    EXPECT_EQ(two->upper[0], 4.0);
    EXPECT_EQ(two->standard_error[0], std::sqrt(8.0));

    // S = 1001 at 0.95: alpha = (1 - 0.95) * 0.5 lies just above 0.025, so the lower
    // position lies just above 25; the upper one, (S - 1) * (1 - alpha), is 975 exactly.
    std::vector<double> values(1001);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    const auto x1001 = shuffled_columns({values});
    const auto r = fit::summarize_monte_carlo(x1001, 1001, 1, false, 0.95);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->upper[0], 975.0);
    EXPECT_GT(r->lower[0], 25.0);
    EXPECT_LT(r->lower[0], 25.0 + 1e-12);

    // S = 101 at 0.68: (S - 1) * (1 - alpha) = 84.00000000000001, while the position
    // mirrored from the lower one, (S - 1) - alpha * (S - 1), would be 84 exactly.
    // NumPy 2.4 agrees: np.quantile(np.arange(101.0), 1 - (1 - 0.68) * 0.5) is
    // 84.00000000000001 and the lower end 15.999999999999998.
    values.resize(101);
    const auto r101 = fit::summarize_monte_carlo(shuffled_columns({values}), 101, 1, false, 0.68);
    ASSERT_TRUE(r101.has_value());
    EXPECT_EQ(r101->upper[0], 84.00000000000001);
    EXPECT_EQ(r101->lower[0], 15.999999999999998);
}

// The ends of the interval are the interpolated order statistics of the column stably
// sorted in IEEE total order, whatever way the library finds them: checked to the bit
// on columns full of ties and zeros of both signs, at many confidence levels.
TEST(MonteCarloSummary, QuantilesAreThoseOfTheStablySortedColumn) {
    const std::size_t s = 97, p = 2;
    std::vector<double> x(s * p);
    for (std::size_t i = 0; i < s; ++i) {
        const double v = static_cast<double>(static_cast<int>((i * 31) % 11) - 5) * 0.25;
        x[i * p] = v == 0.0 && i % 2 ? -0.0 : v;
        x[i * p + 1] = static_cast<double>((i * 53) % 97) / 7.0 - 3.0;
    }
    const auto total_before = [](double a, double b) {
        return a < b || (a == b && std::signbit(a) && !std::signbit(b));
    };
    for (double confidence : {0.0, 0.1, 0.25, 0.5, 0.6827, 0.68, 0.9, 0.95, 0.99, 0.999}) {
        SCOPED_TRACE(confidence);
        const auto r = fit::summarize_monte_carlo(x, s, p, false, confidence);
        ASSERT_TRUE(r.has_value()) << r.error();
        const double alpha = (1.0 - confidence) * 0.5;
        for (std::size_t j = 0; j < p; ++j) {
            std::vector<double> column(s);
            for (std::size_t i = 0; i < s; ++i) column[i] = x[i * p + j];
            std::stable_sort(column.begin(), column.end(), total_before);
            const auto quantile = [&](double h) {
                const std::size_t lo = static_cast<std::size_t>(std::floor(h));
                const std::size_t hi = std::min(lo + 1, s - 1);
                return (column[hi] - column[lo]) * (h - std::floor(h)) + column[lo];
            };
            const double lower = quantile(alpha * static_cast<double>(s - 1));
            const double upper = quantile(static_cast<double>(s - 1) * (1.0 - alpha));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r->lower[j]), std::bit_cast<std::uint64_t>(lower)) << j;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r->upper[j]), std::bit_cast<std::uint64_t>(upper)) << j;
        }
    }
}

TEST(MonteCarloSummary, RefusesUnusableSamplesOrConfidence) {
    const std::vector<double> ok = {1.0, 2.0, 3.0, 4.0};
    struct Case {
        const char* name;
        std::vector<double> x;
        std::size_t s, p;
        double confidence;
    };
    const std::vector<Case> cases = {
        {"confidence one", ok, 2, 2, 1.0},
        {"negative confidence", ok, 2, 2, -1e-300},
        {"NaN confidence", ok, 2, 2, kNaN},
        {"infinite confidence", ok, 2, 2, kInf},
        {"a single sample", ok, 1, 4, 0.5},
        {"no quantities", {}, 4, 0, 0.5},
        {"sample count does not match", ok, 3, 2, 0.5},
        {"an infinite sample", {1.0, 2.0, kInf, 4.0}, 2, 2, 0.5},
        {"a NaN sample", {1.0, kNaN, 3.0, 4.0}, 2, 2, 0.5},
        {"a count product that overflows", ok, std::size_t(1) << 63, 4, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::invalid_input_message(fit::summarize_monte_carlo(c.x, c.s, c.p, true, c.confidence)), kSamples);
    }
    EXPECT_TRUE(fit::summarize_monte_carlo(ok, 2, 2, true, 0.0).has_value());
}

}  // namespace
