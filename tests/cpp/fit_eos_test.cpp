// Tests of the EOS fitting problems: validation of observations and its order, the
// optimiser's vectors with latent coordinates, whitening by Cholesky factors, the
// statistics of a fit, and end-to-end fits of isothermal and thermal models with
// pressure errors only, with latent volumes and temperatures, and with correlated
// errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fit/eos.hpp"
#include "fit/eos_observations.hpp"
#include "fit_test_support.hpp"
#include "rt_model.hpp"
#include "thermal/thermal_model.hpp"

namespace {

using molvarine::RtModel;
using molvarine::ThermalModel;
using molvarine::error::EosError;
using molvarine::fit::FitError;
using molvarine::fit::LeastSquaresOptions;
namespace iso = molvarine::isothermal;
namespace th = molvarine::thermal;
namespace eos = molvarine::fit::eos;
using namespace molvarine::test_support;

using Vec = std::vector<double>;
using Span = std::span<const double>;

// Each check here compares a whole FitError, built by this helper from the expected message,
// against what fit_error_of pulls out of a result. The validator, vector-building, whitening and
// statistics tests feed small hand-made inputs and check exact outputs. The end-to-end tests build
// synthetic data from a known truth model, with seeded noise where there is any, and run the fits.
// Two local helpers, a BM3 pressure with analytic gradients and a 3 x 3 inverse, give an
// independent covariance to compare against. No state is shared between tests; each builds its own
// data.
FitError input(const char* message) { return FitError::invalid_input(message); }

// ---------------------------------------------------------------- validators

TEST(EosObservations, CommonChecks) {
    const char* lengths = "EOS observation arrays must have the same non-zero length";
    const char* values = "EOS observations and uncertainties must be finite and valid";
    // One row per case: pressures, volumes and sigmas, with the expected message or nullptr when
    // the observations must pass.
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
    // The expected length is taken from the pressures, so rows whose volumes or sigmas differ from
    // them fail on length, and the empty row fails the non-zero rule. The table also fixes which
    // values pass: a negative pressure and a subnormal sigma pass, while a zero or -0.0 volume and
    // a zero or NaN sigma fail.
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
    // The field name passed in becomes the start of the error message, so the same checks report
    // either "volume_sigma" or "temperature_sigma".
    const Vec good = {0.1, 0.2}, short_ = {0.1}, zero = {0.1, 0.0}, inf = {kInf, 0.1};
    EXPECT_TRUE(eos::validate_optional_sigma(std::nullopt, 2, "volume_sigma").has_value());
    EXPECT_TRUE(eos::validate_optional_sigma(Span(good), 2, "volume_sigma").has_value());
    // Each bad array fails with the same message: one entry too short, a zero entry, and an
    // infinite entry.
    for (const Vec* bad : {&short_, &zero, &inf}) {
        EXPECT_EQ(fit_error_of(eos::validate_optional_sigma(Span(*bad), 2, "temperature_sigma")),
                  input("temperature_sigma must contain one positive finite value per observation"));
    }
}

TEST(EosObservations, CholeskyFactorsInTheirOrder) {
    const char* dims = "observation Cholesky factors have invalid dimensions or values";
    const char* diag = "observation Cholesky factors must have positive diagonals";
    const char* lower = "observation Cholesky factors must be lower triangular";
    // c holds n factors of d x d entries each, row-major and one observation after another; the
    // validator is expected to need exactly n * d * d finite values.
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
    // The size is streamed with any failure so a failing row can be told apart from the others.
    for (const auto& row : table) {
        const auto r = eos::validate_cholesky(Span(row.c), row.n, row.d);
        if (row.message) {
            EXPECT_EQ(fit_error_of(r), input(row.message)) << row.c.size();
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
    // Absent factors pass whatever n and d are.
    EXPECT_TRUE(eos::validate_cholesky(std::nullopt, 3, 2).has_value());
}

// ---------------------------------------------------------------- optimiser vectors

TEST(EosObservations, OptimizerVectorsAppendTheLatentBlocks) {
    // The upper bound may be infinite. The latent blocks, three volumes and three temperatures,
    // follow the two parameters in order, giving 2 + 3 + 3 = 8 entries.
    const Vec initial = {10.0, 160.0}, lower = {1.0, 1.0}, upper = {20.0, kInf};
    const Vec volumes = {9.0, 8.0, 7.0}, temperatures = {300.0, 400.0, 500.0};
    const Span blocks[] = {volumes, temperatures};
    const auto v = eos::optimizer_vectors(initial, lower, upper, blocks);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->x0, (Vec{10.0, 160.0, 9.0, 8.0, 7.0, 300.0, 400.0, 500.0}));
    // Each latent coordinate gets kDblMin as its lower bound and infinity as its upper bound, so
    // the optimiser keeps latent volumes and temperatures strictly positive.
    EXPECT_EQ(v->lower, (Vec{1.0, 1.0, kDblMin, kDblMin, kDblMin, kDblMin, kDblMin, kDblMin}));
    EXPECT_EQ(v->upper, (Vec{20.0, kInf, kInf, kInf, kInf, kInf, kInf, kInf}));
    // With no latent blocks the vectors are just the parameter ones.
    const auto none = eos::optimizer_vectors(initial, lower, upper, {});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->x0, initial);
    const FitError bounds = input("EOS initial parameters and bounds must have the same non-zero length");
    // An empty start, a short lower bound and a long upper bound all give the same message, even
    // though latent blocks are present.
    EXPECT_EQ(fit_error_of(eos::optimizer_vectors({}, {}, {}, blocks)), bounds);
    EXPECT_EQ(fit_error_of(eos::optimizer_vectors(initial, Vec{1.0}, upper, blocks)), bounds);
    EXPECT_EQ(fit_error_of(eos::optimizer_vectors(initial, lower, Vec{1.0, 2.0, 3.0}, blocks)), bounds);
}

// The offset starts past the two parameters, at index 2.
TEST(EosObservations, LatentSliceAdvancesOnlyWhenLatent) {
    const Vec x = {1.0, 2.0, 11.0, 12.0, 21.0, 22.0};
    const Vec observed = {5.0, 6.0};
    std::size_t offset = 2;
    // A coordinate that is not latent gives back the observed values and leaves the offset alone.
    EXPECT_EQ(eos::latent_slice(x, observed, false, offset), observed);
    EXPECT_EQ(offset, 2u);
    // A latent coordinate takes observed.size() entries of x from the offset and moves the offset
    // past them: 2 to 4, then 4 to 6.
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
        // The first observation's factor is [[2, 0], [1, 1]]; the other two are identity. The
        // whitened pairs are (2, 1), (1, 2) and (-3, 0.5), stored as all pressures first, then all
        // volumes.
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
        // Forward substitution on the worked example: z0 = 2/2 = 1, z1 = (7 - 1*1)/3 = 2, z2 = (11
        // + 1*1 - 2*2)/4 = 2.
        EXPECT_EQ(eos::whiten_correlated(comps, 3, c, 1), (Vec{1.0, 2.0, 2.0}));
    }
}

// ---------------------------------------------------------------- statistics

TEST(EosStatistics, ChiSquareDegreesOfFreedomAndInformationCriteria) {
    // Five residuals and two variables: chi^2 = 1 + 4 + 4 + 0.25 + 0.25, and 5 - 2 gives 3 degrees
    // of freedom.
    const Vec fun = {1.0, -2.0, 2.0, 0.5, 0.5};  // chi^2 = 9.5
    const auto s = eos::fit_statistics(fun, 2);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->chi_square, 9.5);
    EXPECT_EQ(s->degrees_of_freedom, 3);
    ASSERT_TRUE(s->reduced_chi_square.has_value());
    EXPECT_DOUBLE_EQ(*s->reduced_chi_square, 9.5 / 3.0);
    // AIC is n ln(chi^2/n) + 2k and BIC is n ln(chi^2/n) + k ln n, with n = 5 residuals and k = 2
    // variables.
    EXPECT_DOUBLE_EQ(s->aic, 5.0 * std::log(9.5 / 5.0) + 4.0);
    EXPECT_DOUBLE_EQ(s->bic, 5.0 * std::log(9.5 / 5.0) + 2.0 * std::log(5.0));

    // As many residuals as variables: zero degrees of freedom, no reduced chi-square;
    // more variables than residuals: negative.
    EXPECT_FALSE(eos::fit_statistics(fun, 5)->reduced_chi_square.has_value());
    // Degrees of freedom are a signed n - k: 5 - 5 = 0, and 5 - 7 = -2 below.
    EXPECT_EQ(eos::fit_statistics(fun, 5)->degrees_of_freedom, 0);
    EXPECT_EQ(eos::fit_statistics(fun, 7)->degrees_of_freedom, -2);
    EXPECT_FALSE(eos::fit_statistics(fun, 7)->reduced_chi_square.has_value());
}

TEST(EosStatistics, PerfectFitUsesTheFloor) {
    // chi^2 = 0: ln of the smallest normal double, -708.3964185322641, per residual.
    const Vec fun(20, 0.0);
    // Twenty zero residuals with three variables: a mean square of zero would make the log
    // infinite, so the floor keeps AIC and BIC finite.
    const auto s = eos::fit_statistics(fun, 3);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->chi_square, 0.0);
    EXPECT_EQ(s->aic, 20.0 * -708.3964185322641 + 2.0 * 3.0);
    EXPECT_EQ(s->bic, 20.0 * -708.3964185322641 + 3.0 * std::log(20.0));
    EXPECT_EQ(*s->reduced_chi_square, 0.0);
    // Residuals whose mean square falls below the floor are floored too.
    const Vec tiny(4, 1e-160);
    // Each 1e-160 squares to about 1e-320, a subnormal below the floor, so the mean square is
    // floored: 4 * ln(floor) + 2 * 1.
    EXPECT_EQ(eos::fit_statistics(tiny, 1)->aic, 4.0 * -708.3964185322641 + 2.0);
}

// ---------------------------------------------------------------- end-to-end fits

using Names = std::vector<std::string>;

// Leaving the budget unset keeps max_evaluations empty; a number caps the solver's evaluations.
LeastSquaresOptions options(std::optional<std::size_t> budget = std::nullopt) {
    LeastSquaresOptions o;
    o.max_evaluations = budget;
    return o;
}

// BM3 in y = (V0/V)^(2/3): P = 1.5 K0 (y^3.5 - y^2.5)(1 + 0.75 (K' - 4)(y - 1)), with
// its analytic derivatives by V0, K0 and K'.
struct Bm3Point {
    // The pressure and its derivatives by V0, K0 and K', in that order.
    double p;
    double grad[3];
};
Bm3Point bm3_analytic(double v0, double k0, double kp, double v) {
    // Squaring the cube root gives (V0/V)^(2/3).
    const double y = std::cbrt(v0 / v) * std::cbrt(v0 / v);
    const double a = std::pow(y, 3.5) - std::pow(y, 2.5);
    const double b = 1.0 + 0.75 * (kp - 4.0) * (y - 1.0);
    const double da_dy = 3.5 * std::pow(y, 2.5) - 2.5 * std::pow(y, 1.5);
    const double dp_dy = 1.5 * k0 * (da_dy * b + a * 0.75 * (kp - 4.0));
    // y is (V0/V)^(2/3), so dy/dV0 = (2/3) y / V0. This is chained with dP/dy for the V0
    // component.
    const double dy_dv0 = (2.0 / 3.0) * y / v0;
    // The K0 derivative is P / K0. K' enters only through b, whose K' derivative is 0.75 (y - 1).
    return {1.5 * k0 * a * b, {dp_dy * dy_dv0, 1.5 * a * b, 1.5 * k0 * a * 0.75 * (y - 1.0)}};
}

// The inverse of a symmetric 3 x 3 matrix by cofactors.
std::vector<double> inverse3(const double m[9]) {
    // The cofactors of the first row give the determinant by expansion along that row. Each entry
    // of the result is a cofactor divided by it.
    const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    return {c00 / det,
            (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det,
            c01 / det,
            (m[0] * m[8] - m[2] * m[6]) / det,
            (m[2] * m[3] - m[0] * m[5]) / det,
            c02 / det,
            (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

// Parallel arrays of one isotherm: pressure, volume and pressure sigma.
struct Bm3Data {
    Vec pressure, volume, sigma;
};
// Twenty points: volumes fall from 10.0 by 1% of 10 each step, down to 8.1. Pressures are the
// truth model's exact values, so the data are noise-free, and every point has the same sigma.
Bm3Data bm3_data(double sigma_p = 0.1) {
    const RtModel truth = bm3_isotherm();
    Bm3Data d;
    for (int k = 0; k < 20; ++k) {
        const double v = 10.0 * (1.0 - 0.01 * k);
        d.volume.push_back(v);
        d.pressure.push_back(value(truth.pressure(v)));
        d.sigma.push_back(sigma_p);
    }
    return d;
}

TEST(EosFit, NoiseFreeBm3IsRecoveredWithTheAnalyticCovariance) {
    const Bm3Data d = bm3_data();
    const eos::IsothermalObservations obs{d.pressure, d.volume, d.sigma, std::nullopt, std::nullopt};
    const auto r = fit_bm3(obs, options());
    // The fit test below expects the truth to be V0 = 10, K0 = 160 and K' = 4.
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->solver.success) << r->solver.message;
    const double truth[] = {10.0, 160.0, 4.0};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r->parameters[i], truth[i], 1e-7 * truth[i]) << i;
    // Without volume sigmas there are no latent volumes: only the three parameters are optimised,
    // and there is one residual per observation.
    EXPECT_EQ(r->solver.x.size(), 3u);
    EXPECT_EQ(r->solver.fun.size(), 20u);
    EXPECT_EQ(r->volumes, d.volume);
    EXPECT_FALSE(r->temperatures.has_value());
    for (int k = 0; k < 20; ++k) EXPECT_NEAR(r->predicted_pressures[k], d.pressure[k], 1e-8) << k;
    // With neither latent volumes nor factors there is no structured layout.
    EXPECT_FALSE(eos::latent_layout(obs, 3).has_value());

    // inv(J^T J / sigma^2) with J from the analytic derivatives at the truth.
    double info[9] = {};
    // Fisher information from the truth's analytic gradients, each term scaled by 1/sigma^2 with
    // sigma = 0.1.
    for (double v : d.volume) {
        const Bm3Point p = bm3_analytic(10.0, 160.0, 4.0, v);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) info[i * 3 + j] += p.grad[i] * p.grad[j] / (0.1 * 0.1);
        }
    }
    expect_covariance_near(r->covariance, inverse3(info), 3, 1e-6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(r->standard_errors[i], std::sqrt(r->covariance[i * 3 + i]));
        EXPECT_NEAR(r->correlation[i * 3 + i], 1.0, 1e-14);
    }
    // Entry 1 is row 0, column 1: the V0-K0 covariance divided by both standard errors.
    EXPECT_NEAR(r->correlation[1], r->covariance[1] / (r->standard_errors[0] * r->standard_errors[1]), 1e-15);
    // Statistics of the near-perfect fit: 17 degrees of freedom, aic from the floor or
    // from the tiny residuals, whichever is larger.
    EXPECT_EQ(r->degrees_of_freedom, 17);
    double chi2 = 0.0;
    for (double f : r->solver.fun) chi2 += f * f;
    EXPECT_EQ(r->chi_square, chi2);
    EXPECT_EQ(*r->reduced_chi_square, chi2 / 17.0);
    // The three parameters add 2 * 3 = 6 to the floored log term.
    EXPECT_EQ(r->aic, 20.0 * std::log(std::max(chi2 / 20.0, kDblMin)) + 6.0);
}

TEST(EosFit, LatentVolumesSatisfyTheErrorsInVariablesOptimum) {
    // Noisy data in both coordinates, seeded.
    const RtModel truth = bm3_isotherm();
    // Fixed seeds keep the noise, and so the fitted values, the same on every run.
    std::mt19937_64 rng(12345);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double sigma_p = 0.3, sigma_v = 0.004;
    Vec pressure, volume, sp, sv;
    for (int k = 0; k < 25; ++k) {
        const double v = 10.0 * (1.0 - 0.008 * k);
        // Each point draws its pressure noise, then its volume noise, so the draw order is part of
        // the data.
        pressure.push_back(value(truth.pressure(v)) + sigma_p * normal(rng));
        volume.push_back(v + sigma_v * normal(rng));
        sp.push_back(sigma_p);
        sv.push_back(sigma_v);
    }
    // Passing volume sigmas makes the volumes latent.
    const eos::IsothermalObservations obs{pressure, volume, sp, Span(sv), std::nullopt};
    const auto r = fit_bm3(obs, options());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->solver.success) << r->solver.message;
    const std::size_t n = pressure.size();
    // Twenty-five latent volumes follow the three parameters, and a second residual block of
    // volume misfits follows the pressure block. The covariance still covers the three parameters
    // only.
    ASSERT_EQ(r->solver.x.size(), 3 + n);
    ASSERT_EQ(r->solver.fun.size(), 2 * n);
    ASSERT_EQ(r->covariance.size(), 9u);
    const auto layout = eos::latent_layout(obs, 3);
    ASSERT_TRUE(layout.has_value());
    // The last field counts latent coordinates per observation: 1 here, 2 in the thermal fit
    // below.
    EXPECT_EQ(*layout, (molvarine::fit::StructuredLayout{3, n, 1}));
    // The tolerances are loose because the data are noisy; K0 is only checked to within 15.
    EXPECT_NEAR(r->parameters[0], 10.0, 0.05);
    EXPECT_NEAR(r->parameters[1], 160.0, 15.0);
    const RtModel fitted = bm3_isotherm(r->parameters[0], r->parameters[1], r->parameters[2]);
    double info[9] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double v = r->volumes[i];
        EXPECT_EQ(v, r->solver.x[3 + i]);
        EXPECT_EQ(r->predicted_pressures[i], value(fitted.pressure(v)));
        // Residual blocks: scaled pressure misfit, then scaled volume misfit.
        EXPECT_DOUBLE_EQ(r->solver.fun[i], (r->predicted_pressures[i] - pressure[i]) / sigma_p);
        EXPECT_DOUBLE_EQ(r->solver.fun[n + i], (v - volume[i]) / sigma_v);
        // At the optimum each latent volume balances its two misfits:
        // (P(V) - P_obs)/sp^2 * dP/dV + (V - V_obs)/sv^2 = 0, with dP/dV = -K/V.
        const double dp_dv = -value(fitted.bulk_modulus(v)) / v;
        const double pressure_term = (r->predicted_pressures[i] - pressure[i]) / (sigma_p * sigma_p) * dp_dv;
        const double volume_term = (v - volume[i]) / (sigma_v * sigma_v);
        // The relative and absolute tolerances allow for the solver's stopping point.
        EXPECT_NEAR(pressure_term + volume_term, 0.0, 1e-4 * std::fabs(volume_term) + 1e-2) << i;
        // Profiling a latent volume out leaves the effective variance sp^2 + (dP/dV sv)^2.
        const Bm3Point p = bm3_analytic(r->parameters[0], r->parameters[1], r->parameters[2], v);
        // dp_dv is taken from the fitted model's bulk modulus, while the gradients by the
        // parameters come from the analytic BM3 at the fitted values.
        const double var = sigma_p * sigma_p + dp_dv * dp_dv * sigma_v * sigma_v;
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) info[a * 3 + b] += p.grad[a] * p.grad[b] / var;
        }
    }
    // The tolerance is looser than in the noise-free test because the profiled information is
    // compared at the fitted, noisy optimum.
    expect_covariance_near(r->covariance, inverse3(info), 3, 1e-4);
}

struct PvtData {
    Vec pressure, volume, temperature, sp, sv, st;
};
// A 6 x 5 grid of 30 points: volumes from 10.0 down to 9.25 in steps of 0.15, and temperatures
// from 300 to 1500 in steps of 300. Pressures come from the four-parameter truth, without noise.
PvtData pvt_data() {
    const ThermalModel truth = linear_thermal(10.0, 160.0, 4.0, 0.006);
    PvtData d;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 5; ++j) {
            const double v = 10.0 - 0.15 * i, t = 300.0 + 300.0 * j;
            d.volume.push_back(v);
            d.temperature.push_back(t);
            d.pressure.push_back(value(truth.pressure(v, t)));
            d.sp.push_back(0.1);
            d.sv.push_back(0.002);
            d.st.push_back(5.0);
        }
    }
    return d;
}

TEST(EosFit, ThermalFitWithLatentVolumesAndTemperatures) {
    const PvtData d = pvt_data();
    // Both volume and temperature sigmas are given, so both coordinates are latent.
    const eos::ThermalObservations obs{d.pressure, d.volume, d.temperature, d.sp, Span(d.sv), Span(d.st), std::nullopt};
    const auto r = fit_linear_thermal(obs, options());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->solver.success) << r->solver.message;
    const std::size_t n = d.pressure.size();
    // The unknowns are 4 parameters, then n latent volumes, then n latent temperatures. The
    // residuals come in three blocks of n: pressure, volume and temperature.
    EXPECT_EQ(r->solver.x.size(), 4 + 2 * n);
    EXPECT_EQ(r->solver.fun.size(), 3 * n);
    const double truth[] = {10.0, 160.0, 4.0, 0.006};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r->parameters[i], truth[i], 1e-6 * std::fabs(truth[i])) << i;
    ASSERT_TRUE(r->temperatures.has_value());
    for (std::size_t i = 0; i < n; ++i) {
        // Noise-free data: the latent coordinates stay at the observed ones.
        EXPECT_NEAR(r->volumes[i], d.volume[i], 1e-8);
        EXPECT_NEAR((*r->temperatures)[i], d.temperature[i], 1e-5);
        // The latent blocks keep the order volumes, then temperatures, so temperature i sits at 4
        // + n + i.
        EXPECT_EQ(r->solver.x[4 + i], r->volumes[i]);
        EXPECT_EQ(r->solver.x[4 + n + i], (*r->temperatures)[i]);
    }
    EXPECT_EQ(r->covariance.size(), 16u);
    EXPECT_EQ(eos::latent_layout(obs, 4), (molvarine::fit::StructuredLayout{4, n, 2}));
}

TEST(EosFit, ThermalFitWithLatentTemperaturesOnly) {
    const PvtData d = pvt_data();
    // The volume sigma is absent, so only the temperatures are latent and the volumes stay as
    // observed.
    const eos::ThermalObservations obs{d.pressure, d.volume, d.temperature, d.sp, std::nullopt, Span(d.st), std::nullopt};
    const auto r = fit_linear_thermal(obs, options());
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::size_t n = d.pressure.size();
    EXPECT_EQ(r->solver.x.size(), 4 + n);
    EXPECT_EQ(r->solver.fun.size(), 2 * n);
    EXPECT_EQ(r->volumes, d.volume);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ((*r->temperatures)[i], r->solver.x[4 + i]);
        // The second residual block is the temperature misfit, scaled by its sigma of 5.
        EXPECT_DOUBLE_EQ(r->solver.fun[n + i], ((*r->temperatures)[i] - d.temperature[i]) / 5.0);
    }
    EXPECT_NEAR(r->parameters[3], 0.006, 1e-9);
}

// Diagonal factors encode the sigmas: the same residuals to the bit, so the same fit.
TEST(EosFit, DiagonalCholeskyFactorsEqualTheSigmasTheyEncode) {
    const RtModel truth = bm3_isotherm();
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    // unit_sp and unit_sv are all-ones sigmas, and identity holds an identity factor for each
    // observation.
    Vec pressure, volume, sp, sv, chol, unit_sp(12, 1.0), unit_sv(12, 1.0), identity;
    for (int k = 0; k < 12; ++k) {
        // The pressure sigma grows along the data, from 0.20 to 0.31, so the diagonal factors
        // differ from point to point.
        const double v = 10.0 * (1.0 - 0.012 * k), s_p = 0.2 + 0.01 * k, s_v = 0.003;
        pressure.push_back(value(truth.pressure(v)) + s_p * normal(rng));
        volume.push_back(v + s_v * normal(rng));
        sp.push_back(s_p);
        sv.push_back(s_v);
        // Each observation's factor is row-major [[s_p, 0], [0, s_v]], whose whitening divides
        // each misfit by its own sigma.
        chol.insert(chol.end(), {s_p, 0.0, 0.0, s_v});
        identity.insert(identity.end(), {1.0, 0.0, 0.0, 1.0});
    }
    const auto fit = [&](const Vec& p_sigma, const Vec& v_sigma, std::optional<Span> factors) {
        const eos::IsothermalObservations obs{pressure, volume, p_sigma, Span(v_sigma), factors};
        auto r = fit_bm3(obs, options());
        EXPECT_TRUE(r.has_value());
        return r;
    };
    // Volume sigmas are passed in every fit, so latent volumes are present, as correlated factors
    // need.
    const auto by_sigma = fit(sp, sv, std::nullopt);
    // With factors the sigmas are not used (here deliberately wrong).
    const auto by_factor = fit(unit_sp, unit_sv, Span(chol));
    ASSERT_TRUE(by_sigma && by_factor);
    // Exact equality: the factors must give the very same whitened residuals as dividing by the
    // sigmas, down to the last bit.
    EXPECT_EQ(by_sigma->solver.x, by_factor->solver.x);
    EXPECT_EQ(by_sigma->solver.fun, by_factor->solver.fun);
    EXPECT_EQ(by_sigma->covariance, by_factor->covariance);
    // Identity factors: the plain differences, whatever the sigmas.
    const auto by_identity = fit(sp, sv, Span(identity));
    // The identity fit is compared with a fit using unit sigmas, not with the real-sigma fit.
    const auto unit = fit(unit_sp, unit_sv, std::nullopt);
    ASSERT_TRUE(by_identity && unit);
    EXPECT_EQ(by_identity->solver.x, unit->solver.x);
}

TEST(EosFit, ThermalDiagonalFactorsEqualTheSigmas) {
    const PvtData d = pvt_data();
    Vec chol;
    for (std::size_t i = 0; i < d.pressure.size(); ++i) {
        // Row-major 3 x 3 diagonal factor of the pressure, volume and temperature sigmas for each
        // point.
        chol.insert(chol.end(), {d.sp[i], 0.0, 0.0, 0.0, d.sv[i], 0.0, 0.0, 0.0, d.st[i]});
    }
    const eos::ThermalObservations by_sigma{d.pressure, d.volume, d.temperature, d.sp, Span(d.sv), Span(d.st), std::nullopt};
    const eos::ThermalObservations by_factor{d.pressure, d.volume, d.temperature, d.sp, Span(d.sv), Span(d.st), Span(chol)};
    // The budget of 30 may stop both fits early. Identical residuals still make them stop at the
    // same point, so exact equality holds.
    const auto a = fit_linear_thermal(by_sigma, options(30));
    const auto b = fit_linear_thermal(by_factor, options(30));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->solver.x, b->solver.x);
    EXPECT_EQ(a->covariance, b->covariance);
}

// ---------------------------------------------------------------- order of errors

TEST(EosFit, ErrorsComeInTheirOrder) {
    const Bm3Data d = bm3_data();
    Vec bad_pressure = d.pressure;
    bad_pressure[3] = kNaN;
    const eos::IsothermalObservations good{d.pressure, d.volume, d.sigma, std::nullopt, std::nullopt};
    const eos::IsothermalObservations bad{bad_pressure, d.volume, d.sigma, std::nullopt, std::nullopt};
    const Vec two = {1.0, 0.0, 0.0, 1.0};
    const FitError invalid_obs = input("EOS observations and uncertainties must be finite and valid");
    // The model template, its bounds and the default names and start come from the test-support
    // constants.
    const auto run = [&](const eos::IsothermalObservations& obs, const Names& names, const Vec& start,
                         const LeastSquaresOptions& o) {
        return fit_error_of(eos::fit_rt_model(kBm3Template, names, start, kBm3Lower, kBm3Upper, obs, o));
    };
    // A zero budget is the engine's refusal, reported only once the observations pass.
    EXPECT_EQ(run(bad, kBm3Names, kBm3Start, options(0)), invalid_obs);
    EXPECT_EQ(run(good, kBm3Names, kBm3Start, options(0)), input("max_evaluations must be positive"));
    // Bounds come after the observations.
    EXPECT_EQ(run(bad, kBm3Names, {}, options()), invalid_obs);
    EXPECT_EQ(run(good, kBm3Names, {}, options()),
              input("EOS initial parameters and bounds must have the same non-zero length"));
    // Names are the builder's business: checked at the first evaluation.
    EXPECT_EQ(run(bad, {"V0", "k0", "K0_prime"}, kBm3Start, options()), invalid_obs);
    EXPECT_EQ(run(good, {"V0", "k0", "K0_prime"}, kBm3Start, options()),
              input("parameter \"k0\" is unavailable for the native EOS"));
    // Two names against three start values is a length mismatch, reported by the same first
    // evaluation.
    EXPECT_EQ(run(good, {"V0", "K0"}, kBm3Start, options()),
              input("native EOS parameter names and values have different lengths"));
    // Factors without latent volumes; wrong dimensions are reported first.
    const eos::IsothermalObservations factors_only{d.pressure, d.volume, d.sigma, std::nullopt, Span(two)};
    EXPECT_EQ(run(factors_only, kBm3Names, kBm3Start, options()),
              input("observation Cholesky factors have invalid dimensions or values"));
    Vec factors;
    // Twenty identity factors give the right size, which leaves only the absence of volume sigmas
    // to report.
    for (int k = 0; k < 20; ++k) factors.insert(factors.end(), two.begin(), two.end());
    const eos::IsothermalObservations no_latent{d.pressure, d.volume, d.sigma, std::nullopt, Span(factors)};
    EXPECT_EQ(run(no_latent, kBm3Names, kBm3Start, options()),
              input("correlated pressure-volume errors require latent volumes"));
    // A volume outside the model's domain is refused only by the model, at the first
    // evaluation (Baonza's pseudospinodal lies below V0 (1 + ...) far in expansion).
    Vec far = d.volume;
    far[0] = 1e4;
    const eos::IsothermalObservations outside{d.pressure, far, d.sigma, std::nullopt, std::nullopt};
    // This Baonza model replaces the BM3 template, while the start values and bounds stay as
    // before.
    const RtModel baonza(*iso::Baonza::create(10.5, 140.0, 5.0));
    EXPECT_EQ(fit_error_of(eos::fit_rt_model(baonza, kBm3Names, kBm3Start, kBm3Lower, kBm3Upper, outside, options())),
              FitError(EosError::invalid_state("volume", "is outside the Baonza EOS pseudospinodal domain")));
}

TEST(EosFit, ThermalValidationOrder) {
    PvtData d = pvt_data();
    const auto run = [&](const eos::ThermalObservations& obs) {
        return fit_error_of(fit_linear_thermal(obs, options()));
    };
    Vec bad_sv = d.sv;
    bad_sv[0] = 0.0;
    Vec zero_t = d.temperature;
    zero_t[2] = 0.0;
    Vec long_t = d.temperature;
    long_t.push_back(300.0);
    const FitError temperature = input("temperature must contain one positive finite value per observation");
    // Temperatures are checked before any sigma.
    EXPECT_EQ(run({d.pressure, d.volume, zero_t, d.sp, Span(bad_sv), std::nullopt, std::nullopt}), temperature);
    // One temperature too many gives the same message as a bad value.
    EXPECT_EQ(run({d.pressure, d.volume, long_t, d.sp, std::nullopt, std::nullopt, std::nullopt}), temperature);
    EXPECT_EQ(run({d.pressure, d.volume, d.temperature, d.sp, Span(bad_sv), std::nullopt, std::nullopt}),
              input("volume_sigma must contain one positive finite value per observation"));
    // The bad array is now passed as the temperature sigma, after a valid volume sigma.
    EXPECT_EQ(run({d.pressure, d.volume, d.temperature, d.sp, Span(d.sv), Span(bad_sv), std::nullopt}),
              input("temperature_sigma must contain one positive finite value per observation"));
    Vec factors;
    for (std::size_t i = 0; i < d.pressure.size(); ++i) factors.insert(factors.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // Factors without temperature sigmas leave the temperatures observed, which is refused.
    EXPECT_EQ(run({d.pressure, d.volume, d.temperature, d.sp, Span(d.sv), std::nullopt, Span(factors)}),
              input("correlated pressure-volume-temperature errors require latent coordinates"));
}

TEST(EosFit, ExhaustedBudgetStillGivesAResult) {
    const Bm3Data d = bm3_data();
    const eos::IsothermalObservations obs{d.pressure, d.volume, d.sigma, std::nullopt, std::nullopt};
    // Two evaluations are not enough to converge; the fit still returns parameters and a
    // covariance, with status 0 and success false.
    const auto r = fit_bm3(obs, options(2));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->solver.status, 0);
    EXPECT_FALSE(r->solver.success);
    EXPECT_EQ(r->parameters.size(), 3u);
    EXPECT_EQ(r->covariance.size(), 9u);
}

TEST(EosFit, AsManyObservationsAsParameters) {
    Bm3Data d = bm3_data();
    // Three observations for three BM3 parameters leave 3 - 3 = 0 degrees of freedom.
    d.pressure.resize(3);
    d.volume.resize(3);
    d.sigma.resize(3);
    const eos::IsothermalObservations obs{d.pressure, d.volume, d.sigma, std::nullopt, std::nullopt};
    const auto r = fit_bm3(obs, options());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->degrees_of_freedom, 0);
    EXPECT_FALSE(r->reduced_chi_square.has_value());
}

// ---------------------------------------------------------------- interpretation

TEST(EosInterpretation, UndeterminedParameterHasZeroErrorAndNoCorrelation) {
    // Dense, g = 2: the second parameter moves no residual, so its variance is dropped.
    molvarine::fit::SolverResult solver;
    // Two parameters and no latent coordinates: x is only the parameter vector.
    solver.x = {1.0, 2.0};
    solver.fun = {0.5, -0.5, 1.0};
    solver.jac = {1.0, 0.0, 2.0, 0.0, 2.0, 0.0};  // 3 x 2, column sums of squares 9 and 0
    solver.residual_count = 3;
    // With J^T J = [[9, 0], [0, 0]], the first variance is 1/9 and its standard error 1/3. The
    // second column is all zero, so its variance, error and correlations are set to zero.
    const auto r = eos::interpret_result(solver, {7.0, 8.0, 9.0}, {10.0, 9.0, 8.0}, std::nullopt, 2, 3, 0);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->parameters, (Vec{1.0, 2.0}));
    EXPECT_NEAR(r->covariance[0], 1.0 / 9.0, 1e-15);
    EXPECT_EQ(r->covariance[3], 0.0);
    EXPECT_NEAR(r->standard_errors[0], 1.0 / 3.0, 1e-15);
    EXPECT_EQ(r->standard_errors[1], 0.0);
    EXPECT_NEAR(r->correlation[0], 1.0, 1e-15);
    EXPECT_EQ(r->correlation[1], 0.0);
    EXPECT_EQ(r->correlation[2], 0.0);
    EXPECT_EQ(r->correlation[3], 0.0);
    // chi^2 = 0.25 + 0.25 + 1, and three residuals less two parameters leave one degree of
    // freedom.
    EXPECT_EQ(r->chi_square, 1.5);
    EXPECT_EQ(r->degrees_of_freedom, 1);
    // The predicted pressures and volumes passed in come back unchanged.
    EXPECT_EQ(r->predicted_pressures, (Vec{7.0, 8.0, 9.0}));
    EXPECT_EQ(r->volumes, (Vec{10.0, 9.0, 8.0}));
    // A Jacobian of the wrong size is the covariance's error.
    solver.jac.pop_back();
    EXPECT_EQ(fit_error_of(eos::interpret_result(solver, {}, {}, std::nullopt, 2, 3, 0)),
              input("invalid Jacobian dimensions for covariance"));
}

}  // namespace
