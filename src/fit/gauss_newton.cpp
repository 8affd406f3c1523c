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
// span many decades), the reflections applied to `b`; the rank, with the pivot
// columns in the first `rank` entries of `pivots`.
std::size_t reduce(std::vector<double>& a, std::size_t rows, std::size_t cols, std::vector<double>& b,
                   std::size_t b_cols, double threshold, std::span<const double> scales,
                   std::vector<std::size_t>& pivots) {
    pivots.assign(std::min(rows, cols), 0);
    return detail::pivoted_householder(a, rows, cols, b, b_cols, threshold, {scales, pivots, true});
}

// Solves R y = c for the pivot columns of a reduced block (R in rows [0, rank) of `a`,
// columns in their original order, `cols` wide) and returns d = y / scale per column:
// the step in the parameters' own units. Columns past the rank take no part (0): the
// basic solution, which rounds onto x only if every minimiser of the model does.
void back_substitute(std::span<const double> a, std::size_t cols, std::size_t rank,
                     std::span<const std::size_t> pivots, std::span<const double> c, std::span<const double> scales,
                     std::span<double> d) {
    std::fill(d.begin(), d.end(), 0.0);
    std::vector<double> y(rank);
    for (std::size_t i = rank; i-- > 0;) {
        double sum = c[i];
        for (std::size_t l = i + 1; l < rank; ++l) sum -= a[i * cols + pivots[l]] * y[l];
        y[i] = sum / a[i * cols + pivots[i]];
    }
    for (std::size_t i = 0; i < rank; ++i) d[pivots[i]] = y[i] / scales[pivots[i]];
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

GaussNewtonModel dense_model(const Weighted& w, std::size_t m, std::size_t n, const std::vector<std::size_t>& columns,
                             double threshold) {
    const std::size_t f = columns.size();
    std::vector<double> a(m * f);
    std::vector<double> b(m);
    for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t j = 0; j < f; ++j) a[r * f + j] = w.entry(r, columns[j]);
        b[r] = -w.residual(r);
    }
    const std::vector<double> scales = detail::column_norms(a, m, f);
    std::vector<std::size_t> pivots;
    const std::size_t rank = reduce(a, m, f, b, 1, threshold, scales, pivots);

    std::vector<double> free_step(f);
    back_substitute(a, f, rank, pivots, b, scales, free_step);
    std::vector<double> step(n, 0.0);
    for (std::size_t j = 0; j < f; ++j) step[columns[j]] = free_step[j];
    return {0.5 * leading_sum_of_squares(b.data(), rank, 1), std::move(step)};
}

// Every point's latent block after its reduction, kept for the back substitution in
// flat arrays (point p at p times each block's largest size): R (the rank rows of the
// reduced latent block), the same rows of the globals and -r~ beside it, the scales,
// the pivots, and the point's free latent columns.
struct ReducedPoints {
    std::vector<double> r, beside, scales;
    std::vector<std::size_t> pivots, columns, free_count, rank;

    ReducedPoints(std::size_t points, std::size_t l, std::size_t width)
        : r(points * l * l), beside(points * l * width), scales(points * l),
          pivots(points * l), columns(points * l), free_count(points), rank(points) {}
};

GaussNewtonModel structured_model(const Weighted& w, std::size_t m, std::size_t n, const StructuredLayout& layout,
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
    const std::size_t width = gf + 1;  // the free globals and -r~ beside them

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
    ReducedPoints reduced(points, l, width);
    std::vector<std::size_t> columns;
    std::vector<std::size_t> pivots;
    std::vector<double> latent;
    std::vector<double> beside(rows * width);
    const double latent_threshold = static_cast<double>(rows) * kMachineEpsilon;
    for (std::size_t p = 0; p < points; ++p) {
        columns.clear();
        for (std::size_t k = 0; k < l; ++k) {
            const std::size_t c = g + k * points + p;
            if (is_free[c]) columns.push_back(c);
        }
        const std::size_t lf = columns.size();
        latent.assign(rows * lf, 0.0);
        for (std::size_t b = 0; b < rows; ++b) {
            const std::size_t r = b * points + p;
            for (std::size_t k = 0; k < lf; ++k) latent[b * lf + k] = w.entry(r, columns[k]);
            for (std::size_t j = 0; j < gf; ++j) beside[b * width + j] = w.entry(r, globals[j]);
            beside[b * width + gf] = -w.residual(r);
        }
        const std::vector<double> scales = detail::column_norms(latent, rows, lf);
        const std::size_t rank = reduce(latent, rows, lf, beside, width, latent_threshold, scales, pivots);
        latent_sum += leading_sum_of_squares(beside.data() + gf, rank, width);
        for (std::size_t b = rank; b < rows; ++b) {
            const double* row = beside.data() + b * width;
            stack_globals.insert(stack_globals.end(), row, row + gf);
            stack_residuals.push_back(row[gf]);
        }
        // rank <= lf <= l: the rank rows of R and of what stands beside them.
        std::copy_n(latent.begin(), rank * lf, reduced.r.begin() + p * l * l);
        std::copy_n(beside.begin(), rank * width, reduced.beside.begin() + p * l * width);
        std::copy_n(scales.begin(), lf, reduced.scales.begin() + p * l);
        std::copy_n(pivots.begin(), rank, reduced.pivots.begin() + p * l);
        std::copy_n(columns.begin(), lf, reduced.columns.begin() + p * l);
        reduced.free_count[p] = lf;
        reduced.rank[p] = rank;
    }

    std::vector<double> step(n, 0.0);
    double global_sum = 0.0;
    std::vector<double> global_step(gf, 0.0);
    if (gf > 0) {
        const std::size_t stacked = stack_residuals.size();
        const std::size_t rank =
            reduce(stack_globals, stacked, gf, stack_residuals, 1, threshold, original_norms, pivots);
        global_sum = leading_sum_of_squares(stack_residuals.data(), rank, 1);
        back_substitute(stack_globals, gf, rank, pivots, stack_residuals, original_norms, global_step);
        for (std::size_t j = 0; j < gf; ++j) step[globals[j]] = global_step[j];
    }
    // Each point's latent coordinates from its own R, the globals' step carried over:
    // R y = -(Q^T r~) - (Q^T J_g) d_g on the rank rows.
    std::vector<double> rhs(l);
    std::vector<double> latent_step(l);
    for (std::size_t p = 0; p < points; ++p) {
        const std::size_t rank = reduced.rank[p], lf = reduced.free_count[p];
        for (std::size_t i = 0; i < rank; ++i) {
            const double* row = reduced.beside.data() + (p * l + i) * width;
            double sum = row[gf];
            for (std::size_t j = 0; j < gf; ++j) sum -= row[j] * global_step[j];
            rhs[i] = sum;
        }
        back_substitute({reduced.r.data() + p * l * l, rank * lf}, lf, rank, {reduced.pivots.data() + p * l, rank},
                        rhs, {reduced.scales.data() + p * l, lf}, {latent_step.data(), lf});
        for (std::size_t k = 0; k < lf; ++k) step[reduced.columns[p * l + k]] = latent_step[k];
    }
    return {0.5 * (latent_sum + global_sum), std::move(step)};
}

}  // namespace

GaussNewtonModel gauss_newton_model(std::span<const double> jacobian, std::span<const double> residuals,
                                    std::span<const double> weights, std::size_t m, std::size_t n,
                                    std::span<const std::size_t> held, const std::optional<StructuredLayout>& layout) {
    const GaussNewtonModel unusable{kNaN, {}};
    const auto size = checked_mul(m, n);
    if (!size || jacobian.size() != *size || residuals.size() != m || weights.size() != m) return unusable;
    if (layout && (layout->residual_count() != m || layout->parameter_count() != n)) return unusable;
    if (!detail::all_finite(jacobian) || !detail::all_finite(residuals)) return unusable;

    Weighted w{jacobian, residuals, std::vector<double>(m), n};
    for (std::size_t i = 0; i < m; ++i) {
        if (!std::isfinite(weights[i]) || weights[i] < 0.0) return unusable;
        w.root[i] = std::sqrt(weights[i]);
    }
    std::vector<bool> is_free(n, true);
    for (const std::size_t i : held) {
        if (i < n) is_free[i] = false;
    }
    const double threshold = static_cast<double>(std::max(m, n)) * kMachineEpsilon;
    if (layout) return structured_model(w, m, n, *layout, is_free, threshold);

    std::vector<std::size_t> columns;
    for (std::size_t j = 0; j < n; ++j) {
        if (is_free[j]) columns.push_back(j);
    }
    return dense_model(w, m, n, columns, threshold);
}

}  // namespace molvarine::fit
