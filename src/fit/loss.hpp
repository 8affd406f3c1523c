// Robust losses. A residual r is measured against the loss scale C through
// z = r^2 / C^2, and a loss is a function rho(z) with rho(0) = 0, rho'(0) = 1:
//
//   linear   z                          1                 0
//   soft_l1  2 (sqrt(1 + z) - 1)        (1 + z)^-1/2      -1/2 (1 + z)^-3/2
//   huber    z  (z <= 1), 2 sqrt(z) - 1  1, z^-1/2         0, -1/2 z^-3/2
//   cauchy   ln(1 + z)                  1 / (1 + z)       -1 / (1 + z)^2
//   arctan   arctan z                   1 / (1 + z^2)     -2z / (1 + z^2)^2
//
// The cost of a residual vector is C^2/2 * sum rho(z_i). The engine solves
// iteratively reweighted normal equations with weights rho'(z_i); the Jacobian it
// reports has row i scaled by sqrt(rho' + 2 z rho''), the curvature of the loss along
// the residual. Weights and curvatures are floored at the double spacing at 1, so that
// a residual deep in a loss's flat tail keeps a tiny, positive say.
//
// The linear loss has no scale: its cost is sum r^2 / 2, its weights and curvatures 1,
// whatever C (C^2/2 * sum r^2/C^2 is the same in exact arithmetic, but with a C whose
// square underflows or overflows it rounds to 0, infinity or NaN). A robust loss forms
// z as (r/C)^2, which stays finite wherever r/C does; its cost still carries C^2, so C^2
// must be a normal, finite number (`usable_robust_scale`).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "error.hpp"

namespace molvarine::fit {

inline constexpr double kLossFloor = 2.220446049250313e-16;  // 2^-52

struct LossTerms {
    double rho;
    double d1;  // rho'
    double d2;  // rho''
};

// rho and its two derivatives at z. A z that is not a number takes Huber's outer branch.
inline LossTerms loss_terms(Loss loss, double z) {
    switch (loss) {
        case Loss::Linear:
            return {z, 1.0, 0.0};
        case Loss::SoftL1: {
            const double t = 1.0 + z;
            return {2.0 * (std::sqrt(t) - 1.0), 1.0 / std::sqrt(t), -0.5 / std::pow(t, 1.5)};
        }
        case Loss::Huber:
            if (z <= 1.0) return {z, 1.0, 0.0};
            return {2.0 * std::sqrt(z) - 1.0, 1.0 / std::sqrt(z), -0.5 / std::pow(z, 1.5)};
        case Loss::Cauchy: {
            const double t = 1.0 + z;
            return {std::log1p(z), 1.0 / t, -1.0 / (t * t)};
        }
        case Loss::Arctan: {
            const double t = 1.0 + z * z;
            return {std::atan(z), 1.0 / t, -2.0 * z / (t * t)};
        }
    }
    return {z, 1.0, 0.0};
}

// max(v, floor), a value that is not a number becoming the floor.
inline double floored(double v) { return v > kLossFloor ? v : kLossFloor; }

// Whether a robust loss can work with the scale C: C^2 neither underflows into the
// subnormals (where it has lost digits) nor overflows. The linear loss takes any C.
inline bool usable_robust_scale(double f_scale) {
    const double c2 = f_scale * f_scale;
    return c2 >= std::numeric_limits<double>::min() && c2 <= std::numeric_limits<double>::max();
}

// z = (r / C)^2 of a robust loss.
inline double scaled_square(double r, double f_scale) {
    const double u = r / f_scale;
    return u * u;
}

// The cost: sum r_i^2 / 2 for the linear loss, C^2/2 * sum rho((r_i / C)^2) otherwise,
// summed in index order.
inline double robust_cost(std::span<const double> residuals, Loss loss, double f_scale) {
    double sum = 0.0;
    if (loss == Loss::Linear) {
        for (double r : residuals) sum += r * r;
        return 0.5 * sum;
    }
    for (double r : residuals) sum += loss_terms(loss, scaled_square(r, f_scale)).rho;
    return (f_scale * f_scale * 0.5) * sum;
}

// The reweighting factors max(rho'(z_i), floor), one per residual: 1 under the linear loss.
inline std::vector<double> robust_weights(std::span<const double> residuals, Loss loss, double f_scale) {
    if (loss == Loss::Linear) return std::vector<double>(residuals.size(), 1.0);
    std::vector<double> w(residuals.size());
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        w[i] = floored(loss_terms(loss, scaled_square(residuals[i], f_scale)).d1);
    }
    return w;
}

// Scales row i of the m*n row-major Jacobian in place by sqrt(max(rho' + 2 z rho'',
// floor)), m being the residual count, and hands it back; the linear loss leaves it as
// it is.
inline std::vector<double> robust_result_jacobian(std::vector<double> jacobian, std::span<const double> residuals,
                                                  std::size_t n, Loss loss, double f_scale) {
    if (n == 0 || loss == Loss::Linear) return jacobian;
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        const double z = scaled_square(residuals[i], f_scale);
        const LossTerms t = loss_terms(loss, z);
        const double scale = std::sqrt(floored(t.d1 + 2.0 * z * t.d2));
        double* row = jacobian.data() + i * n;
        for (std::size_t j = 0; j < n; ++j) row[j] *= scale;
    }
    return jacobian;
}

}  // namespace molvarine::fit
