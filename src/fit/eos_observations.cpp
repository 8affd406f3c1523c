/*
 * Checks the arrays of an EOS fit's observations, builds the optimiser's start and bounds with
 * latent coordinates appended after the model parameters, reads those coordinates back from a
 * trial vector, whitens correlated residuals by per-observation Cholesky factors, and reduces
 * final residuals to chi-square, AIC and BIC. The blocks given to optimizer_vectors and the
 * latent_slice calls must follow one order, since a shared offset walks the vector block by block.
 */
#include "fit/eos_observations.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "../error.hpp"

namespace molvarine::fit::eos {

namespace {

// The smallest normal double: latent coordinates are bounded below by it so they stay strictly
// positive, and the mean square residual is floored at it so its logarithm stays finite.
constexpr double kSmallestNormal = 2.2250738585072014e-308;  // latent lower bound, statistics floor

// True for an empty span, so lengths must be checked by the caller.
bool all_positive_finite(std::span<const double> values) {
    for (double v : values) {
        if (!is_positive_finite(v)) return false;
    }
    return true;
}

}  // namespace

FitResult<void> validate_common(std::span<const double> pressure, std::span<const double> volume,
                                std::span<const double> pressure_sigma, std::size_t n) {
    if (n == 0 || volume.size() != n || pressure_sigma.size() != n || pressure.size() != n) {
        return fail(FitError::invalid_input("EOS observation arrays must have the same non-zero length"));
    }
    bool valid = true;
    for (double p : pressure) valid = valid && is_finite(p);
    valid = valid && all_positive_finite(volume) && all_positive_finite(pressure_sigma);
    if (!valid) return fail(FitError::invalid_input("EOS observations and uncertainties must be finite and valid"));
    return {};
}

FitResult<void> validate_optional_sigma(const std::optional<std::span<const double>>& sigma, std::size_t n,
                                        const char* name) {
    // An absent sigma always passes; a present one fails on a length other than n or on any value
    // that is not positive and finite.
    if (sigma && (sigma->size() != n || !all_positive_finite(*sigma))) {
        return fail(FitError::invalid_input(std::string(name) + " must contain one positive finite value per observation"));
    }
    return {};
}

FitResult<void> validate_cholesky(const std::optional<std::span<const double>>& factors, std::size_t n,
                                  std::size_t d) {
    if (!factors) return {};
    const std::span<const double> c = *factors;
    // Size and finiteness are checked over the whole buffer before any factor is indexed, which
    // keeps the per-observation pointers below in bounds; an overflow in checked_mul gives
    // nothing, which compares unequal and fails. With d = 2 and n = 3 the buffer must hold 12
    // values.
    bool valid = checked_mul(d * d, n) == c.size();
    for (std::size_t k = 0; valid && k < c.size(); ++k) valid = is_finite(c[k]);
    if (!valid) return fail(FitError::invalid_input("observation Cholesky factors have invalid dimensions or values"));
    for (std::size_t i = 0; i < n; ++i) {
        // Factor i starts at i·d·d and element (r, col) sits at r·d + col, so for d = 2 the
        // diagonal is at offsets 0 and 3 and the one upper entry at 1.
        const double* f = c.data() + i * d * d;
        for (std::size_t r = 0; r < d; ++r) {
            if (!(f[r * d + r] > 0.0)) {
                return fail(FitError::invalid_input("observation Cholesky factors must have positive diagonals"));
            }
            // -0.0 above the diagonal is zero.
            for (std::size_t col = r + 1; col < d; ++col) {
                if (f[r * d + col] != 0.0) {
                    return fail(FitError::invalid_input("observation Cholesky factors must be lower triangular"));
                }
            }
        }
    }
    return {};
}

FitResult<OptimizerVectors> optimizer_vectors(std::span<const double> initial, std::span<const double> lower,
                                              std::span<const double> upper,
                                              std::span<const std::span<const double>> latent_blocks) {
    if (initial.empty() || lower.size() != initial.size() || upper.size() != initial.size()) {
        return fail(FitError::invalid_input("EOS initial parameters and bounds must have the same non-zero length"));
    }
    std::size_t total = initial.size();
    for (const auto& block : latent_blocks) {
        // An overflowing total length throws std::bad_alloc instead of returning a FitError.
        if (__builtin_add_overflow(total, block.size(), &total)) throw std::bad_alloc();
    }
    OptimizerVectors v;
    v.x0.reserve(total);
    v.lower.reserve(total);
    v.upper.reserve(total);
    v.x0.assign(initial.begin(), initial.end());
    v.lower.assign(lower.begin(), lower.end());
    v.upper.assign(upper.begin(), upper.end());
    for (const auto& block : latent_blocks) {
        v.x0.insert(v.x0.end(), block.begin(), block.end());
        // Each latent coordinate starts at its observed value within [DBL_MIN, +inf); with 4
        // parameters and one block of 10 volumes, entries 4 through 13 are the volumes.
        v.lower.insert(v.lower.end(), block.size(), kSmallestNormal);
        v.upper.insert(v.upper.end(), block.size(), std::numeric_limits<double>::infinity());
    }
    return v;
}

std::vector<double> latent_slice(std::span<const double> x, std::span<const double> observed, bool latent,
                                 std::size_t& offset) {
    if (!latent) return std::vector<double>(observed.begin(), observed.end());
    // x must hold at least offset + observed.size() values, and the calls must come in the order
    // optimizer_vectors appended the blocks.
    const auto block = x.subspan(offset, observed.size());
    offset += observed.size();
    return std::vector<double>(block.begin(), block.end());
}

std::vector<double> whiten_correlated(std::span<const std::span<const double>> components, std::size_t d,
                                      std::span<const double> factors, std::size_t n) {
    std::vector<double> out(d * n, 0.0);
    std::array<double, 3> z{};
    for (std::size_t i = 0; i < n; ++i) {
        const double* c = factors.data() + i * d * d;
        for (std::size_t k = 0; k < d; ++k) {
            double sum = 0.0;
            // Builds the sum over j < k of C[k][j]·z[j], which stays 0 for k = 0. With C =
            // [[2,0],[1,4]] and r = (4,6): z0 = 4/2 = 2, then z1 = (6 − 1·2)/4 = 1.
            for (std::size_t j = 0; j < k; ++j) sum = j == 0 ? c[k * d] * z[0] : sum + c[k * d + j] * z[j];
            z[k] = (components[k][i] - sum) / c[k * d + k];
            out[k * n + i] = z[k];
        }
    }
    return out;
}

FitResult<FitStatistics> fit_statistics(std::span<const double> fun, std::size_t variable_count) {
    // Capping both counts at 2^32 − 1 keeps their int64 difference in range.
    constexpr std::size_t limit = 4294967295u;
    const std::size_t m = fun.size();
    if (m > limit) return fail(FitError::invalid_input("residual count exceeds the statistics limit"));
    if (variable_count > limit) return fail(FitError::invalid_input("variable count exceeds the statistics limit"));
    FitStatistics s;
    for (double r : fun) s.chi_square += r * r;
    const double md = static_cast<double>(m);
    const double nd = static_cast<double>(variable_count);
    // Residuals (1, 2, 2) with 1 variable give chi-square 9, q = 3, AIC = 3 ln 3 + 2 ≈ 5.30, BIC =
    // 4 ln 3 ≈ 4.39, 2 degrees of freedom and reduced chi-square 4.5.
    double q = s.chi_square / md;
    // Smaller than the floor, or not a number (no residuals).
    if (!(q >= kSmallestNormal)) q = kSmallestNormal;
    s.aic = md * std::log(q) + 2.0 * nd;
    s.bic = md * std::log(q) + nd * std::log(md);
    // Negative when variables outnumber residuals; the reduced chi-square is then left empty, as
    // it is when the two are equal.
    s.degrees_of_freedom = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(variable_count);
    if (m > variable_count) s.reduced_chi_square = s.chi_square / static_cast<double>(m - variable_count);
    return s;
}

}  // namespace molvarine::fit::eos
