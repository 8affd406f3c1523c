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

// Lower triangle of J^T J over the columns [0, n) of an m x stride Jacobian, mirrored.
std::vector<double> gram(std::span<const double> jacobian, std::size_t m, std::size_t stride, std::size_t n) {
    std::vector<double> g(n * n, 0.0);
    for (std::size_t r = 0; r < m; ++r) {
        const double* row = jacobian.data() + r * stride;
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t l = 0; l <= j; ++l) g[j * n + l] += row[l] * row[j];
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t l = 0; l < j; ++l) g[l * n + j] = g[j * n + l];
    }
    return g;
}

std::vector<double> diagonal_of(const std::vector<double>& a, std::size_t n) {
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = a[i * n + i];
    return d;
}

}  // namespace

namespace detail {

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

FitResult<std::vector<double>> schur_complement(std::span<const double> information, std::size_t n,
                                                std::size_t k) {
    const auto size = checked_mul(n, n);
    if (k == 0 || k > n || !size || information.size() != *size) {
        return invalid("invalid Jacobian dimensions for covariance");
    }
    const std::size_t t = n - k;
    std::vector<double> a(k * k);
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) a[i * k + j] = information[i * n + j];
    }
    std::vector<double> d(t * t);
    for (std::size_t i = 0; i < t; ++i) {
        for (std::size_t j = 0; j < t; ++j) d[i * t + j] = information[(k + i) * n + k + j];
    }
    // B[c][i] = information[k + c][i].
    const auto b = [&](std::size_t c, std::size_t i) { return information[(k + c) * n + i]; };
    std::vector<double> column(t);
    for (std::size_t j = 0; j < k; ++j) {
        for (std::size_t c = 0; c < t; ++c) column[c] = b(c, j);
        auto z = solve_scaled_linear_system(d, column, t);
        if (!z) return fail(std::move(z.error()));
        for (std::size_t i = 0; i < k; ++i) {
            double sum = 0.0;
            for (std::size_t c = 0; c < t; ++c) sum += b(c, i) * (*z)[c];
            a[i * k + j] -= sum;
        }
    }
    return a;
}

FitResult<std::vector<double>> parameter_covariance(std::span<const double> jacobian, std::size_t m,
                                                    std::size_t n, std::size_t k) {
    const auto size = checked_mul(m, n);
    if (m == 0 || !size || jacobian.size() != *size || k == 0 || k > n) {
        return invalid("invalid Jacobian dimensions for covariance");
    }
    const std::vector<double> information = gram(jacobian, m, n, n);
    const std::size_t scale = std::max(m, n);
    if (k == n) return symmetric_pseudoinverse(information, n, scale);

    auto a = schur_complement(information, n, k);
    if (!a) return fail(std::move(a.error()));
    const std::vector<double> diagonal = diagonal_of(information, n);
    return detail::pseudoinverse_scaled_by(*a, k, scale, std::span<const double>(diagonal).first(k));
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
    const auto jac = [&](std::size_t r, std::size_t c) { return jacobian[r * stride + c]; };
    const auto latent_column = [&](std::size_t k, std::size_t p) { return g + k * points + p; };

    // The global block of J^T J over every row; the first g columns of a row lead it.
    std::vector<double> global = gram(jacobian, *m, stride, g);
    const std::vector<double> global_diagonal = diagonal_of(global, g);

    std::vector<double> coupling(l * g);  // C_p, L x g
    std::vector<double> block(l * l);     // B_p, L x L
    for (std::size_t p = 0; p < points; ++p) {
        std::fill(coupling.begin(), coupling.end(), 0.0);
        std::fill(block.begin(), block.end(), 0.0);
        for (std::size_t b = 0; b <= l; ++b) {
            const std::size_t r = b * points + p;
            for (std::size_t k = 0; k < l; ++k) {
                const double v = jac(r, latent_column(k, p));
                for (std::size_t j = 0; j < g; ++j) coupling[k * g + j] += jac(r, j) * v;
                for (std::size_t i = 0; i <= k; ++i) block[k * l + i] += jac(r, latent_column(i, p)) * v;
            }
        }
        for (std::size_t k = 0; k < l; ++k) {
            for (std::size_t i = 0; i < k; ++i) block[i * l + k] = block[k * l + i];
        }
        auto inverse = symmetric_pseudoinverse(block, l, l + 1);
        if (!inverse) return fail(std::move(inverse.error()));
        const std::vector<double>& bp = *inverse;
        for (std::size_t i = 0; i < g; ++i) {
            for (std::size_t j = 0; j < g; ++j) {
                double sum = 0.0;
                for (std::size_t k = 0; k < l; ++k) {
                    for (std::size_t q = 0; q < l; ++q) {
                        sum += bp[k * l + q] * coupling[k * g + i] * coupling[q * g + j];
                    }
                }
                global[i * g + j] -= sum;
            }
        }
    }
    return detail::pseudoinverse_scaled_by(global, g, std::max(*m, *n), global_diagonal);
}

}  // namespace molvarine::fit
