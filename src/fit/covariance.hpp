// Covariance of fitted parameters from the Jacobian of a fit, and the symmetric
// eigen-decomposition pseudoinverse behind it.
//
// Entry points (row-major matrices, dimensions passed beside them):
//
//   FitResult<std::vector<double>> parameter_covariance(
//       std::span<const double> jacobian, std::size_t m, std::size_t n, std::size_t k);
//     J (m x n) -> k x k covariance (J^T J)^+ of the leading k parameters, the trailing
//     n - k profiled out by a Schur complement (a singular trailing block is
//     FitError::SingularSystem).
//
//   FitResult<std::vector<double>> parameter_covariance_structured(
//       std::span<const double> jacobian, const StructuredLayout& layout);
//     J ((L+1)P x (g + L P)) of a problem with per-point latent coordinates -> g x g
//     covariance of the globals, every latent coordinate profiled out point by point;
//     the n x n information matrix is never formed.
//
//   FitResult<std::vector<double>> symmetric_pseudoinverse(
//       std::span<const double> matrix, std::size_t n, std::size_t scale);
//     n x n pseudoinverse of the symmetric part of `matrix`; eigenvalues within
//     scale * eps * max|lambda| of zero are dropped, clearly negative ones refused.
//
//   FitResult<std::vector<double>> schur_complement(
//       std::span<const double> information, std::size_t n, std::size_t k);
//     A - B^T D^-1 B of the n x n information matrix split after its k leading
//     parameters (0 < k <= n); D is solved undamped, a singular D is SingularSystem.
//
// No residual variance is applied: the result is the pseudoinverse itself.
//
// Every pseudoinverse works on the diagonally scaled matrix S M S (S_ii = 1/sqrt|M_ii|,
// 1 where M_ii = 0) and returns S P S. The eigenvalue threshold is relative to the
// largest eigenvalue; unscaled, that eigenvalue belongs to the parameter with the
// smallest numbers, and the well-determined directions of parameters in larger units
// would fall under the threshold and come out with variance 0.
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

FitResult<std::vector<double>> schur_complement(std::span<const double> information, std::size_t n,
                                                std::size_t k);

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

// The pseudoinverse of the symmetric part of `matrix` with scales taken from
// `diagonal` (n values) instead of the matrix's own diagonal. A Schur complement is
// scaled by the diagonal of the information matrix it came from: scaled by its own,
// a diagonal entry that is rounding noise of a cancelled direction would be blown up
// to order one and escape the threshold.
FitResult<std::vector<double>> pseudoinverse_scaled_by(std::span<const double> matrix, std::size_t n,
                                                       std::size_t scale, std::span<const double> diagonal);

}  // namespace detail

}  // namespace molvarine::fit
