#include "fit/gauss_newton.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fit/covariance.hpp"
#include "fit/normal_equations.hpp"

namespace molvarine::fit {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sum of squares of the first `count` entries of a column `stride` values apart.
double leading_sum_of_squares(const double* column, std::size_t count, std::size_t stride) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += column[i * stride] * column[i * stride];
    return sum;
}

// The pivoted QR of `a` with columns divided by `scales` and rows pivoted (the weights
// span many decades), the reflections applied to `b`; the rank.
std::size_t reduce(std::vector<double>& a, std::size_t rows, std::size_t cols, std::vector<double>& b,
                   std::size_t b_cols, double threshold, std::span<const double> scales) {
    return detail::pivoted_householder(a, rows, cols, b, b_cols, threshold, {scales, {}, true});
}

// Everything weighted once: the square roots of the weights scale rows of J and r.
struct Weighted {
    std::span<const double> jacobian;
    std::span<const double> residuals;
    std::vector<double> root;  // sqrt(w_i)
    std::size_t n = 0;

    double entry(std::size_t row, std::size_t column) const { return root[row] * jacobian[row * n + column]; }
    double residual(std::size_t row) const { return root[row] * residuals[row]; }
};

double dense_decrease(const Weighted& w, std::size_t m, const std::vector<std::size_t>& columns, double threshold) {
    const std::size_t f = columns.size();
    std::vector<double> a(m * f);
    std::vector<double> b(m);
    for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t j = 0; j < f; ++j) a[r * f + j] = w.entry(r, columns[j]);
        b[r] = w.residual(r);
    }
    const std::size_t rank = reduce(a, m, f, b, 1, threshold, detail::column_norms(a, m, f));
    return 0.5 * leading_sum_of_squares(b.data(), rank, 1);
}

double structured_decrease(const Weighted& w, std::size_t m, const StructuredLayout& layout,
                           const std::vector<bool>& is_free, double threshold) {
    const std::size_t g = layout.global_parameter_count;
    const std::size_t points = layout.point_count;
    const std::size_t l = layout.latent_coordinate_count;
    const std::size_t rows = l + 1;

    std::vector<std::size_t> globals;
    for (std::size_t j = 0; j < g; ++j) {
        if (is_free[j]) globals.push_back(j);
    }
    const std::size_t gf = globals.size();
    const std::size_t width = gf + 1;  // the free globals and r~ beside them

    // The norms of the weighted global columns over all rows, before any elimination.
    const std::vector<double> original_norms = [&] {
        std::vector<double> weighted_globals(m * gf);
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t j = 0; j < gf; ++j) weighted_globals[r * gf + j] = w.entry(r, globals[j]);
        }
        return detail::column_norms(weighted_globals, m, gf);
    }();

    double latent_sum = 0.0;
    std::vector<double> stack_globals;
    std::vector<double> stack_residuals;
    std::vector<std::size_t> latent_columns;
    std::vector<double> latent;
    std::vector<double> beside(rows * width);
    const double latent_threshold = static_cast<double>(rows) * kMachineEpsilon;
    for (std::size_t p = 0; p < points; ++p) {
        latent_columns.clear();
        for (std::size_t k = 0; k < l; ++k) {
            const std::size_t c = g + k * points + p;
            if (is_free[c]) latent_columns.push_back(c);
        }
        const std::size_t lf = latent_columns.size();
        latent.assign(rows * lf, 0.0);
        for (std::size_t b = 0; b < rows; ++b) {
            const std::size_t r = b * points + p;
            for (std::size_t k = 0; k < lf; ++k) latent[b * lf + k] = w.entry(r, latent_columns[k]);
            for (std::size_t j = 0; j < gf; ++j) beside[b * width + j] = w.entry(r, globals[j]);
            beside[b * width + gf] = w.residual(r);
        }
        const std::size_t rank =
            reduce(latent, rows, lf, beside, width, latent_threshold, detail::column_norms(latent, rows, lf));
        latent_sum += leading_sum_of_squares(beside.data() + gf, rank, width);
        for (std::size_t b = rank; b < rows; ++b) {
            const double* row = beside.data() + b * width;
            stack_globals.insert(stack_globals.end(), row, row + gf);
            stack_residuals.push_back(row[gf]);
        }
    }
    if (gf == 0) return 0.5 * latent_sum;
    const std::size_t stacked = stack_residuals.size();
    const std::size_t rank = reduce(stack_globals, stacked, gf, stack_residuals, 1, threshold, original_norms);
    return 0.5 * (latent_sum + leading_sum_of_squares(stack_residuals.data(), rank, 1));
}

}  // namespace

double gauss_newton_decrease(std::span<const double> jacobian, std::span<const double> residuals,
                             std::span<const double> weights, std::size_t m, std::size_t n,
                             std::span<const std::size_t> held, const std::optional<StructuredLayout>& layout) {
    const auto size = checked_mul(m, n);
    if (!size || jacobian.size() != *size || residuals.size() != m || weights.size() != m) return kNaN;
    if (layout && (layout->residual_count() != m || layout->parameter_count() != n)) return kNaN;
    if (!detail::all_finite(jacobian) || !detail::all_finite(residuals)) return kNaN;

    Weighted w{jacobian, residuals, std::vector<double>(m), n};
    for (std::size_t i = 0; i < m; ++i) {
        if (!std::isfinite(weights[i]) || weights[i] < 0.0) return kNaN;
        w.root[i] = std::sqrt(weights[i]);
    }
    std::vector<bool> is_free(n, true);
    for (const std::size_t i : held) {
        if (i < n) is_free[i] = false;
    }
    const double threshold = static_cast<double>(std::max(m, n)) * kMachineEpsilon;
    if (layout) return structured_decrease(w, m, *layout, is_free, threshold);

    std::vector<std::size_t> columns;
    for (std::size_t j = 0; j < n; ++j) {
        if (is_free[j]) columns.push_back(j);
    }
    return dense_decrease(w, m, columns, threshold);
}

}  // namespace molvarine::fit
