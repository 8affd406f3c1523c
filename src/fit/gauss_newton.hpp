// The decrease of the cost that the undamped Gauss-Newton model predicts at a point,
// and the step to the model's minimum, computed from an orthogonal factorization of
// the weighted Jacobian.
//
// With robust weights w_i, the model of the cost near x is
//     1/2 || W^1/2 (r + J d) ||^2,
// and its minimum over the free parameters lies below the model's value at d = 0 by
//     1/2 || Q_1^T r~ ||^2,   r~_i = sqrt(w_i) r_i,
// Q_1 an orthonormal basis of the range of the weighted Jacobian (rows scaled by
// sqrt(w_i), held columns left out). In exact arithmetic this is 1/2 g^T (J^T W J)^+ g
// with g = J^T W r, but the normal equations square the condition number: on a stiff
// errors-in-variables fit (cond(J^T W J) ~ 2e17) they gave -315 where the decrease is
// +1194. Reflections applied to r~ keep the digits, and a sum of squares is never
// negative. Rows are pivoted as well as columns: robust weights and sigmas put rows
// decades apart, and a heavy row folded into light ones by a reflection of a column
// it does not touch costs eps times the weight ratio.
//
// The rank is decided as the covariance decides it (pivoted Householder QR with
// columns of unit norm): threshold max(m, n) eps for a dense Jacobian. A structured one
// (g globals, P points with L latent coordinates each; the Jacobian stored dense m x n
// with m = (L+1) P, n = g + L P, latent k of point p in column g + k P + p, residual b
// of point p in row b P + p) eliminates each point's (L+1) x L latent block first
// (threshold (L+1) eps), which accounts for that point's share of the decrease; the
// rows left over from every point are stacked, O(P (g+1)) memory, and reduced for the
// globals with threshold max(m, n) eps. There the columns are scaled by the norms of the
// weighted global columns before elimination: a remaining column that is only the
// rounding noise of a direction the latent coordinates absorbed must stay small and
// fall under the threshold, not be blown up to unit norm.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fit/error.hpp"

namespace molvarine::fit {

// The undamped Gauss-Newton model at a point: its predicted decrease and its step.
struct GaussNewtonModel {
    double decrease;            // 1/2 || Q_1^T r~ ||^2; NaN when the input is unusable
    std::vector<double> step;   // n values, 0 for held parameters; empty when unusable
};

// The model of the m x n row-major `jacobian` with m `residuals` and m robust `weights`
// (see above); dense without a layout, structured with one.
// `held`: indices of parameters held fixed (pinned at a bound), ascending; their columns are left out.
// The step minimises the model over the free parameters: R y = -Q_1^T r~ by back
// substitution on the pivot columns, those past the rank left at 0 (the basic
// solution); structured, the globals first, then each point's latent coordinates
// from its own R. Unusable (NaN, no step) when a Jacobian entry, residual or weight is
// not finite (the engine then confirms nothing), for a negative weight, or for sizes
// that do not match m, n and the layout. No free parameter: decrease 0, step 0.
GaussNewtonModel gauss_newton_model(std::span<const double> jacobian, std::span<const double> residuals,
                                    std::span<const double> weights, std::size_t m, std::size_t n,
                                    std::span<const std::size_t> held, const std::optional<StructuredLayout>& layout);

}  // namespace molvarine::fit
