// Covariance of fitted parameters from the Jacobian of a fit: by orthogonal
// reduction of J where it can be, by the symmetric eigen-decomposition inverse of the
// information where it cannot.
//
// Entry points (row-major matrices, dimensions passed beside them):
//
//   FitResult<std::vector<double>> parameter_covariance(
//       std::span<const double> jacobian, std::size_t m, std::size_t n, std::size_t k);
//     J (m x n) -> k x k covariance of the leading k parameters: (J^T J)^-1 when
//     k = n (below); otherwise the trailing n - k parameters are profiled out (below),
//     and a trailing block of rank below n - k is FitError::SingularSystem.
//
//   FitResult<std::vector<double>> parameter_covariance_structured(
//       std::span<const double> jacobian, const StructuredLayout& layout);
//     J ((L+1)P x (g + L P)) of a problem with per-point latent coordinates -> g x g
//     covariance of the globals, every latent coordinate profiled out point by point;
//     the n x n information matrix is never formed.
//
//   FitResult<std::vector<double>> symmetric_pseudoinverse(
//       std::span<const double> matrix, std::size_t n, std::size_t scale);
//     n x n inverse of the symmetric part of `matrix` on its range; eigenvalues of the
//     scaled matrix within scale * eps * max|lambda| of zero are dropped, clearly
//     negative ones refused.
//
// No residual variance is applied: the result is the inverse of the information itself.
//
// Every parameter kept (k = n). J D^-1 (D_cc the 2-norm of column c, so that the rank
// test does not depend on units) is reduced by Householder reflections with column
// pivoting, and row pivoting for rows of very different weights (pivoted_householder),
// to Q R Pi^T; when its rank (threshold max(m, n) eps) is n, the covariance is
// D^-1 Pi R^-1 R^-T Pi^T D^-1, R^-1 by back substitution, symmetric to the bit. J^T J
// is never formed: its eigenvalues are the squared singular values of J, so the
// pseudoinverse's threshold (scale * eps of the largest eigenvalue) drops every
// direction whose singular value lies below sqrt(scale * eps) ~ 1e-7 of the largest,
// where the reflections resolve them down to scale * eps. One residual weighted 1e7
// above the others (a pressure sigma 1e-7 of the rest) was enough: esds up to 45 times
// too small, and at 1e8 all but the heavy row's direction dropped. A J of lower rank,
// one that is not finite, or one whose inverse overflows keeps the pseudoinverse of
// J^T J described last.
//
// Profiling. The information left to the kept parameters is M^T (I - Q Q^T) M, where
// M holds the kept columns, A the profiled ones, and Q an orthonormal basis of the
// range of A. The textbook form M^T M - C^T B^+ C (B = A^T A, C = A^T M) forms the
// squares first: when one row is weighted by 1/sigma with a tiny sigma (pressures
// known to 1e-6 GPa beside volumes known to 1e-3), M^T M and C^T B^+ C both carry that
// row's sigma^-2, and their difference, the information of the other rows, is left
// with an error that grows as sigma^-4: esds came out several times too small, and
// for smaller sigmas the difference turned indefinite. Instead A is reduced by the
// same pivoted reflections (zero columns dropped, the others brought to unit norm);
// applied to M they give Q^T M, and its rows past the rank of A are (I - Q Q^T) M
// expressed in an orthonormal basis of the complement, so their Gram matrix is the
// profiled information with no square ever subtracted. A structured problem does
// this per point on its (L+1) x L latent block (rank threshold (L+1) eps) and sums
// the remaining rows into the g x g information, which keeps the memory
// O(g^2 + (L+1)(L+g)) beyond the Jacobian; a dense problem does it once on its
// m x (n-k) trailing block (threshold max(m, n) eps). Neither pivots rows: a heavy row
// that comes after a light one in its block still costs digits there (up to ~1e-7
// relative at a weight of 1e8).
//
// The profiled information, and J^T J of a rank-deficient J, is inverted on the
// diagonally scaled matrix S I S (S_ii = 1/sqrt|I_ii|, 1 where I_ii = 0, I_ii the
// diagonal of J^T J before profiling), returning S P S, P the Moore-Penrose
// pseudoinverse of the scaled matrix. The eigenvalue threshold is relative to the
// largest eigenvalue; unscaled, that eigenvalue belongs to the parameter with the
// smallest numbers, and the well-determined directions of parameters in larger units
// would fall under the threshold and come out with variance 0. For a full-rank
// information S P S is the inverse. For a rank-deficient one it is a generalized
// inverse of the information (symmetric and reflexive), not its Moore-Penrose
// pseudoinverse: the variances of identifiable combinations agree with it, the split
// along unidentifiable directions depends on the scaling.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "fit/error.hpp"

namespace molvarine::fit {

FitResult<std::vector<double>> parameter_covariance(std::span<const double> jacobian, std::size_t m,
                                                    std::size_t n, std::size_t k);

FitResult<std::vector<double>> parameter_covariance_structured(std::span<const double> jacobian,
                                                               const StructuredLayout& layout);

FitResult<std::vector<double>> symmetric_pseudoinverse(std::span<const double> matrix, std::size_t n,
                                                       std::size_t scale);

namespace detail {

// The classical Jacobi iteration on a symmetric n x n matrix: rotate the largest
// off-diagonal pair (the first in row-major order among equals) to zero until it is
// no larger than `theta`, or until `max_rotations`. `w` ends with the eigenvalues on
// its diagonal, `v` (identity on entry) with the eigenvectors as columns.
struct JacobiEigen {
    std::vector<double> w;
    std::vector<double> v;
    std::size_t rotations = 0;
};
JacobiEigen jacobi_eigen(std::vector<double> w, std::size_t n, double theta, std::size_t max_rotations);

// The inverse of the symmetric part of `matrix` on its range with scales taken from
// `diagonal` (n values) instead of the matrix's own diagonal. A profiled information
// matrix is scaled by the diagonal of the information it came from: scaled by its
// own, a diagonal entry that is rounding noise of a cancelled direction would be
// blown up to order one and escape the threshold.
FitResult<std::vector<double>> pseudoinverse_scaled_by(std::span<const double> matrix, std::size_t n,
                                                       std::size_t scale, std::span<const double> diagonal);

// The 2-norms of the columns of the rows x cols row-major block `a`, without overflow
// or underflow for any finite entries.
std::vector<double> column_norms(std::span<const double> a, std::size_t rows, std::size_t cols);

// Whether every value is finite.
bool all_finite(std::span<const double> values);

// Householder QR with column pivoting of the rows x cols block `a`, the same
// reflections applied to the rows x b_cols block `b` beside it (both row-major, changed
// in place). Column c is first divided by its scale: options.column_scales[c] when
// scales are given (cols values; a column of scale 0 is set to zero), else its own
// 2-norm, so that the rank test does not depend on units (a zero column stays zero).
// Each step takes the column with the largest 2-norm over the rows not yet reduced
// (the first such column on ties) and stops when that norm is <= `threshold` or no
// nonzero column is left; with options.row_pivoting it then swaps into the step's row
// the row below with the largest |entry| of that column (the first on ties), in `a`
// and `b` alike. Returns the rank, the number of reflections. Then, Q the product of
// the swaps and reflections:
//   - `a` holds Q^T A S^-1 (S the scales): the column reduced at step i, pivots[i], is
//     R_ii = +-(its remaining norm) in row i and exactly zero below; rows [0, rank) of
//     every column are the rows of R in the original column order;
//   - rows [rank, rows) of `b` hold b projected on the orthogonal complement of the
//     range of the reduced columns, in an orthonormal basis of it, and rows [0, rank)
//     its coordinates Q_1^T b along that range;
//   - options.pivots, when not empty (at least min(rows, cols) values), has the pivot
//     columns in its first `rank` entries.
//
// Row pivoting (Powell and Reid) is for rows of very different weights. The reflection
// of a pivot column x is built on v = x + alpha e_1 at the step's row. Brought to unit
// norm, a column that a heavy row does not touch is as large as any; if that heavy row
// sits at the step's row, v is nonzero there although x is zero, and the reflection
// folds the heavy row into the light ones, whose information is then left with an
// error of eps times the weight ratio (7 digits at 1e8). With the largest |x_r| moved
// to the step's row, every row that x does not touch keeps v_r = 0 and stays as it is.
struct HouseholderOptions {
    std::span<const double> column_scales = {};
    std::span<std::size_t> pivots = {};
    bool row_pivoting = false;
};
std::size_t pivoted_householder(std::span<double> a, std::size_t rows, std::size_t cols, std::span<double> b,
                                std::size_t b_cols, double threshold, const HouseholderOptions& options = {});

}  // namespace detail

}  // namespace molvarine::fit
