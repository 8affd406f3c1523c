// Tests of the EOS fitting problems: validation of observations and its order, the
// optimiser's vectors with latent coordinates, whitening by Cholesky factors, the
// statistics of a fit, and end-to-end fits of isothermal and thermal models with
// pressure errors only, with latent volumes and temperatures, and with correlated
// errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fit/eos_observations.hpp"
#include "test_support.hpp"

namespace {

using molvarine::fit::FitError;
namespace eos = molvarine::fit::eos;
using namespace molvarine::test_support;

using Vec = std::vector<double>;
using Span = std::span<const double>;

const double kDblMin = 2.2250738585072014e-308;

template <class T>
FitError fit_error_of(const molvarine::fit::FitResult<T>& r) {
    if (r) {
        ADD_FAILURE() << "expected an error";
        return FitError::invalid_input("<none>");
    }
    return r.error();
}

FitError input(const char* message) { return FitError::invalid_input(message); }

// ---------------------------------------------------------------- validators

TEST(EosObservations, CommonChecks) {
    const char* lengths = "EOS observation arrays must have the same non-zero length";
    const char* values = "EOS observations and uncertainties must be finite and valid";
    const struct {
        Vec p, v, s;
        const char* message;  // nullptr: valid
    } table[] = {
        {{}, {}, {}, lengths},
        {{1.0, 2.0}, {10.0}, {0.1, 0.1}, lengths},
        {{1.0, 2.0}, {10.0, 9.0}, {0.1}, lengths},
        // A length error wins over invalid values.
        {{kNaN, 2.0}, {10.0}, {0.1, 0.1}, lengths},
        {{-1.0, 2.0}, {10.0, 9.0}, {0.1, 0.1}, nullptr},
        {{kInf, 2.0}, {10.0, 9.0}, {0.1, 0.1}, values},
        {{1.0, 2.0}, {0.0, 9.0}, {0.1, 0.1}, values},
        {{1.0, 2.0}, {10.0, -0.0}, {0.1, 0.1}, values},
        {{1.0, 2.0}, {10.0, 9.0}, {0.1, 0.0}, values},
        {{1.0, 2.0}, {10.0, 9.0}, {kNaN, 0.1}, values},
        {{1.0, 2.0}, {10.0, 9.0}, {kSubnormal, 0.1}, nullptr},
    };
    for (const auto& row : table) {
        const auto r = eos::validate_common(row.p, row.v, row.s, row.p.size());
        if (row.message) {
            EXPECT_EQ(fit_error_of(r), input(row.message));
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
}

TEST(EosObservations, OptionalSigmas) {
    const Vec good = {0.1, 0.2}, short_ = {0.1}, zero = {0.1, 0.0}, inf = {kInf, 0.1};
    EXPECT_TRUE(eos::validate_optional_sigma(std::nullopt, 2, "volume_sigma").has_value());
    EXPECT_TRUE(eos::validate_optional_sigma(Span(good), 2, "volume_sigma").has_value());
    for (const Vec* bad : {&short_, &zero, &inf}) {
        EXPECT_EQ(fit_error_of(eos::validate_optional_sigma(Span(*bad), 2, "temperature_sigma")),
                  input("temperature_sigma must contain one positive finite value per observation"));
    }
}

TEST(EosObservations, CholeskyFactorsInTheirOrder) {
    const char* dims = "observation Cholesky factors have invalid dimensions or values";
    const char* diag = "observation Cholesky factors must have positive diagonals";
    const char* lower = "observation Cholesky factors must be lower triangular";
    const struct {
        Vec c;
        std::size_t n, d;
        const char* message;
    } table[] = {
        {{1, 0, -3, 1}, 1, 2, nullptr},  // free below the diagonal, negative included
        {{1, -0.0, 3, 1}, 1, 2, nullptr},  // -0.0 above the diagonal is zero
        {{1, 0, 0, 1, 1, 0, 0}, 2, 2, dims},
        {{1, 0, 0, 1}, 2, 2, dims},
        {{1, 0, kNaN, 1}, 1, 2, dims},
        {{-1, 0, 0, 1}, 1, 2, diag},
        {{1, 0.5, 0, 1}, 1, 2, lower},
        // Row by row: row 0's upper element before row 1's diagonal.
        {{1, 0.5, 0, 0}, 1, 2, lower},
        {{1, 0, 0, 0}, 1, 2, diag},
        // Observation by observation.
        {{1, 0, 0, 1, 1, 0.5, 0, 1}, 2, 2, lower},
        {{1, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 3}, 1, 3, dims},
        {{1, 0, 0, 0, 2, 0, 0, 0, 3}, 1, 3, nullptr},
        {{1, 0, 0, 0, 2, 1e-300, 0, 0, 3}, 1, 3, lower},
        {{1, 0, 0, 0, 2, 0, 5, 6, -0.0}, 1, 3, diag},
    };
    for (const auto& row : table) {
        const auto r = eos::validate_cholesky(Span(row.c), row.n, row.d);
        if (row.message) {
            EXPECT_EQ(fit_error_of(r), input(row.message)) << row.c.size();
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
    EXPECT_TRUE(eos::validate_cholesky(std::nullopt, 3, 2).has_value());
}

// ---------------------------------------------------------------- optimiser vectors

TEST(EosObservations, OptimizerVectorsAppendTheLatentBlocks) {
    const Vec initial = {10.0, 160.0}, lower = {1.0, 1.0}, upper = {20.0, kInf};
    const Vec volumes = {9.0, 8.0, 7.0}, temperatures = {300.0, 400.0, 500.0};
    const Span blocks[] = {volumes, temperatures};
    const auto v = eos::optimizer_vectors(initial, lower, upper, blocks);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->x0, (Vec{10.0, 160.0, 9.0, 8.0, 7.0, 300.0, 400.0, 500.0}));
    EXPECT_EQ(v->lower, (Vec{1.0, 1.0, kDblMin, kDblMin, kDblMin, kDblMin, kDblMin, kDblMin}));
    EXPECT_EQ(v->upper, (Vec{20.0, kInf, kInf, kInf, kInf, kInf, kInf, kInf}));
    const auto none = eos::optimizer_vectors(initial, lower, upper, {});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->x0, initial);
    const FitError bounds = input("EOS initial parameters and bounds must have the same non-zero length");
    EXPECT_EQ(fit_error_of(eos::optimizer_vectors({}, {}, {}, blocks)), bounds);
    EXPECT_EQ(fit_error_of(eos::optimizer_vectors(initial, Vec{1.0}, upper, blocks)), bounds);
    EXPECT_EQ(fit_error_of(eos::optimizer_vectors(initial, lower, Vec{1.0, 2.0, 3.0}, blocks)), bounds);
}

TEST(EosObservations, LatentSliceAdvancesOnlyWhenLatent) {
    const Vec x = {1.0, 2.0, 11.0, 12.0, 21.0, 22.0};
    const Vec observed = {5.0, 6.0};
    std::size_t offset = 2;
    EXPECT_EQ(eos::latent_slice(x, observed, false, offset), observed);
    EXPECT_EQ(offset, 2u);
    EXPECT_EQ(eos::latent_slice(x, observed, true, offset), (Vec{11.0, 12.0}));
    EXPECT_EQ(eos::latent_slice(x, observed, true, offset), (Vec{21.0, 22.0}));
    EXPECT_EQ(offset, 6u);
}

// ---------------------------------------------------------------- whitening

TEST(EosObservations, WhiteningSolvesEachFactorComponentMajor) {
    // One observation: C = [[2, 0], [1, 1]], r = (4, 3): z0 = 4/2 = 2, z1 = (3 - 1*2)/1 = 1.
    {
        const Vec p = {4.0}, v = {3.0}, c = {2.0, 0.0, 1.0, 1.0};
        const Span comps[] = {p, v};
        EXPECT_EQ(eos::whiten_correlated(comps, 2, c, 1), (Vec{2.0, 1.0}));
    }
    // Three observations: observation i at entries i (pressure) and n + i (volume);
    // identity factors give the plain differences.
    {
        const Vec p = {4.0, 1.0, -3.0}, v = {3.0, 2.0, 0.5};
        const Vec c = {2.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0};
        const Span comps[] = {p, v};
        EXPECT_EQ(eos::whiten_correlated(comps, 2, c, 3), (Vec{2.0, 1.0, -3.0, 1.0, 2.0, 0.5}));
    }
    // d = 3: the squared norm of one observation's whitened residuals is r^T (C C^T)^-1 r.
    // C = [[2,0,0],[1,3,0],[-1,2,4]], r = (2, 7, 11): z = (1, 2, 2), |z|^2 = 9.
    {
        const Vec p = {2.0}, v = {7.0}, t = {11.0};
        const Vec c = {2, 0, 0, 1, 3, 0, -1, 2, 4};
        const Span comps[] = {p, v, t};
        EXPECT_EQ(eos::whiten_correlated(comps, 3, c, 1), (Vec{1.0, 2.0, 2.0}));
    }
}

// ---------------------------------------------------------------- statistics

TEST(EosStatistics, ChiSquareDegreesOfFreedomAndInformationCriteria) {
    const Vec fun = {1.0, -2.0, 2.0, 0.5, 0.5};  // chi^2 = 9.5
    const auto s = eos::fit_statistics(fun, 2);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->chi_square, 9.5);
    EXPECT_EQ(s->degrees_of_freedom, 3);
    ASSERT_TRUE(s->reduced_chi_square.has_value());
    EXPECT_DOUBLE_EQ(*s->reduced_chi_square, 9.5 / 3.0);
    EXPECT_DOUBLE_EQ(s->aic, 5.0 * std::log(9.5 / 5.0) + 4.0);
    EXPECT_DOUBLE_EQ(s->bic, 5.0 * std::log(9.5 / 5.0) + 2.0 * std::log(5.0));

    // As many residuals as variables: zero degrees of freedom, no reduced chi-square;
    // more variables than residuals: negative.
    EXPECT_FALSE(eos::fit_statistics(fun, 5)->reduced_chi_square.has_value());
    EXPECT_EQ(eos::fit_statistics(fun, 5)->degrees_of_freedom, 0);
    EXPECT_EQ(eos::fit_statistics(fun, 7)->degrees_of_freedom, -2);
    EXPECT_FALSE(eos::fit_statistics(fun, 7)->reduced_chi_square.has_value());
}

TEST(EosStatistics, PerfectFitUsesTheFloor) {
    // chi^2 = 0: ln of the smallest normal double, -708.3964185322641, per residual.
    const Vec fun(20, 0.0);
    const auto s = eos::fit_statistics(fun, 3);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->chi_square, 0.0);
    EXPECT_EQ(s->aic, 20.0 * -708.3964185322641 + 2.0 * 3.0);
    EXPECT_EQ(s->bic, 20.0 * -708.3964185322641 + 3.0 * std::log(20.0));
    EXPECT_EQ(*s->reduced_chi_square, 0.0);
    // Residuals whose mean square falls below the floor are floored too.
    const Vec tiny(4, 1e-160);
    EXPECT_EQ(eos::fit_statistics(tiny, 1)->aic, 4.0 * -708.3964185322641 + 2.0);
}

}  // namespace
