// Uncertainty of derived quantities: first-order (delta-method) propagation of a
// parameter covariance, and the summary of Monte Carlo samples.
//
// Entry points (row-major matrices, dimensions passed beside them):
//
//   FitResult<LinearPropagation> propagate_linear_uncertainty(
//       std::span<const double> jacobian, std::size_t q, std::size_t p,
//       std::span<const double> covariance, std::span<const double> state_variance,
//       bool full);
//     J (q x p), C (p x p), s (q): variance_i = max((J C J^T)_ii + s_i, 0), and when
//     `full` the unclamped q x q matrix J C J^T + diag(s).
//
//   FitResult<std::vector<double>> positive_semidefinite_factor(
//       std::span<const double> covariance, std::size_t p);
//     Lower-triangular L (p x p) with C = L L^T, or the symmetry / semidefiniteness
//     error. `covariance` must hold p*p values.
//
//   FitResult<MonteCarloSummary> summarize_monte_carlo(
//       std::span<const double> samples, std::size_t sample_count, std::size_t p,
//       bool full, double confidence);
//     samples (S x p, one sample per row): per column the sample standard deviation
//     (divisor S - 1), the ends of the central `confidence` interval by linearly
//     interpolated order statistics, and when `full` the p x p sample covariance.
//
// All functions are pure and own their results; every failure is
// FitError::InvalidInput, except a propagation whose finite inputs give a variance or
// covariance beyond the range of doubles: FitError::NonFiniteResult.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fit/error.hpp"

namespace molvarine::fit {

struct LinearPropagation {
    std::vector<double> variance;                   // q values, clamped at zero
    std::optional<std::vector<double>> covariance;  // q x q, unclamped; only when requested
};

struct MonteCarloSummary {
    std::vector<double> standard_error;             // p values
    std::vector<double> lower;                      // p values
    std::vector<double> upper;                      // p values
    std::optional<std::vector<double>> covariance;  // p x p; only when requested
};

FitResult<LinearPropagation> propagate_linear_uncertainty(std::span<const double> jacobian, std::size_t q,
                                                          std::size_t p, std::span<const double> covariance,
                                                          std::span<const double> state_variance, bool full);

FitResult<std::vector<double>> positive_semidefinite_factor(std::span<const double> covariance, std::size_t p);

FitResult<MonteCarloSummary> summarize_monte_carlo(std::span<const double> samples, std::size_t sample_count,
                                                   std::size_t p, bool full, double confidence);

}  // namespace molvarine::fit
