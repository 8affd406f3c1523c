#include "fit/covariance.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "fit/normal_equations.hpp"

namespace molvarine::fit {

namespace {

std::unexpected<FitError> invalid(const char* message) { return fail(FitError::invalid_input(message)); }

// The largest |w[k][c]| over c > k, the first such column among equals; none (n) when
// every entry is zero, so that a zero row never offers a rotation.
struct RowMax {
    double value = 0.0;
    std::size_t column = 0;
};

RowMax scan_row(const std::vector<double>& w, std::size_t n, std::size_t k) {
    RowMax best{0.0, n};
    for (std::size_t c = k + 1; c < n; ++c) {
        const double a = std::abs(w[k * n + c]);
        if (a > best.value) best = {a, c};
    }
    return best;
}

// An entry of row k changed to magnitude a; the cached maximum lies in another column.
void offer(RowMax& best, double a, std::size_t c) {
    if (a > best.value || (a == best.value && c < best.column)) best = {a, c};
}

// Adds the lower triangle of R^T R over the columns [0, n) of `count` rows of R
// (`stride` values apart) to the n x n matrix g.
void add_lower_gram(std::vector<double>& g, const double* rows, std::size_t count, std::size_t stride,
                    std::size_t n) {
    for (std::size_t r = 0; r < count; ++r) {
        const double* row = rows + r * stride;
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t l = 0; l <= j; ++l) g[j * n + l] += row[l] * row[j];
        }
    }
}

// J^T J over the columns [0, n) of an m x stride Jacobian.
std::vector<double> gram(std::span<const double> jacobian, std::size_t m, std::size_t stride, std::size_t n) {
    std::vector<double> g(n * n, 0.0);
    add_lower_gram(g, jacobian.data(), m, stride, n);
    detail::mirror_lower(g.data(), n);
    return g;
}

// The diagonal of J^T J over the columns [0, n).
std::vector<double> column_sums_of_squares(std::span<const double> jacobian, std::size_t m, std::size_t stride,
                                           std::size_t n) {
    std::vector<double> d(n, 0.0);
    for (std::size_t r = 0; r < m; ++r) {
        const double* row = jacobian.data() + r * stride;
        for (std::size_t j = 0; j < n; ++j) d[j] += row[j] * row[j];
    }
    return d;
}

// A non-finite Jacobian entry makes the information not finite: the refusal the
// pseudoinverse gives such a matrix.
constexpr const char* kNonFiniteInformation = "invalid symmetric matrix for pseudoinverse";

// The 2-norm of column c, without overflow or underflow for any finite entries.
double column_norm(std::span<const double> a, std::size_t rows, std::size_t cols, std::size_t c) {
    double largest = 0.0;
    for (std::size_t r = 0; r < rows; ++r) largest = std::max(largest, std::abs(a[r * cols + c]));
    if (largest == 0.0) return 0.0;
    double sum = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
        const double x = a[r * cols + c] / largest;
        sum += x * x;
    }
    return largest * std::sqrt(sum);
}

// (J^T J)^-1 of an m x n Jacobian of full column rank, from the pivoted QR of J D^-1
// (D_cc the norm of column c; rows pivoted too, for weighted rows): J^T J =
// D Pi R^T R Pi^T D, so the inverse is D^-1 Pi R^-1 R^-T Pi^T D^-1, with R^-1 by back
// substitution and never a square of J formed. Nothing when J is not finite, its rank
// (threshold as given) is below n, or the inverse overflows.
std::optional<std::vector<double>> full_rank_inverse(std::span<const double> jacobian, std::size_t m, std::size_t n,
                                                     double threshold) {
    if (!detail::all_finite(jacobian)) return std::nullopt;
    std::vector<double> a(jacobian.begin(), jacobian.end());
    const std::vector<double> norms = detail::column_norms(a, m, n);
    std::vector<std::size_t> pivots(n);
    if (detail::pivoted_householder(a, m, n, {}, 0, threshold, {norms, pivots, true}) < n) return std::nullopt;
    const auto r = [&](std::size_t i, std::size_t j) { return a[i * n + pivots[j]]; };

    // X = R^-1, upper triangular, column by column.
    std::vector<double> x(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        x[j * n + j] = 1.0 / r(j, j);
        for (std::size_t i = j; i-- > 0;) {
            double sum = 0.0;
            for (std::size_t l = i + 1; l <= j; ++l) sum += r(i, l) * x[l * n + j];
            x[i * n + j] = -sum / r(i, i);
        }
    }
    // (X X^T)_ij over l >= max(i, j), j <= i, placed at (pi_i, pi_j) and its mirror.
    std::vector<double> inverse(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            double sum = 0.0;
            for (std::size_t l = i; l < n; ++l) sum += x[i * n + l] * x[j * n + l];
            const double value = sum / norms[pivots[i]] / norms[pivots[j]];
            if (!std::isfinite(value)) return std::nullopt;
            inverse[pivots[i] * n + pivots[j]] = inverse[pivots[j] * n + pivots[i]] = value;
        }
    }
    return inverse;
}

}  // namespace

namespace detail {

bool all_finite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

std::vector<double> column_norms(std::span<const double> a, std::size_t rows, std::size_t cols) {
    std::vector<double> norms(cols);
    for (std::size_t c = 0; c < cols; ++c) norms[c] = column_norm(a, rows, cols, c);
    return norms;
}

JacobiEigen jacobi_eigen(std::vector<double> w, std::size_t n, double theta, std::size_t max_rotations) {
    JacobiEigen out;
    // Only the upper triangle of w is kept current while rotating (entry (i, j) of the
    // symmetric matrix lives at row min(i, j)), and the eigenvectors are kept as rows:
    // a rotation then walks rows p and q contiguously and touches columns p and q only
    // above the diagonal. The lower triangle is mirrored once at the end.
    std::vector<double> vt(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) vt[i * n + i] = 1.0;

    // Each row's largest upper entry is cached, so finding the pivot costs O(n) rather
    // than O(n^2): a rotation changes only rows and columns p and q, and a row is
    // rescanned only when its cached maximum sat in one of those columns.
    std::vector<RowMax> row_max(n);
    for (std::size_t k = 0; k < n; ++k) row_max[k] = scan_row(w, n, k);
    const auto refresh = [&](std::size_t k, std::size_t p, std::size_t q) {
        RowMax& best = row_max[k];
        if (best.column == p || best.column == q) {
            best = scan_row(w, n, k);
            return;
        }
        if (k < p) offer(best, std::abs(w[k * n + p]), p);
        offer(best, std::abs(w[k * n + q]), q);
    };

    while (out.rotations < max_rotations) {
        double largest = 0.0;
        std::size_t p = n;
        for (std::size_t k = 0; k < n; ++k) {
            if (row_max[k].value > largest) {
                largest = row_max[k].value;
                p = k;
            }
        }
        if (theta >= largest) break;
        const std::size_t q = row_max[p].column;
        double* wp = w.data() + p * n;
        double* wq = w.data() + q * n;

        const double apq = wp[q];
        const double phi = (wq[q] - wp[p]) / (apq + apq);
        const double t = phi >= 0.0 ? 1.0 / (phi + std::sqrt(phi * phi + 1.0))
                                    : -1.0 / (std::sqrt(phi * phi + 1.0) - phi);
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        const auto rotate = [&](double& kp, double& kq) {
            const double a = kp;
            const double b = kq;
            kp = c * a - s * b;
            kq = s * a + c * b;
        };
        // Rows above p hold both entries in their columns p and q; rows between p and q
        // hold (k, q); past q, both entries lie in rows p and q. Rows above q are done
        // once their entries are rotated, so their cached maxima are refreshed at once.
        for (std::size_t k = 0; k < p; ++k) {
            rotate(w[k * n + p], w[k * n + q]);
            refresh(k, p, q);
        }
        for (std::size_t k = p + 1; k < q; ++k) {
            rotate(wp[k], w[k * n + q]);
            refresh(k, p, q);
        }
        for (std::size_t k = q + 1; k < n; ++k) rotate(wp[k], wq[k]);
        wp[p] -= t * apq;
        wq[q] += t * apq;
        wp[q] = 0.0;
        double* vp = vt.data() + p * n;
        double* vq = vt.data() + q * n;
        for (std::size_t k = 0; k < n; ++k) rotate(vp[k], vq[k]);
        ++out.rotations;

        row_max[p] = scan_row(w, n, p);
        row_max[q] = scan_row(w, n, q);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) w[i * n + j] = w[j * n + i];
    }
    out.w = std::move(w);
    out.v.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) out.v[k * n + i] = vt[i * n + k];
    }
    return out;
}

std::size_t pivoted_householder(std::span<double> a, std::size_t rows, std::size_t cols, std::span<double> b,
                                std::size_t b_cols, double threshold, const HouseholderOptions& options) {
    const auto entry = [cols](std::span<double> x, std::size_t r, std::size_t c) -> double& { return x[r * cols + c]; };
    for (std::size_t c = 0; c < cols; ++c) {
        const double scale = options.column_scales.empty() ? column_norm(a, rows, cols, c) : options.column_scales[c];
        if (scale == 0.0) {
            // Only a zero column has its own norm 0; a zero given scale leaves the column out.
            for (std::size_t r = 0; r < rows; ++r) entry(a, r, c) = 0.0;
            continue;
        }
        for (std::size_t r = 0; r < rows; ++r) entry(a, r, c) /= scale;
    }
    // A reduced column is zeroed below its step, so its remaining norm is 0 and it is
    // never chosen again; neither is a dropped zero column. The remaining norms are
    // recomputed at every step; with unit columns their squares cannot overflow, and
    // what underflows lies far below any threshold.
    std::size_t rank = 0;
    for (; rank < rows; ++rank) {
        double largest = 0.0;
        std::size_t pivot = cols;
        for (std::size_t c = 0; c < cols; ++c) {
            double sum = 0.0;
            for (std::size_t r = rank; r < rows; ++r) sum += entry(a, r, c) * entry(a, r, c);
            const double norm = std::sqrt(sum);
            if (norm > largest) {
                largest = norm;
                pivot = c;
            }
        }
        if (pivot == cols || largest <= threshold) break;

        if (options.row_pivoting) {
            std::size_t top = rank;
            for (std::size_t r = rank + 1; r < rows; ++r) {
                if (std::abs(entry(a, r, pivot)) > std::abs(entry(a, top, pivot))) top = r;
            }
            if (top != rank) {
                for (std::size_t c = 0; c < cols; ++c) std::swap(entry(a, rank, c), entry(a, top, c));
                for (std::size_t c = 0; c < b_cols; ++c) std::swap(b[rank * b_cols + c], b[top * b_cols + c]);
            }
        }
        // H = I - v v^T / (alpha v_0) maps the pivot column x (rows rank..) onto
        // -alpha e_1; v = x + alpha e_1 with alpha of x_0's sign, so v_0 never cancels.
        double& head = entry(a, rank, pivot);
        const double alpha = head >= 0.0 ? largest : -largest;
        head += alpha;
        const double denominator = alpha * head;
        const auto reflect = [&](std::span<double> y, std::size_t y_cols, std::size_t c) {
            double dot = 0.0;
            for (std::size_t r = rank; r < rows; ++r) dot += entry(a, r, pivot) * y[r * y_cols + c];
            const double f = dot / denominator;
            for (std::size_t r = rank; r < rows; ++r) y[r * y_cols + c] -= f * entry(a, r, pivot);
        };
        for (std::size_t c = 0; c < cols; ++c) {
            if (c != pivot) reflect(a, cols, c);
        }
        for (std::size_t c = 0; c < b_cols; ++c) reflect(b, b_cols, c);
        entry(a, rank, pivot) = -alpha;
        for (std::size_t r = rank + 1; r < rows; ++r) entry(a, r, pivot) = 0.0;
        if (!options.pivots.empty()) options.pivots[rank] = pivot;
    }
    return rank;
}

FitResult<std::vector<double>> pseudoinverse_scaled_by(std::span<const double> matrix, std::size_t n,
                                                       std::size_t scale, std::span<const double> diagonal) {
    const auto size = checked_mul(n, n);
    if (n == 0 || !size || matrix.size() != *size || diagonal.size() != n ||
        !std::all_of(matrix.begin(), matrix.end(), [](double x) { return std::isfinite(x); })) {
        return invalid("invalid symmetric matrix for pseudoinverse");
    }

    // Symmetric part.
    std::vector<double> w(matrix.begin(), matrix.end());
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) w[i * n + j] = w[j * n + i] = (w[i * n + j] + w[j * n + i]) * 0.5;
    }

    // Jacobi scaling, as in the scaled linear solver: M_ij = W_ij / (s_i s_j).
    std::vector<double> sc(n, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (diagonal[i] != 0.0) sc[i] = std::sqrt(std::abs(diagonal[i]));
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double& x = w[i * n + j];
            x = x / (sc[i] * sc[j]);
            // Only an indefinite matrix has |W_ij| far above sqrt(W_ii W_jj).
            if (!std::isfinite(x)) return invalid("information matrix must be positive semidefinite");
        }
    }

    double largest = 0.0;
    for (double x : w) largest = std::max(largest, std::abs(x));
    const double nd = static_cast<double>(n);
    const double theta = nd * kMachineEpsilon * largest;
    JacobiEigen eig = jacobi_eigen(std::move(w), n, theta, 64 * n * n);

    double largest_eigenvalue = 0.0;
    for (std::size_t i = 0; i < n; ++i) largest_eigenvalue = std::max(largest_eigenvalue, std::abs(eig.w[i * n + i]));
    const double tol = static_cast<double>(scale) * kMachineEpsilon * largest_eigenvalue;

    std::vector<double> p(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double lambda = eig.w[i * n + i];
        if (lambda < -tol) return invalid("information matrix must be positive semidefinite");
        if (lambda <= tol) continue;
        for (std::size_t r = 0; r < n; ++r) {
            const double vr = eig.v[r * n + i];
            double* pr = p.data() + r * n;
            for (std::size_t c = 0; c < n; ++c) pr[c] += vr * eig.v[c * n + i] / lambda;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) p[i * n + j] = p[i * n + j] / (sc[i] * sc[j]);
    }
    return p;
}

}  // namespace detail

FitResult<std::vector<double>> symmetric_pseudoinverse(std::span<const double> matrix, std::size_t n,
                                                       std::size_t scale) {
    std::vector<double> diagonal(n, 0.0);
    const auto size = checked_mul(n, n);
    if (size && matrix.size() == *size) {
        for (std::size_t i = 0; i < n; ++i) diagonal[i] = matrix[i * n + i];
    }
    return detail::pseudoinverse_scaled_by(matrix, n, scale, diagonal);
}

FitResult<std::vector<double>> parameter_covariance(std::span<const double> jacobian, std::size_t m,
                                                    std::size_t n, std::size_t k) {
    const auto size = checked_mul(m, n);
    if (m == 0 || !size || jacobian.size() != *size || k == 0 || k > n) {
        return invalid("invalid Jacobian dimensions for covariance");
    }
    const std::size_t scale = std::max(m, n);
    const double threshold = static_cast<double>(scale) * kMachineEpsilon;
    if (k == n) {
        if (auto inverse = full_rank_inverse(jacobian, m, n, threshold)) return *std::move(inverse);
        return symmetric_pseudoinverse(gram(jacobian, m, n, n), n, scale);
    }

    // Reduce the trailing block; the leading columns' rows past its rank carry the
    // profiled information.
    if (!detail::all_finite(jacobian)) return invalid(kNonFiniteInformation);
    const std::size_t t = n - k;
    std::vector<double> trailing(m * t);
    std::vector<double> leading(m * k);
    for (std::size_t r = 0; r < m; ++r) {
        const double* row = jacobian.data() + r * n;
        std::copy(row, row + k, leading.begin() + static_cast<std::ptrdiff_t>(r * k));
        std::copy(row + k, row + n, trailing.begin() + static_cast<std::ptrdiff_t>(r * t));
    }
    if (detail::pivoted_householder(trailing, m, t, leading, k, threshold) < t) {
        return fail(FitError::singular_system());
    }
    std::vector<double> information(k * k, 0.0);
    add_lower_gram(information, leading.data() + t * k, m - t, k, k);
    detail::mirror_lower(information.data(), k);
    return detail::pseudoinverse_scaled_by(information, k, scale, column_sums_of_squares(jacobian, m, n, k));
}

FitResult<std::vector<double>> parameter_covariance_structured(std::span<const double> jacobian,
                                                               const StructuredLayout& layout) {
    const std::size_t g = layout.global_parameter_count;
    const std::size_t points = layout.point_count;
    const std::size_t l = layout.latent_coordinate_count;
    const auto m = layout.residual_count();
    const auto n = layout.parameter_count();
    const auto size = (m && n) ? checked_mul(*m, *n) : std::nullopt;
    if (g == 0 || points == 0 || l == 0 || !size || jacobian.size() != *size) {
        return invalid("invalid structured Jacobian dimensions for covariance");
    }
    const std::size_t stride = *n;
    const std::size_t rows = l + 1;
    const double threshold = static_cast<double>(rows) * kMachineEpsilon;

    std::vector<double> information(g * g, 0.0);
    std::vector<double> diagonal(g, 0.0);  // of the globals' block of J^T J, for the scaling
    std::vector<double> latent(rows * l);  // A_p: the point's rows, its latent columns
    std::vector<double> globals(rows * g); // M_p: the point's rows, the global columns
    for (std::size_t p = 0; p < points; ++p) {
        for (std::size_t b = 0; b < rows; ++b) {
            const double* row = jacobian.data() + (b * points + p) * stride;
            for (std::size_t j = 0; j < g; ++j) {
                globals[b * g + j] = row[j];
                diagonal[j] += row[j] * row[j];
            }
            for (std::size_t k = 0; k < l; ++k) latent[b * l + k] = row[g + k * points + p];
        }
        if (!detail::all_finite(latent) || !detail::all_finite(globals)) return invalid(kNonFiniteInformation);
        const std::size_t rank = detail::pivoted_householder(latent, rows, l, globals, g, threshold);
        add_lower_gram(information, globals.data() + rank * g, rows - rank, g, g);
    }
    detail::mirror_lower(information.data(), g);
    return detail::pseudoinverse_scaled_by(information, g, std::max(*m, *n), diagonal);
}

}  // namespace molvarine::fit
