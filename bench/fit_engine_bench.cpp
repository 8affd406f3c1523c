// Cost of the least-squares engine on pure C++ residuals: Rosenbrock from (-1.2, 1)
// and a 200-point exponential decay with outliers under the soft_l1 loss (the problems
// the Python benchmark runs through fit_least_squares). Prints the time per fit, per
// iteration (a Jacobian formed) and per residual evaluation, the evaluation counts, and
// the engine's own share: the time per fit with the residual evaluations' cost removed.
//
// Built with the C++ tests; run build/bench/fit_engine_bench.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "fit/least_squares.hpp"

namespace {

using namespace molvarine::fit;

struct Rosenbrock {
    long* calls;
    FitResult<std::vector<double>> operator()(std::span<const double> x) const {
        ++*calls;
        return std::vector<double>{10.0 * (x[1] - x[0] * x[0]), 1.0 - x[0]};
    }
};

struct Decay {
    const std::vector<double>* t;
    const std::vector<double>* y;
    long* calls;
    FitResult<std::vector<double>> operator()(std::span<const double> x) const {
        ++*calls;
        std::vector<double> r(t->size());
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = x[0] * std::exp(-x[1] * (*t)[i]) + x[2] - (*y)[i];
        return r;
    }
};

// Best of `rounds` timings of `repeats` calls, in seconds per call: the machine is shared.
template <class F>
double best_seconds(F&& f, int repeats, int rounds = 7) {
    double best = 1e300;
    for (int k = 0; k < rounds; ++k) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i) f();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count() / repeats);
    }
    return best;
}

template <class F>
void report(const char* label, std::vector<double> x0, std::vector<double> lo, std::vector<double> hi,
            LeastSquaresOptions options, F residuals, long* calls, int repeats) {
    *calls = 0;
    const auto once = least_squares_internal(x0, lo, hi, options, std::nullopt, residuals);
    if (!once) {
        std::printf("%s: fit failed\n", label);
        return;
    }
    const long calls_per_fit = *calls;
    const double fit = best_seconds([&] { (void)least_squares_internal(x0, lo, hi, options, std::nullopt, residuals); },
                                    repeats);
    const double evaluation = best_seconds([&] { (void)residuals(x0); }, repeats * 20);
    const double engine = fit - double(calls_per_fit) * evaluation;
    std::printf("%s\n", label);
    std::printf("  status %d, nfev %zu, njev %zu, residual calls %ld, cost %.6g\n", once->status, once->nfev,
                once->njev, calls_per_fit, once->cost);
    std::printf("  per fit %.2f us, per iteration %.3f us, per evaluation %.3f us\n", fit * 1e6,
                fit * 1e6 / double(once->njev), evaluation * 1e6);
    std::printf("  engine alone (fit less the residual calls): %.2f us per fit, %.3f us per iteration\n",
                engine * 1e6, engine * 1e6 / double(once->njev));
}

}  // namespace

int main() {
    long calls = 0;
    const double inf = INFINITY;
    report("Rosenbrock from (-1.2, 1), linear loss", {-1.2, 1.0}, {-inf, -inf}, {inf, inf}, LeastSquaresOptions{},
           Rosenbrock{&calls}, &calls, 2000);

    std::vector<double> t, y;
    for (int i = 0; i < 200; ++i) {
        t.push_back(0.05 * i);
        y.push_back(3.0 * std::exp(-0.7 * t.back()) + 0.5 + 0.02 * std::sin(7.0 * i) + (i % 25 == 3 ? 2.0 : 0.0));
    }
    LeastSquaresOptions soft;
    soft.loss = Loss::SoftL1;
    soft.f_scale = 0.1;
    report("200-point exponential decay with outliers, soft_l1 (f_scale 0.1)", {1.0, 1.0, 0.0}, {-inf, 0.0, -inf},
           {inf, inf, inf}, soft, Decay{&t, &y, &calls}, &calls, 300);
    return 0;
}
