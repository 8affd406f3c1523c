#include "fit/uncertainty.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace molvarine::fit {

namespace {

std::unexpected<FitError> invalid(const char* message) { return fail(FitError::invalid_input(message)); }

bool all_finite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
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
    if (!all_finite(jacobian) || !all_finite(covariance) || !all_finite(state_variance)) {
        return invalid("linear uncertainty inputs must be finite");
    }
    for (double s : state_variance) {
        if (s < 0.0) return invalid("state variances must be nonnegative");
    }
    {
        auto factor = positive_semidefinite_factor(covariance, p);
        if (!factor) return fail(std::move(factor.error()));
    }

    // T = J C, with C as given (an asymmetry within the tolerance is not averaged away).
    std::vector<double> t(q * p, 0.0);
    for (std::size_t i = 0; i < q; ++i) {
        const double* ji = jacobian.data() + i * p;
        double* ti = t.data() + i * p;
        for (std::size_t k = 0; k < p; ++k) {
            const double jik = ji[k];
            const double* ck = covariance.data() + k * p;
            for (std::size_t j = 0; j < p; ++j) ti[j] += jik * ck[j];
        }
    }

    LinearPropagation out;
    out.variance.resize(q);
    for (std::size_t i = 0; i < q; ++i) {
        const double* ti = t.data() + i * p;
        const double* ji = jacobian.data() + i * p;
        double sum = 0.0;
        for (std::size_t k = 0; k < p; ++k) sum += ti[k] * ji[k];
        // A semidefinite C can still give a variance a rounding error below zero.
        out.variance[i] = std::max(sum + state_variance[i], 0.0);
    }
    if (full) {
        // Not clamped: a caller that wants the matrix gets it as computed.
        std::vector<double> cov(q * q);
        for (std::size_t i = 0; i < q; ++i) {
            const double* ti = t.data() + i * p;
            for (std::size_t j = 0; j < q; ++j) {
                const double* jj = jacobian.data() + j * p;
                double sum = 0.0;
                for (std::size_t k = 0; k < p; ++k) sum += ti[k] * jj[k];
                cov[i * q + j] = sum;
            }
            cov[i * q + i] += state_variance[i];
        }
        out.covariance = std::move(cov);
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
