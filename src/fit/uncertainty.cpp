#include "fit/uncertainty.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace molvarine::fit {

namespace {

std::unexpected<FitError> invalid(const char* message) { return fail(FitError::invalid_input(message)); }

constexpr const char* kOverflow = "propagated variance or covariance overflowed";

// The input scans have no early exit and test bits rather than compare doubles, so
// that they vectorise with baseline SSE2: a bad input is the rare case, and a large
// input is then read at memory speed.
constexpr std::uint64_t kMagnitude = 0x7fffffffffffffff;
constexpr std::uint64_t kExponent = 0x7ff0000000000000;
constexpr std::uint64_t kExponentUnit = 0x0010000000000000;

// Sets bit 63 of `carry` when x is not finite. Only infinities and NaNs have an
// all-ones exponent field: adding one unit to the field carries into the sign bit for
// them alone.
inline void flag_non_finite(std::uint64_t& carry, double x) {
    carry |= (std::bit_cast<std::uint64_t>(x) & kExponent) + kExponentUnit;
}

bool all_finite(std::span<const double> values) {
    std::uint64_t carry = 0;
    for (double v : values) flag_non_finite(carry, v);
    return (carry >> 63) == 0;
}

// Whether some value is below zero; the values must not be NaN. A value is below zero
// when its sign bit is set and its magnitude is not zero (-0 is not negative); adding
// kMagnitude to a nonzero magnitude carries into bit 63.
bool any_negative(std::span<const double> values) {
    std::uint64_t negative = 0;
    for (double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        negative |= bits & ((bits & kMagnitude) + kMagnitude);
    }
    return (negative >> 63) != 0;
}

// Integer key of a double that orders as IEEE 754 totalOrder (-0 before +0): flip
// every bit but the sign of a negative number. The map is one to one, so values with
// equal keys are the same bits.
std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits ^ ((bits >> 63) & INT64_C(0x7fffffffffffffff));
}

double from_total_order_key(std::int64_t key) {
    return std::bit_cast<double>(key ^ ((key >> 63) & INT64_C(0x7fffffffffffffff)));
}

// The order statistic of rank `rank` (0-based) among `keys` in ascending total order.
// Only two neighbouring ranks enter a quantile, so they are selected rather than the
// whole column sorted: in a total order every rank holds one definite value (equal
// keys are equal bits), so selection yields exactly the values of the stable sort.
double order_statistic(std::vector<std::int64_t>& keys, std::size_t rank) {
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(rank), keys.end());
    return from_total_order_key(keys[rank]);
}

// Linearly interpolated order statistic at position h: with lo = floor(h) and
// hi = min(lo + 1, S - 1), (x_hi - x_lo) * (h - lo) + x_lo.
double interpolated(std::vector<std::int64_t>& keys, double h) {
    const double lo_position = std::floor(h);
    const auto lo = static_cast<std::size_t>(lo_position);
    const std::size_t hi = std::min(lo + 1, keys.size() - 1);
    const double x_lo = order_statistic(keys, lo);
    // After the selection every key past lo is at least keys[lo]: rank lo + 1 is their
    // minimum.
    double x_hi = x_lo;
    if (hi != lo) {
        x_hi = from_total_order_key(*std::min_element(keys.begin() + static_cast<std::ptrdiff_t>(hi), keys.end()));
    }
    return (x_hi - x_lo) * (h - lo_position) + x_lo;
}

// Delta-method propagation. With T = J C, T_im = sum_k J_ik C_km, the variance is
// max(sum_m T_im J_im + s_i, 0) and the covariance entry (i, l) is sum_m T_im J_lm, the
// diagonal plus s_i. Every sum runs over its index ascending from +0.0, the order of
// the plain loops, so the results are those loops' to the bit; only the layout of the
// work differs. C is used as given (an asymmetry within the tolerance is not averaged
// away).

// The variance of one quantity from its row of J, before the clamp at zero.
double unclamped_variance(const double* ji, std::size_t p, const double* c, double s) {
    double sum = 0.0;
    for (std::size_t m = 0; m < p; ++m) {
        double t = 0.0;
        for (std::size_t k = 0; k < p; ++k) t += ji[k] * c[k * p + m];
        sum += t * ji[m];
    }
    return sum + s;
}

// The rows of J are independent: two of them go side by side in the lanes of one
// 16-byte vector (SSE2 on any x86-64), and a block holds kVectors such vectors, so that each multiply and add
// serves several quantities at once, every lane still summing in the order of its own
// row (lane by lane IEEE-exact, and the build forbids fusing into FMAs). T is never
// stored: column m of T is formed for the block and consumed at once by the variance
// sum, which takes T_i0, T_i1, ... in turn.
using Lanes = double __attribute__((vector_size(16)));
using LaneBits = std::uint64_t __attribute__((vector_size(16)));
constexpr std::size_t kVectors = 2;
constexpr std::size_t kRows = 2 * kVectors;

// Writes the q variances and returns whether one of them was not finite before the
// clamp. P > 0 fixes the number of parameters at compile time, so that the loops over
// them unroll; P = 0 takes it from `p`.
template <std::size_t P>
bool propagated_variances(const double* j, std::size_t p, const double* c, const double* s, double* out,
                          std::size_t q) {
    if constexpr (P > 0) p = P;
    // C with each entry in both lanes, and the block of J by parameter:
    // jt[k * kVectors + v] holds parameter k of rows 2v and 2v + 1 of the block.
    std::conditional_t<P == 0, std::vector<Lanes>, std::array<Lanes, P * P>> cc{};
    std::conditional_t<P == 0, std::vector<Lanes>, std::array<Lanes, P * kVectors>> jt{};
    if constexpr (P == 0) {
        cc.resize(p * p);
        jt.resize(p * kVectors);
    }
    for (std::size_t k = 0; k < p * p; ++k) cc[k] = Lanes{c[k], c[k]};
    const Lanes zero{};
    LaneBits carry{};
    std::size_t i = 0;
    for (; i + kRows <= q; i += kRows) {
        const double* ji = j + i * p;
        for (std::size_t k = 0; k < p; ++k) {
            for (std::size_t v = 0; v < kVectors; ++v) {
                jt[k * kVectors + v] = Lanes{ji[2 * v * p + k], ji[(2 * v + 1) * p + k]};
            }
        }
        Lanes sum[kVectors];
        for (std::size_t v = 0; v < kVectors; ++v) sum[v] = zero;
        for (std::size_t m = 0; m < p; ++m) {
            Lanes t[kVectors];
            for (std::size_t v = 0; v < kVectors; ++v) t[v] = zero;
            for (std::size_t k = 0; k < p; ++k) {
                for (std::size_t v = 0; v < kVectors; ++v) t[v] += jt[k * kVectors + v] * cc[k * p + m];
            }
            for (std::size_t v = 0; v < kVectors; ++v) sum[v] += t[v] * jt[m * kVectors + v];
        }
        for (std::size_t v = 0; v < kVectors; ++v) {
            Lanes x;
            std::memcpy(&x, s + i + 2 * v, sizeof x);
            x = sum[v] + x;
            const auto bits = std::bit_cast<LaneBits>(x);
            carry |= (bits & kExponent) + kExponentUnit;  // flag_non_finite, lane by lane
            // std::max(x, 0.0) lane by lane, as a select on the comparison mask: lanes
            // below zero become +0.0, NaN and -0.0 are kept.
            x = std::bit_cast<Lanes>(bits & ~std::bit_cast<LaneBits>(x < zero));
            std::memcpy(out + i + 2 * v, &x, sizeof x);
        }
    }
    std::uint64_t tail_carry = carry[0] | carry[1];
    for (; i < q; ++i) {
        const double x = unclamped_variance(j + i * p, p, c, s[i]);
        flag_non_finite(tail_carry, x);
        // A semidefinite C can still give a variance a rounding error below zero.
        out[i] = std::max(x, 0.0);
    }
    return (tail_carry >> 63) != 0;
}

std::vector<double> propagated_covariance(const double* j, std::size_t q, std::size_t p, const double* c,
                                          const double* s) {
    std::vector<double> t(q * p);
    for (std::size_t i = 0; i < q; ++i) {
        for (std::size_t m = 0; m < p; ++m) {
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum += j[i * p + k] * c[k * p + m];
            t[i * p + m] = sum;
        }
    }
    // J^T: an output row is then a sum of p scaled contiguous rows, vectorised across
    // the columns of the output.
    std::vector<double> jt(p * q);
    for (std::size_t i = 0; i < q; ++i) {
        for (std::size_t k = 0; k < p; ++k) jt[k * q + i] = j[i * p + k];
    }
    // Not clamped: a caller that wants the matrix gets it as computed. Each row is
    // formed in a small buffer and appended, so the large result is written once (a
    // sized vector would first be filled with zeros).
    std::vector<double> cov;
    cov.reserve(q * q);
    std::vector<double> row(q);
    for (std::size_t i = 0; i < q; ++i) {
        const double* ti = t.data() + i * p;
        std::size_t l = 0;
        for (; l + kRows <= q; l += kRows) {
            Lanes sum[kVectors];
            for (std::size_t v = 0; v < kVectors; ++v) sum[v] = Lanes{};
            for (std::size_t k = 0; k < p; ++k) {
                const Lanes tik{ti[k], ti[k]};
                const double* jk = jt.data() + k * q + l;
                for (std::size_t v = 0; v < kVectors; ++v) {
                    Lanes x;
                    std::memcpy(&x, jk + 2 * v, sizeof x);
                    sum[v] += tik * x;
                }
            }
            std::memcpy(row.data() + l, sum, sizeof sum);
        }
        for (; l < q; ++l) {
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k) sum += ti[k] * jt[k * q + l];
            row[l] = sum;
        }
        row[i] += s[i];
        cov.insert(cov.end(), row.begin(), row.end());
    }
    return cov;
}

}  // namespace

FitResult<std::vector<double>> positive_semidefinite_factor(std::span<const double> covariance, std::size_t p) {
    if (checked_mul(p, p) != covariance.size()) return invalid("invalid dimensions for linear uncertainty propagation");
    const auto c = [&](std::size_t i, std::size_t j) { return covariance[i * p + j]; };

    double largest = 0.0;
    for (double v : covariance) largest = std::max(largest, std::abs(v));
    const double tol = 1e-12 * std::max(1.0, largest);

    // The semidefiniteness test runs on the correlation-scaled R = D^-1 C D^-1: one
    // tolerance on C itself would compare variances of parameters in different units
    // (and a standard deviation with a variance), so that the verdict would depend on
    // units and on parameter order. A zero or negative variance keeps scale 1, so a
    // deficit at the rounding level is still judged on its own size.
    std::vector<double> d(p, 1.0);
    for (std::size_t i = 0; i < p; ++i) {
        if (c(i, i) > 0.0) d[i] = std::sqrt(c(i, i));
    }
    const auto r = [&](std::size_t i, std::size_t j) { return c(i, j) / (d[i] * d[j]); };
    // A correlation beyond the range of doubles (|C_ij| >> sqrt(C_ii C_jj)) belongs to
    // an indefinite matrix; it must not make the tolerance infinite.
    double largest_r = 0.0;
    bool overflowed = false;
    for (std::size_t i = 0; i < p; ++i) {
        for (std::size_t j = 0; j < p; ++j) {
            const double a = std::abs(r(i, j));
            if (std::isfinite(a)) {
                largest_r = std::max(largest_r, a);
            } else {
                overflowed = true;
            }
        }
    }
    const double tol_r = 1e-12 * std::max(1.0, largest_r);

    std::vector<double> l(p * p, 0.0);
    for (std::size_t i = 0; i < p; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            if (std::abs(c(i, j) - c(j, i)) > tol) return invalid("parameter covariance must be symmetric");
            double v = r(i, j);
            if (!std::isfinite(v)) return invalid("parameter covariance must be positive semidefinite");
            for (std::size_t k = 0; k < j; ++k) v -= l[i * p + k] * l[j * p + k];
            if (j == i) {
                if (v < -tol_r) return invalid("parameter covariance must be positive semidefinite");
                l[i * p + i] = std::sqrt(std::max(v, 0.0));
            } else if (l[j * p + j] > tol_r) {
                l[i * p + j] = v / l[j * p + j];
            } else if (std::abs(v) > tol_r) {
                return invalid("parameter covariance must be positive semidefinite");
            }
        }
    }
    if (overflowed) return invalid("parameter covariance must be positive semidefinite");
    // The factor of C itself: C = (D L_R)(D L_R)^T.
    for (std::size_t i = 0; i < p; ++i) {
        for (std::size_t j = 0; j <= i; ++j) l[i * p + j] *= d[i];
    }
    return l;
}

FitResult<LinearPropagation> propagate_linear_uncertainty(std::span<const double> jacobian, std::size_t q,
                                                          std::size_t p, std::span<const double> covariance,
                                                          std::span<const double> state_variance, bool full) {
    if (q == 0 || checked_mul(q, p) != jacobian.size() || state_variance.size() != q ||
        checked_mul(p, p) != covariance.size()) {
        return invalid("invalid dimensions for linear uncertainty propagation");
    }

    // The variances are formed before the inputs are judged: nothing of them is
    // returned on a bad input, and a good one is spared a pass over J. A non-finite
    // J_ik makes every T_im non-finite (J_ik C_km is infinite, or NaN where C_km = 0),
    // hence T_ik J_ik and the sum before the clamp; a non-finite s_i makes that sum
    // non-finite too. So only when some variance came out non-finite before the clamp
    // (a bad input, or an overflow from finite ones) are J and s scanned. The order of
    // the checks, and so the error reported, is unchanged.
    const double* j = jacobian.data();
    const double* c = covariance.data();
    const double* s = state_variance.data();
    LinearPropagation out;
    out.variance.resize(q);
    double* var = out.variance.data();
    bool non_finite = false;
    switch (p) {
        case 1: non_finite = propagated_variances<1>(j, p, c, s, var, q); break;
        case 2: non_finite = propagated_variances<2>(j, p, c, s, var, q); break;
        case 3: non_finite = propagated_variances<3>(j, p, c, s, var, q); break;
        case 4: non_finite = propagated_variances<4>(j, p, c, s, var, q); break;
        case 5: non_finite = propagated_variances<5>(j, p, c, s, var, q); break;
        case 6: non_finite = propagated_variances<6>(j, p, c, s, var, q); break;
        case 7: non_finite = propagated_variances<7>(j, p, c, s, var, q); break;
        case 8: non_finite = propagated_variances<8>(j, p, c, s, var, q); break;
        default: non_finite = propagated_variances<0>(j, p, c, s, var, q); break;
    }
    if (!all_finite(covariance) || (non_finite && !(all_finite(jacobian) && all_finite(state_variance)))) {
        return invalid("linear uncertainty inputs must be finite");
    }
    if (any_negative(state_variance)) return invalid("state variances must be nonnegative");
    {
        auto factor = positive_semidefinite_factor(covariance, p);
        if (!factor) return fail(std::move(factor.error()));
    }
    // The inputs are finite from here: a variance or covariance that is not is an
    // overflow (J C J^T beyond the range of doubles, or inf - inf within it), never a
    // result to clamp or hand back.
    if (non_finite) return fail(FitError::non_finite_result(kOverflow));
    if (full) {
        out.covariance = propagated_covariance(j, q, p, c, s);
        // Its diagonal is the variances before the clamp, judged above; an off-diagonal
        // entry is bounded by them for a semidefinite C, up to the rounding of J C.
        if (!all_finite(*out.covariance)) return fail(FitError::non_finite_result(kOverflow));
    }
    return out;
}

FitResult<MonteCarloSummary> summarize_monte_carlo(std::span<const double> samples, std::size_t sample_count,
                                                   std::size_t p, bool full, double confidence) {
    const std::size_t s = sample_count;
    if (checked_mul(s, p) != samples.size() || p == 0 || s < 2 || !std::isfinite(confidence) || confidence < 0.0 ||
        confidence >= 1.0 || !all_finite(samples)) {
        return invalid("invalid Monte Carlo samples or confidence");
    }
    const double divisor = static_cast<double>(s - 1);
    const auto x = [&](std::size_t i, std::size_t j) { return samples[i * p + j]; };

    std::vector<double> mean(p, 0.0);
    for (std::size_t i = 0; i < s; ++i) {
        for (std::size_t j = 0; j < p; ++j) mean[j] += x(i, j);
    }
    for (double& m : mean) m /= static_cast<double>(s);

    MonteCarloSummary out;
    out.standard_error.resize(p);
    out.lower.resize(p);
    out.upper.resize(p);

    const double alpha = (1.0 - confidence) * 0.5;
    const double h_lower = alpha * divisor;
    const double h_upper = divisor * (1.0 - alpha);
    std::vector<std::int64_t> keys(s);
    for (std::size_t j = 0; j < p; ++j) {
        double squares = 0.0;
        for (std::size_t i = 0; i < s; ++i) {
            const double dev = x(i, j) - mean[j];
            squares += dev * dev;
            keys[i] = total_order_key(x(i, j));
        }
        out.standard_error[j] = std::sqrt(squares / divisor);

        // Quantiles of the column in ascending IEEE total order (-0 before +0).
        out.lower[j] = interpolated(keys, h_lower);
        out.upper[j] = interpolated(keys, h_upper);
    }

    if (full) {
        std::vector<double> cov(p * p);
        for (std::size_t i = 0; i < p; ++i) {
            for (std::size_t j = 0; j <= i; ++j) {
                double sum = 0.0;
                for (std::size_t k = 0; k < s; ++k) sum += (x(k, j) - mean[j]) * (x(k, i) - mean[i]);
                cov[i * p + j] = cov[j * p + i] = sum / divisor;
            }
        }
        out.covariance = std::move(cov);
    }
    return out;
}

}  // namespace molvarine::fit
