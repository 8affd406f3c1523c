// The weighted normal equations of one Levenberg–Marquardt iteration and the damped
// step, for a dense problem and for a structured one, and the one dense linear solver
// of the fitting library.
//
// With Jacobian J, residuals r and robust weights W, the step delta solves
//     (J^T W J + lambda * diag(|d_ii|, or 1 where d_ii = 0)) delta = -J^T W r.
// Marquardt's diagonal scaling makes the damping invariant to parameter units. A
// structured problem (g globals, P points with L latent coordinates each) never forms
// the n x n matrix: it keeps the global block G, a g x L coupling block C_p and an
// L x L block B_p per point, eliminates each point's latent block (Schur complement
// S = G - sum_p C_p B_p^-1 C_p^T on the globals) and back-substitutes point by point,
// so a step costs time and memory linear in P. Parameters pinned at a bound are held
// out of the step by reducing the equations in place (hold_fixed).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"
#include "finite_difference.hpp"

namespace molvarine::fit {

inline constexpr double kMachineEpsilon = 2.220446049250313e-16;  // 2^-52

// Solves A x = b (A n x n row-major) after the symmetric Jacobi scaling
// M = S^-1 A S^-1, S = diag(sqrt|A_ii|) (1 where A_ii = 0), by Gaussian elimination
// with partial pivoting. A pivot at or below n * eps * max(max|W|, 1) of the scaled
// working matrix W is singular.
inline FitResult<std::vector<double>> solve_scaled_linear_system(std::span<const double> matrix,
                                                                 std::span<const double> rhs, std::size_t n) {
    if (rhs.size() != n || checked_mul(n, n) != matrix.size()) {
        return fail(FitError::invalid_input("invalid scaled linear system dimensions"));
    }
    std::vector<double> scale(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = matrix[i * n + i];
        scale[i] = d == 0.0 ? 1.0 : std::sqrt(std::fabs(d));
    }
    std::vector<double> w(matrix.size());
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) w[i * n + j] = matrix[i * n + j] / (scale[i] * scale[j]);
        y[i] = rhs[i] / scale[i];
    }
    const double tau = static_cast<double>(n) * kMachineEpsilon;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        double largest = std::fabs(w[k * n + k]);
        for (std::size_t r = k + 1; r < n; ++r) {
            const double a = std::fabs(w[r * n + k]);
            if (a > largest) {
                largest = a;
                pivot = r;
            }
        }
        double mu = 0.0;
        for (double v : w) {
            const double a = std::fabs(v);
            if (a > mu) mu = a;
        }
        if (largest <= tau * std::max(mu, 1.0)) return fail(FitError::singular_system());
        if (pivot != k) {
            for (std::size_t c = 0; c < n; ++c) std::swap(w[k * n + c], w[pivot * n + c]);
            std::swap(y[k], y[pivot]);
        }
        for (std::size_t r = k + 1; r < n; ++r) {
            const double f = w[r * n + k] / w[k * n + k];
            w[r * n + k] = 0.0;
            for (std::size_t c = k + 1; c < n; ++c) w[r * n + c] -= w[k * n + c] * f;
            y[r] -= f * y[k];
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t c = i + 1; c < n; ++c) y[i] -= w[i * n + c] * y[c];
        y[i] = y[i] / w[i * n + i];
    }
    for (std::size_t i = 0; i < n; ++i) y[i] = y[i] / scale[i];
    return y;
}

// J^T W J of one iteration, whole or in the blocks of a structured problem.
struct NormalSystem {
    struct Dense {
        std::vector<double> matrix;  // n x n
        std::size_t parameter_count = 0;
    };
    struct Structured {
        std::vector<double> global_block;  // g x g
        std::vector<double> coupling;      // per point a g x L block at p*g*L: (global j, latent k)
        std::vector<double> point_blocks;  // per point an L x L block at p*L*L
        std::size_t global_parameter_count = 0;
        std::size_t point_count = 0;
        std::size_t latent_coordinate_count = 0;
    };
    std::variant<Dense, Structured> form;
};

// The system and the gradient J^T W r beside it (not negated).
struct NormalEquations {
    NormalSystem system;
    std::vector<double> gradient;
};

namespace detail {

// Copies the lower triangle of the n x n block at `a` into its upper triangle.
inline void mirror_lower(double* a, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < j; ++k) a[k * n + j] = a[j * n + k];
    }
}

// A copy of the n x n block at `a` with Marquardt damping on its diagonal.
inline std::vector<double> damped_copy(const double* a, std::size_t n, double damping) {
    std::vector<double> copy(a, a + n * n);
    for (std::size_t i = 0; i < n; ++i) {
        double& d = copy[i * n + i];
        const double s = d != 0.0 ? std::fabs(d) : 1.0;
        d = d + damping * s;
    }
    return copy;
}

}  // namespace detail

// The normal equations of the m x n Jacobian with residuals and weights of m values:
// dense without a layout; with one, only the globals and each row's own point's
// latent columns are read (m = (L+1)P and n = g + LP are the caller's to ensure).
inline NormalEquations normal_equations_for_layout(std::span<const double> jacobian, std::span<const double> residuals,
                                                   std::span<const double> weights, std::size_t m, std::size_t n,
                                                   const std::optional<StructuredLayout>& layout) {
    std::vector<double> gradient(n, 0.0);
    if (!layout) {
        std::vector<double> a(matrix_size(n, n), 0.0);
        for (std::size_t i = 0; i < m; ++i) {
            const double w = weights[i];
            const double r = residuals[i];
            const double* row = jacobian.data() + i * n;
            for (std::size_t j = 0; j < n; ++j) {
                const double t = row[j] * w;
                gradient[j] += r * t;
                double* a_row = a.data() + j * n;
                for (std::size_t k = 0; k <= j; ++k) a_row[k] += row[k] * t;
            }
        }
        detail::mirror_lower(a.data(), n);
        return {NormalSystem{NormalSystem::Dense{std::move(a), n}}, std::move(gradient)};
    }

    const std::size_t g = layout->global_parameter_count;
    const std::size_t points = layout->point_count;
    const std::size_t latent = layout->latent_coordinate_count;
    NormalSystem::Structured s{std::vector<double>(matrix_size(g, g), 0.0),
                               std::vector<double>(matrix_size(points, matrix_size(g, latent)), 0.0),
                               std::vector<double>(matrix_size(points, matrix_size(latent, latent)), 0.0),
                               g,
                               points,
                               latent};
    std::size_t p = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const double w = weights[i];
        const double r = residuals[i];
        const double* row = jacobian.data() + i * n;
        double* coupling = s.coupling.data() + p * g * latent;
        double* block = s.point_blocks.data() + p * latent * latent;
        for (std::size_t j = 0; j < g; ++j) {
            const double t = row[j] * w;
            gradient[j] += r * t;
            for (std::size_t k = 0; k <= j; ++k) s.global_block[j * g + k] += row[k] * t;
            for (std::size_t k = 0; k < latent; ++k) coupling[j * latent + k] += row[g + k * points + p] * t;
        }
        for (std::size_t k = 0; k < latent; ++k) {
            const std::size_t c = g + k * points + p;
            const double t = row[c] * w;
            gradient[c] += r * t;
            for (std::size_t l = 0; l <= k; ++l) block[k * latent + l] += row[g + l * points + p] * t;
        }
        if (++p == points) p = 0;
    }
    detail::mirror_lower(s.global_block.data(), g);
    for (std::size_t q = 0; q < points; ++q) detail::mirror_lower(s.point_blocks.data() + q * latent * latent, latent);
    return {NormalSystem{std::move(s)}, std::move(gradient)};
}

// The step of a structured system: each point's damped latent block eliminated into the
// Schur complement on the globals, then the latent steps back-substituted point by point.
inline FitResult<std::vector<double>> solve_structured_normal_step(const NormalSystem::Structured& s,
                                                                   std::span<const double> gradient, double damping) {
    const std::size_t g = s.global_parameter_count;
    const std::size_t points = s.point_count;
    const std::size_t latent = s.latent_coordinate_count;
    // sum_{i < count} a[i * stride_a] * b[i], starting from the first product.
    auto dot = [](const double* a, std::size_t stride_a, const double* b, std::size_t count) {
        if (count == 0) return 0.0;
        double sum = a[0] * b[0];
        for (std::size_t i = 1; i < count; ++i) sum += a[i * stride_a] * b[i];
        return sum;
    };

    std::vector<double> schur = detail::damped_copy(s.global_block.data(), g, damping);
    std::vector<double> rhs(g);
    for (std::size_t j = 0; j < g; ++j) rhs[j] = -gradient[j];
    std::vector<double> damped_blocks(matrix_size(points, matrix_size(latent, latent)));
    std::vector<double> v(latent);
    for (std::size_t p = 0; p < points; ++p) {
        const double* c_p = s.coupling.data() + p * g * latent;
        std::vector<double> b_p = detail::damped_copy(s.point_blocks.data() + p * latent * latent, latent, damping);
        for (std::size_t k = 0; k < latent; ++k) v[k] = gradient[g + k * points + p];
        auto y = solve_scaled_linear_system(b_p, v, latent);
        if (!y) return fail(std::move(y.error()));
        for (std::size_t j = 0; j < g; ++j) rhs[j] += dot(c_p + j * latent, 1, y->data(), latent);
        for (std::size_t c = 0; c < g; ++c) {
            auto z = solve_scaled_linear_system(b_p, std::span<const double>(c_p + c * latent, latent), latent);
            if (!z) return fail(std::move(z.error()));
            for (std::size_t j = 0; j < g; ++j) schur[j * g + c] -= dot(c_p + j * latent, 1, z->data(), latent);
        }
        std::copy(b_p.begin(), b_p.end(), damped_blocks.begin() + p * latent * latent);
    }
    auto global_step = solve_scaled_linear_system(schur, rhs, g);
    if (!global_step) return fail(std::move(global_step.error()));

    std::vector<double> step(gradient.size(), 0.0);
    std::copy(global_step->begin(), global_step->end(), step.begin());
    std::vector<double> u(latent);
    for (std::size_t p = 0; p < points; ++p) {
        const double* c_p = s.coupling.data() + p * g * latent;
        for (std::size_t k = 0; k < latent; ++k) {
            u[k] = -gradient[g + k * points + p] - dot(c_p + k, latent, global_step->data(), g);
        }
        auto latent_step = solve_scaled_linear_system(
            std::span<const double>(damped_blocks.data() + p * latent * latent, latent * latent), u, latent);
        if (!latent_step) return fail(std::move(latent_step.error()));
        for (std::size_t k = 0; k < latent; ++k) step[g + k * points + p] = (*latent_step)[k];
    }
    return step;
}

// The damped step delta of (A + damping) delta = -gradient. The system is left as it
// is, so the engine may try it again with another damping. A step with a component
// that is not finite (the system overflowed: a NaN pivot passes the singular test) is
// no step: SingularSystem, like any other failed solve.
inline FitResult<std::vector<double>> solve_normal_step(const NormalSystem& system, std::span<const double> gradient,
                                                        double damping) {
    FitResult<std::vector<double>> step = [&]() -> FitResult<std::vector<double>> {
        if (const auto* s = std::get_if<NormalSystem::Structured>(&system.form)) {
            return solve_structured_normal_step(*s, gradient, damping);
        }
        const auto& dense = std::get<NormalSystem::Dense>(system.form);
        const std::size_t n = dense.parameter_count;
        std::vector<double> a = detail::damped_copy(dense.matrix.data(), n, damping);
        std::vector<double> rhs(gradient.size());
        for (std::size_t j = 0; j < gradient.size(); ++j) rhs[j] = -gradient[j];
        return solve_scaled_linear_system(a, rhs, n);
    }();
    if (step && !std::all_of(step->begin(), step->end(), [](double d) { return std::isfinite(d); })) {
        return fail(FitError::singular_system());
    }
    return step;
}

// Holds the parameters `held` in place for every step solved from these equations:
// the row and column of each in A become zero with a unit diagonal, and its gradient
// component zero. Damping then leaves that diagonal at 1 + damping, so its step is
// exactly zero and the other components solve the damped system of the free
// parameters alone, as if the held ones were constants. In the structured form a
// global parameter's row runs through the global block and every point's coupling
// block; a latent coordinate's through its own point's block and coupling column.
inline void hold_fixed(NormalEquations& equations, std::span<const std::size_t> held) {
    // Zeroes row and column i of the n x n block at `a`, with a unit diagonal.
    auto isolate = [](double* a, std::size_t n, std::size_t i) {
        for (std::size_t k = 0; k < n; ++k) a[i * n + k] = a[k * n + i] = 0.0;
        a[i * n + i] = 1.0;
    };
    for (std::size_t i : held) {
        equations.gradient[i] = 0.0;
        if (auto* s = std::get_if<NormalSystem::Structured>(&equations.system.form)) {
            const std::size_t g = s->global_parameter_count;
            const std::size_t points = s->point_count;
            const std::size_t latent = s->latent_coordinate_count;
            if (i < g) {
                isolate(s->global_block.data(), g, i);
                for (std::size_t p = 0; p < points; ++p) {
                    double* row = s->coupling.data() + p * g * latent + i * latent;
                    std::fill(row, row + latent, 0.0);
                }
            } else {
                const std::size_t k = (i - g) / points;
                const std::size_t p = (i - g) % points;
                isolate(s->point_blocks.data() + p * latent * latent, latent, k);
                double* coupling = s->coupling.data() + p * g * latent;
                for (std::size_t j = 0; j < g; ++j) coupling[j * latent + k] = 0.0;
            }
        } else {
            auto& dense = std::get<NormalSystem::Dense>(equations.system.form);
            isolate(dense.matrix.data(), dense.parameter_count, i);
        }
    }
}

}  // namespace molvarine::fit
