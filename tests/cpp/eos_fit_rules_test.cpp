// Rules of the EOS fits that hold whatever the data: where each latent coordinate
// and each residual block sits in the optimiser's vectors, what the returned volumes,
// temperatures and predicted pressures are, and which counts the goodness-of-fit
// figures use (every optimiser variable, latent coordinates included). Checked on
// noisy fits of every latent configuration, so that no block is zero by accident.
// Also the text of a refused parameter name, which reaches the caller's terminal or log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fit/eos.hpp"
#include "fit_test_support.hpp"
#include "rt_model.hpp"
#include "thermal/thermal_model.hpp"

namespace {

using molvarine::RtModel;
using molvarine::ThermalModel;
using molvarine::fit::FitError;
using molvarine::fit::LeastSquaresOptions;
namespace iso = molvarine::isothermal;
namespace th = molvarine::thermal;
namespace eos = molvarine::fit::eos;
using namespace molvarine::test_support;

using Vec = std::vector<double>;
using Span = std::span<const double>;
using Names = std::vector<std::string>;

// Noisy P-V-T states of a linear thermal pressure over BM3(10, 160, 4), seeded.
struct Data {
    Vec p, v, t, sp, sv, st;
};
Data noisy_data() {
    const ThermalModel truth = linear_thermal(10.0, 160.0, 4.0, 0.006);
    std::mt19937_64 rng(2024);
    std::normal_distribution<double> normal(0.0, 1.0);
    Data d;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double v = 10.0 - 0.2 * i, t = 300.0 + 400.0 * j;
            const double sp = 0.2 + 0.01 * j, sv = 0.003, st = 8.0;
            d.p.push_back(value(truth.pressure(v, t)) + sp * normal(rng));
            d.v.push_back(v + sv * normal(rng));
            d.t.push_back(t + st * normal(rng));
            d.sp.push_back(sp);
            d.sv.push_back(sv);
            d.st.push_back(st);
        }
    }
    return d;
}

// One observed coordinate besides the pressure, and its sigma when latent.
struct Coordinate {
    const Vec* observed;
    const Vec* sigma;  // nullptr: exact
    const std::vector<double>* returned;  // the fit's volumes or temperatures
};

// Every layout rule of a finished fit: g model parameters, the coordinates in the
// order volume, temperature; `pressure_at(i)` the fitted model's pressure at the
// returned coordinates of observation i.
void expect_layout_and_statistics(const eos::EosFitResult& r, std::size_t g, const Data& d,
                                  const std::vector<Coordinate>& coordinates,
                                  const std::function<double(std::size_t)>& pressure_at) {
    const std::size_t n = d.p.size();
    std::size_t latent = 0;
    for (const Coordinate& c : coordinates) latent += c.sigma ? 1 : 0;
    const std::size_t big_n = g + latent * n, m = (latent + 1) * n;
    ASSERT_EQ(r.solver.x.size(), big_n);
    ASSERT_EQ(r.solver.fun.size(), m);
    ASSERT_EQ(r.parameters, Vec(r.solver.x.begin(), r.solver.x.begin() + static_cast<std::ptrdiff_t>(g)));
    ASSERT_EQ(r.covariance.size(), g * g);

    // Block 0: (model - observed) / sigma of the pressures, at the returned coordinates.
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(r.predicted_pressures[i], pressure_at(i)) << i;
        EXPECT_EQ(r.solver.fun[i], (r.predicted_pressures[i] - d.p[i]) / d.sp[i]) << i;
    }
    // Latent coordinate k of observation i at g + k n + i, its residual at (k + 1) n + i;
    // an exact coordinate is returned as observed.
    std::size_t k = 0;
    for (const Coordinate& c : coordinates) {
        ASSERT_EQ(c.returned->size(), n);
        if (!c.sigma) {
            EXPECT_EQ(*c.returned, *c.observed);
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double fitted = r.solver.x[g + k * n + i];
            EXPECT_EQ((*c.returned)[i], fitted) << k << "," << i;
            EXPECT_EQ(r.solver.fun[(k + 1) * n + i], (fitted - (*c.observed)[i]) / (*c.sigma)[i]) << k << "," << i;
        }
        ++k;
    }

    // The figures count all N = g + L n optimiser variables.
    double chi2 = 0.0;
    for (double f : r.solver.fun) chi2 += f * f;
    const double md = static_cast<double>(m), nd = static_cast<double>(big_n);
    const double log_q = std::log(std::max(chi2 / md, kDblMin));
    EXPECT_EQ(r.chi_square, chi2);
    EXPECT_EQ(r.degrees_of_freedom, static_cast<std::int64_t>(m) - static_cast<std::int64_t>(big_n));
    EXPECT_EQ(r.reduced_chi_square.has_value(), m > big_n);
    if (m > big_n) {
        EXPECT_EQ(*r.reduced_chi_square, chi2 / static_cast<double>(m - big_n));
    }
    EXPECT_EQ(r.aic, md * log_q + 2.0 * nd);
    EXPECT_EQ(r.bic, md * log_q + nd * std::log(md));
}

LeastSquaresOptions options() {
    LeastSquaresOptions o;
    o.max_evaluations = 200;
    return o;
}

TEST(EosFitRules, IsothermalLayoutAndStatisticsForEachLatentChoice) {
    const Data d = noisy_data();
    // Isothermal data: the pressures at the lowest temperature's volumes.
    Data iso_data;
    for (std::size_t i = 0; i < d.p.size(); i += 4) {
        iso_data.p.push_back(d.p[i]);
        iso_data.v.push_back(d.v[i]);
        iso_data.sp.push_back(d.sp[i]);
        iso_data.sv.push_back(d.sv[i]);
    }
    for (const bool latent_volumes : {false, true}) {
        SCOPED_TRACE(latent_volumes ? "latent volumes" : "exact volumes");
        const eos::IsothermalObservations obs{iso_data.p, iso_data.v, iso_data.sp,
                                              latent_volumes ? std::optional<Span>(iso_data.sv) : std::nullopt,
                                              std::nullopt};
        const auto r = fit_bm3(obs, options());
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_FALSE(r->temperatures.has_value());
        const RtModel fitted = bm3_isotherm(r->parameters[0], r->parameters[1], r->parameters[2]);
        expect_layout_and_statistics(*r, 3, iso_data,
                                     {{&iso_data.v, latent_volumes ? &iso_data.sv : nullptr, &r->volumes}},
                                     [&](std::size_t i) { return value(fitted.pressure(r->volumes[i])); });
    }
}

TEST(EosFitRules, ThermalLayoutAndStatisticsForEachLatentChoice) {
    const Data d = noisy_data();
    const struct {
        const char* label;
        bool volumes, temperatures;
    } table[] = {
        {"none latent", false, false},
        {"volumes latent", true, false},
        {"temperatures latent", false, true},
        // Temperatures follow volumes in x and in the residuals.
        {"both latent", true, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.label);
        const eos::ThermalObservations obs{d.p,
                                           d.v,
                                           d.t,
                                           d.sp,
                                           row.volumes ? std::optional<Span>(d.sv) : std::nullopt,
                                           row.temperatures ? std::optional<Span>(d.st) : std::nullopt,
                                           std::nullopt};
        const auto r = fit_linear_thermal(obs, options());
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_TRUE(r->temperatures.has_value());
        const std::size_t latent = (row.volumes ? 1u : 0u) + (row.temperatures ? 1u : 0u);
        EXPECT_EQ(eos::latent_layout(obs, 4).has_value(), latent > 0);
        const ThermalModel fitted =
            linear_thermal(r->parameters[0], r->parameters[1], r->parameters[2], r->parameters[3]);
        expect_layout_and_statistics(*r, 4, d,
                                     {{&d.v, row.volumes ? &d.sv : nullptr, &r->volumes},
                                      {&d.t, row.temperatures ? &d.st : nullptr, &*r->temperatures}},
                                     [&](std::size_t i) {
                                         return value(fitted.pressure(r->volumes[i], (*r->temperatures)[i]));
                                     });
    }
}

// The dimension checks of the engine call: g and the vector length first, then a
// structured problem without points; with latent coordinates the engine gets the
// layout (it then holds the first residual vector to (L + 1) P values), without them
// none (any number of residuals).
TEST(EosFitRules, SolveNativeChecksItsDimensionsAndPassesTheLayout) {
    const char* inconsistent = "EOS parameter and latent-coordinate dimensions are inconsistent";
    const char* no_points = "structured layout does not match the parameter vector";
    const char* residual_count = "structured layout does not match the residual vector";
    const struct {
        std::size_t g, points, latent, x_size, residuals;
        const char* message;  // nullptr: a result
    } table[] = {
        {0, 3, 0, 0, 3, inconsistent},
        {0, 3, 1, 3, 6, inconsistent},
        {2, 3, 1, 4, 6, inconsistent},
        {2, 3, 0, 3, 3, inconsistent},
        {2, 0, 1, 2, 2, no_points},
        {2, 3, 0, 2, 5, nullptr},
        {1, 2, 1, 3, 4, nullptr},
        {1, 2, 2, 5, 6, nullptr},
        {1, 2, 1, 3, 3, residual_count},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.g) + " " + std::to_string(row.points) + " " + std::to_string(row.latent));
        const Vec x0(row.x_size, 1.0), lower(row.x_size, -10.0), upper(row.x_size, 10.0);
        // Block 0 depends on the first parameter only, row P + k on latent entry g + k
        // only, as a structured problem's rows must; a dense problem cycles through x.
        const auto residuals = [&](Span x) -> molvarine::fit::FitResult<Vec> {
            Vec r(row.residuals);
            for (std::size_t i = 0; i < r.size(); ++i) {
                std::size_t j = i % x.size();
                if (row.latent > 0) j = i < row.points || row.g + (i - row.points) >= x.size() ? 0 : row.g + (i - row.points);
                r[i] = x[j] - 0.5 * static_cast<double>(i);
            }
            return r;
        };
        const auto r = eos::solve_native(x0, lower, upper, options(), row.g, row.points, row.latent, residuals);
        if (row.message) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), FitError::invalid_input(row.message));
        } else {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(r->x.size(), row.x_size);
            EXPECT_EQ(r->residual_count, row.residuals);
        }
    }
}

// A refused name is quoted with every control character escaped: the C0 set and DEL,
// and the C1 set U+0080-U+009F (NEL, U+0085, breaks a line in many terminals and
// logs), whose two UTF-8 bytes are written as \xHH each. Other non-ASCII text is kept.
TEST(EosFitRules, RefusedNamesEscapeEveryControlCharacter) {
    const struct {
        std::string name;
        std::string quoted;
    } table[] = {
        {"K0\x1b[2J", "\"K0\\x1b[2J\""},
        {"V0\x7f", "\"V0\\x7f\""},
        {"V0\xc2\x85x", "\"V0\\xc2\\x85x\""},
        {"\xc2\x80", "\"\\xc2\\x80\""},
        {"\xc2\x9f", "\"\\xc2\\x9f\""},
        // The first characters past the C1 set are printable and kept.
        {"\xc2\xa0\xc2\xb5", "\"\xc2\xa0\xc2\xb5\""},
    };
    const RtModel bm3 = bm3_isotherm();
    const ThermalModel linear(*th::LinearThermalPressure<RtModel>::create(bm3, 300.0, 0.005));
    for (const auto& row : table) {
        SCOPED_TRACE(row.quoted);
        const FitError expected =
            FitError::invalid_input("parameter " + row.quoted + " is unavailable for the native EOS");
        EXPECT_EQ(bm3.with_parameters(Names{row.name}, Vec{1.0}).error(), expected);
        EXPECT_EQ(linear.with_parameters(Names{row.name}, Vec{1.0}).error(), expected);
        // A reference name is quoted without its prefix.
        EXPECT_EQ(linear.with_parameters(Names{"rt_eos." + row.name}, Vec{1.0}).error(), expected);
    }
}

}  // namespace
