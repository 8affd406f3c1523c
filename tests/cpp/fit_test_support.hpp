// Reading the results of fitting routines in tests, and the EOS-fit problems that
// several fit tests pose.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fit/eos.hpp"
#include "fit/error.hpp"
#include "rt_model.hpp"
#include "thermal/thermal_model.hpp"
#include "thermal_support.hpp"

namespace molvarine::test_support {

// The message of an InvalidInput error, "<value>" for a success and "<other kind>"
// for another error kind, so that one table column holds every expected outcome.
template <class T>
std::string invalid_input_message(const fit::FitResult<T>& r) {
    if (r) return "<value>";
    if (r.error().kind() != fit::FitError::Kind::InvalidInput) return "<other kind>";
    return r.error().message();
}

// Covariance matrices (n x n) agree entry by entry relative to the geometric mean of
// the two diagonals, the natural scale of a covariance entry.
inline void expect_covariance_near(const std::vector<double>& got, const std::vector<double>& expected, std::size_t n,
                                   double rel) {
    ASSERT_EQ(got.size(), n * n);
    ASSERT_EQ(expected.size(), n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double scale = std::sqrt(expected[i * n + i] * expected[j * n + j]);
            EXPECT_NEAR(got[i * n + j], expected[i * n + j], rel * scale) << "entry " << i << ", " << j;
        }
    }
}

// X with A X = B (A n x n, B n x k, row-major) by Gaussian elimination with partial
// pivoting in binary128: references for fits whose normal equations have no digits
// left in double (113 bits keep ~17 digits at cond(A) = 1e17).
using Quad = __float128;
inline std::vector<Quad> solve_binary128(std::vector<Quad> a, std::vector<Quad> b, std::size_t n, std::size_t k) {
    const auto magnitude = [](Quad q) { return q < 0 ? -q : q; };
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (magnitude(a[r * n + c]) > magnitude(a[pivot * n + c])) pivot = r;
        }
        for (std::size_t j = 0; j < n; ++j) std::swap(a[c * n + j], a[pivot * n + j]);
        for (std::size_t j = 0; j < k; ++j) std::swap(b[c * k + j], b[pivot * k + j]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const Quad f = a[r * n + c] / a[c * n + c];
            for (std::size_t j = c; j < n; ++j) a[r * n + j] -= f * a[c * n + j];
            for (std::size_t j = 0; j < k; ++j) b[r * k + j] -= f * b[c * k + j];
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = 0; j < k; ++j) {
            for (std::size_t c = i + 1; c < n; ++c) b[i * k + j] -= a[i * n + c] * b[c * k + j];
            b[i * k + j] /= a[i * n + i];
        }
    }
    return b;
}

// The smallest normal double, the floor of the reduced chi-square in the
// information criteria.
inline constexpr double kDblMin = std::numeric_limits<double>::min();

// The error of a result that must have failed; a value is reported as a test failure
// and read as an InvalidInput "<none>".
template <class T>
fit::FitError fit_error_of(const fit::FitResult<T>& r) {
    if (r) {
        ADD_FAILURE() << "expected an error";
        return fit::FitError::invalid_input("<none>");
    }
    return r.error();
}

// The value of a result that must have succeeded; an error is reported as a test
// failure and read as `fallback` (an empty vector for `fit_value`).
template <class T>
T fit_value_or(const fit::FitResult<T>& r, const T& fallback) {
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : fallback;
}

inline std::vector<double> fit_value(const fit::FitResult<std::vector<double>>& r) { return fit_value_or(r, {}); }

// BM3 fitted to data of BM3(10, 160, 4) from a start off the truth, within wide bounds.
inline const RtModel kBm3Template = bm3_isotherm(10.5, 140.0, 5.0);
inline const std::vector<std::string> kBm3Names = {"V0", "K0", "K0_prime"};
inline const std::vector<double> kBm3Start = {10.5, 140.0, 5.0}, kBm3Lower = {1.0, 1.0, -10.0},
                                 kBm3Upper = {100.0, 1000.0, 20.0};

// LinearThermalPressure over BM3: P(V, T) = P_BM3(V) + alpha_KT (T - 300).
inline ThermalModel linear_thermal(double v0, double k0, double kp, double alpha_kt) {
    return ThermalModel(
        built(thermal::LinearThermalPressure<RtModel>::create(bm3_isotherm(v0, k0, kp), 300.0, alpha_kt)));
}

// The linear thermal pressure fitted to data of linear_thermal(10, 160, 4, 0.006) through
// the reference's names and its own, from the start of its template.
inline const std::vector<std::string> kThermalNames = {"rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "alpha_KT"};
inline const std::vector<double> kThermalStart = {10.3, 150.0, 4.5, 0.004}, kThermalLower = {5.0, 10.0, -5.0, -1.0},
                                 kThermalUpper = {20.0, 500.0, 15.0, 1.0};
inline ThermalModel linear_thermal_template() { return linear_thermal(10.3, 150.0, 4.5, 0.004); }

// The two problems solved on the given observations.
inline fit::FitResult<fit::eos::EosFitResult> fit_bm3(const fit::eos::IsothermalObservations& observations,
                                                      const fit::LeastSquaresOptions& options) {
    return fit::eos::fit_rt_model(kBm3Template, kBm3Names, kBm3Start, kBm3Lower, kBm3Upper, observations, options);
}
inline fit::FitResult<fit::eos::EosFitResult> fit_linear_thermal(const fit::eos::ThermalObservations& observations,
                                                                 const fit::LeastSquaresOptions& options) {
    return fit::eos::fit_thermal_model(linear_thermal_template(), kThermalNames, kThermalStart, kThermalLower,
                                       kThermalUpper, observations, options);
}

// The same doubles to the bit (NaN payloads and the sign of zero included).
inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace molvarine::test_support
