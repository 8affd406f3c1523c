// Cost of the covariance and uncertainty routines at the sizes users reach.
//
// - parameter_covariance of a dense 300-parameter problem (600 residuals, columns
//   spread over eight decades): J^T J, the Jacobi pseudoinverse (the per-row maximum
//   cache keeps each pivot search O(n)), and the outer products. Target: under 1 s.
// - parameter_covariance_structured with g = 5, L = 2, P = 2000 (the dense 6000 x 4005
//   Jacobian of such a fit, memory-bound) and P = 100 (from cache): time per point of the
//   Householder profile, and its ratio
//   to the former per-point B_p pseudoinverse and C_p^T B_p^+ C_p subtraction, kept
//   below as the baseline (it loses digits as sigma^-4 on stiff data).
// - propagate_linear_uncertainty with q = 1e5, p = 5 (variances) and q = 2000 (full
//   covariance), and summarize_monte_carlo with S = 1e5, p = 5, to set beside NumPy's
//   einsum / @ and std(ddof=1), quantile, cov on the same sizes.
//
// Built with the C++ tests; run build/bench/fit_uncertainty_bench. Best of a few runs,
// the machine is shared.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fit/covariance.hpp"
#include "fit/uncertainty.hpp"

namespace {

using namespace molvarine;

struct Lcg {
    unsigned long long state;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    }
};

// The former structured profile: G = sum of the global rows' squares, minus
// C_p^T B_p^+ C_p per point (B_p, C_p the point's blocks of J^T J).
bool squares_profile(const std::vector<double>& jacobian, std::size_t g, std::size_t points, std::size_t l,
                     std::vector<double>& out) {
    const std::size_t stride = g + l * points, m = (l + 1) * points;
    std::vector<double> global(g * g, 0.0);
    for (std::size_t r = 0; r < m; ++r) {
        const double* row = jacobian.data() + r * stride;
        for (std::size_t j = 0; j < g; ++j) {
            for (std::size_t i = 0; i <= j; ++i) global[j * g + i] += row[i] * row[j];
        }
    }
    std::vector<double> diagonal(g);
    for (std::size_t j = 0; j < g; ++j) {
        diagonal[j] = global[j * g + j];
        for (std::size_t i = 0; i < j; ++i) global[i * g + j] = global[j * g + i];
    }
    std::vector<double> coupling(l * g), block(l * l);
    for (std::size_t p = 0; p < points; ++p) {
        std::fill(coupling.begin(), coupling.end(), 0.0);
        std::fill(block.begin(), block.end(), 0.0);
        for (std::size_t b = 0; b <= l; ++b) {
            const double* row = jacobian.data() + (b * points + p) * stride;
            for (std::size_t k = 0; k < l; ++k) {
                const double v = row[g + k * points + p];
                for (std::size_t j = 0; j < g; ++j) coupling[k * g + j] += row[j] * v;
                for (std::size_t i = 0; i <= k; ++i) block[k * l + i] += row[g + i * points + p] * v;
            }
        }
        for (std::size_t k = 0; k < l; ++k) {
            for (std::size_t i = 0; i < k; ++i) block[i * l + k] = block[k * l + i];
        }
        auto inverse = fit::symmetric_pseudoinverse(block, l, l + 1);
        if (!inverse) return false;
        for (std::size_t i = 0; i < g; ++i) {
            for (std::size_t j = 0; j < g; ++j) {
                double sum = 0.0;
                for (std::size_t k = 0; k < l; ++k) {
                    for (std::size_t q = 0; q < l; ++q) {
                        sum += (*inverse)[k * l + q] * coupling[k * g + i] * coupling[q * g + j];
                    }
                }
                global[i * g + j] -= sum;
            }
        }
    }
    auto cov = fit::detail::pseudoinverse_scaled_by(global, g, std::max(m, stride), diagonal);
    if (!cov) return false;
    out = *std::move(cov);
    return true;
}

template <class F>
double best_seconds(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

}  // namespace

int main() {
    Lcg rng{42};

    {
        const std::size_t m = 600, n = 300;
        std::vector<double> jac(m * n);
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t c = 0; c < n; ++c) jac[r * n + c] = rng.next() * std::pow(10.0, double(c % 9) - 4.0);
        }
        bool ok = true;
        const double t = best_seconds(3, [&] { ok = ok && fit::parameter_covariance(jac, m, n, n).has_value(); });
        std::printf("parameter_covariance, m = %zu, n = %zu: %.3f s%s\n", m, n, t, ok ? "" : " (FAILED)");
    }

    // P = 2000: a fit's Jacobian, read from memory; P = 100, repeated: the same work
    // from cache, which shows the arithmetic per point.
    for (const auto& [points, repeats] : {std::pair<std::size_t, int>{2000, 1}, std::pair<std::size_t, int>{100, 20}}) {
        const std::size_t g = 5, l = 2, n = g + l * points, m = (l + 1) * points;
        std::vector<double> jac(m * n, 0.0);
        for (std::size_t b = 0; b <= l; ++b) {
            for (std::size_t p = 0; p < points; ++p) {
                double* row = jac.data() + (b * points + p) * n;
                for (std::size_t j = 0; j < g; ++j) row[j] = rng.next() * std::pow(10.0, double(j) - 2.0);
                for (std::size_t k = 0; k < l; ++k) row[g + k * points + p] = rng.next() + (b == k + 1 ? 3.0 : 0.0);
            }
        }
        std::vector<double> old_cov, new_cov;
        bool ok = true;
        const double t_new = best_seconds(9, [&] {
            for (int i = 0; i < repeats; ++i) {
                auto c = fit::parameter_covariance_structured(jac, {g, points, l});
                ok = ok && c.has_value();
                if (c) new_cov = *std::move(c);
            }
        });
        const double t_old = best_seconds(9, [&] {
            for (int i = 0; i < repeats; ++i) ok = squares_profile(jac, g, points, l, old_cov) && ok;
        });
        double largest = 0.0;  // relative to the diagonal scale, on well-conditioned data
        for (std::size_t i = 0; ok && i < g; ++i) {
            for (std::size_t j = 0; j < g; ++j) {
                const double scale = std::sqrt(new_cov[i * g + i] * new_cov[j * g + j]);
                largest = std::max(largest, std::abs(new_cov[i * g + j] - old_cov[i * g + j]) / scale);
            }
        }
        const double per_point = 1e9 / (double(points) * repeats);
        std::printf("parameter_covariance_structured, g = %zu, L = %zu, P = %zu: %.1f ns per point "
                    "(former squares profile %.1f ns, ratio new/old %.2f; largest difference %.1e)%s\n",
                    g, l, points, t_new * per_point, t_old * per_point, t_new / t_old, largest, ok ? "" : " (FAILED)");
    }

    {
        const std::size_t p = 5;
        std::vector<double> c(p * p, 0.0);
        for (std::size_t i = 0; i < p; ++i) {
            for (std::size_t j = 0; j < p; ++j) c[i * p + j] = (i == j ? 2.0 : 0.3) * std::pow(10.0, double(i + j) - 4.0);
        }
        for (std::size_t q : {std::size_t(100000), std::size_t(2000)}) {
            std::vector<double> jac(q * p), s(q);
            for (double& v : jac) v = rng.next();
            for (double& v : s) v = rng.next() + 0.5;
            const double tv = best_seconds(5, [&] { (void)fit::propagate_linear_uncertainty(jac, q, p, c, s, false); });
            std::printf("propagate_linear_uncertainty, q = %zu, p = %zu, variances: %.2f ms\n", q, p, tv * 1e3);
            if (q <= 2000) {
                const double tf = best_seconds(5, [&] { (void)fit::propagate_linear_uncertainty(jac, q, p, c, s, true); });
                std::printf("propagate_linear_uncertainty, q = %zu, p = %zu, full: %.2f ms\n", q, p, tf * 1e3);
            }
        }
    }

    {
        const std::size_t samples = 100000, p = 5;
        std::vector<double> x(samples * p);
        for (double& v : x) v = rng.next();
        const double ts = best_seconds(5, [&] { (void)fit::summarize_monte_carlo(x, samples, p, false, 0.95); });
        const double tf = best_seconds(5, [&] { (void)fit::summarize_monte_carlo(x, samples, p, true, 0.95); });
        std::printf("summarize_monte_carlo, S = %zu, p = %zu: %.2f ms, with covariance %.2f ms\n", samples, p, ts * 1e3,
                    tf * 1e3);
    }
    return 0;
}
