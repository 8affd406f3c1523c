// The data side of an EOS fit: the observation records, their validation, the
// optimiser's start and bounds with the latent coordinates appended, the latent
// coordinates read back from the optimiser's vector, the whitening of correlated
// residuals, and the goodness-of-fit statistics. See fit/eos.hpp for the fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fit/error.hpp"

namespace molvarine::fit::eos {

// Pressure-volume observations; n = pressure.size(). Borrowed, read only.
struct IsothermalObservations {
    std::span<const double> pressure;
    std::span<const double> volume;
    std::span<const double> pressure_sigma;
    std::optional<std::span<const double>> volume_sigma;          // makes the volumes latent
    std::optional<std::span<const double>> observation_cholesky;  // n·2·2, (pressure, volume)
};

// Pressure-volume-temperature observations.
struct ThermalObservations {
    std::span<const double> pressure;
    std::span<const double> volume;
    std::span<const double> temperature;
    std::span<const double> pressure_sigma;
    std::optional<std::span<const double>> volume_sigma;          // makes the volumes latent
    std::optional<std::span<const double>> temperature_sigma;     // makes the temperatures latent
    std::optional<std::span<const double>> observation_cholesky;  // n·3·3, (pressure, volume, temperature)
};

// Lengths equal and non-zero ("EOS observation arrays must have the same non-zero
// length"), then every pressure finite, every volume and pressure sigma positive and
// finite ("EOS observations and uncertainties must be finite and valid").
FitResult<void> validate_common(std::span<const double> pressure, std::span<const double> volume,
                                std::span<const double> pressure_sigma, std::size_t n);

// Absent, or n positive finite values ("{name} must contain one positive finite value
// per observation").
FitResult<void> validate_optional_sigma(const std::optional<std::span<const double>>& sigma, std::size_t n,
                                        const char* name);

// Absent, or n lower-triangular d x d factors (row-major, one after another) with
// finite elements and a positive diagonal.
FitResult<void> validate_cholesky(const std::optional<std::span<const double>>& factors, std::size_t n,
                                  std::size_t d);

// Start and bounds of the optimiser: the model parameters, then each latent block
// (its observed values, bounded by [DBL_MIN, +inf)).
struct OptimizerVectors {
    std::vector<double> x0;
    std::vector<double> lower;
    std::vector<double> upper;
};
FitResult<OptimizerVectors> optimizer_vectors(std::span<const double> initial, std::span<const double> lower,
                                              std::span<const double> upper,
                                              std::span<const std::span<const double>> latent_blocks);

// One coordinate of every observation at the optimiser vector x: the next n values of
// x from `offset` (which then advances by n) when latent, else the observed values.
std::vector<double> latent_slice(std::span<const double> x, std::span<const double> observed, bool latent,
                                 std::size_t& offset);

// Residual components (d of them, d <= 3, n values each) whitened by each
// observation's factor C (forward substitution, z = C⁻¹ r), returned component-major:
// entry k·n + i is component k of observation i. The sum of squares of one
// observation's entries is its squared Mahalanobis distance rᵀ(CCᵀ)⁻¹r.
std::vector<double> whiten_correlated(std::span<const std::span<const double>> components, std::size_t d,
                                      std::span<const double> factors, std::size_t n);

// The goodness-of-fit figures of residuals `fun` (m of them) with N variables.
struct FitStatistics {
    double chi_square = 0.0;
    std::int64_t degrees_of_freedom = 0;
    std::optional<double> reduced_chi_square;
    double aic = 0.0;
    double bic = 0.0;
};
FitResult<FitStatistics> fit_statistics(std::span<const double> fun, std::size_t variable_count);

}  // namespace molvarine::fit::eos
