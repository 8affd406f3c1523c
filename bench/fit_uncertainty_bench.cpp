// Cost of the covariance and uncertainty routines at the sizes users reach.
//
// - parameter_covariance of a dense 300-parameter problem (600 residuals, columns
//   spread over eight decades): J^T J, the Jacobi pseudoinverse (the per-row maximum
//   cache keeps each pivot search O(n)), and the outer products. Target: under 1 s.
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
