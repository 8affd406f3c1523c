// Cost of the Mie-Grueneisen-Debye thermal pressure and of its temperature inversion.
//
// Model: MgO-like, Mie-Grueneisen-Debye over BM3 (V0 1.1248 J/bar, K0 160.2 GPa,
// K0' 3.99, theta0 773 K, gamma0 1.524, q 1.65, n 2, tr 300 K). Prints
//   - the time of one thermal pressure and of the two Debye functions in it;
//   - the time of one temperature inversion whose every probe evaluates the whole
//     thermal pressure (theta, gamma and the reference energy again each time: how
//     the inversion worked before) against the library's, which forms those once,
//     with the ratio and a check that both give the same bits;
//   - the integrand evaluations of one Debye function D3(theta/T) at
//     theta/T = 0.25, 1, 2.5, 10, and its time.
// Times are the best of several runs (the machine is shared), on one core.
//
// Built with the C++ tests; run build/bench/thermal_inversion_bench.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "quadrature.hpp"
#include "root.hpp"
#include "rt_model.hpp"
#include "thermal/mie_gruneisen.hpp"
#include "thermal/special_functions.hpp"

namespace {

using namespace molvarine;

// Seconds per call of f(i), best of `runs` runs of `repeats` calls.
template <class F>
double seconds_per_call(F&& f, int repeats, int runs = 7) {
    double best = 1e300;
    double sink = 0.0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i) sink += f(i);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count() / repeats);
    }
    if (sink == 1.2345) std::puts("");  // keep the work observable
    return best;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace

int main() {
    using Model = thermal::MieGruneisenDebye<RtModel>;
    const double v0 = 1.1248;
    const double tr = 300.0;
    const auto bm3 = isothermal::BM3::create(v0, 160.2, 3.99);
    if (!bm3) return 1;
    const auto built = Model::create(RtModel(*bm3), tr, 773.0, 1.524, 1.65, 2.0);
    if (!built) return 1;
    const Model& m = *built;

    // One thermal pressure and its two Debye functions.
    const double v = 0.85 * v0;
    const double t = 2000.0;
    const double theta = *m.characteristic_temperature(v);
    const double t_pth = seconds_per_call([&](int i) { return *m.thermal_pressure(v, t + (i % 7)); }, 20000);
    const double t_d_t = seconds_per_call([&](int i) { return *thermal::debye_function_3(theta / (t + (i % 7))); },
                                          20000);
    const double t_d_tr = seconds_per_call([&](int i) { return *thermal::debye_function_3(theta / tr + 0.0 * i); },
                                           20000);
    std::printf("Mie-Grueneisen-Debye thermal pressure at V/V0 0.85, T %.0f K (theta %.1f K)\n", t, theta);
    std::printf("  one thermal pressure          %8.2f us\n", t_pth * 1e6);
    std::printf("  D3(theta/T)  = D3(%5.3f)      %8.2f us\n", theta / t, t_d_t * 1e6);
    std::printf("  D3(theta/tr) = D3(%5.3f)      %8.2f us\n", theta / tr, t_d_tr * 1e6);
    std::printf("  the two Debye functions       %8.2f us\n\n", (t_d_t + t_d_tr) * 1e6);

    // Temperature inversion, per-probe thermal pressure against the library's.
    std::printf("temperature inversion at T %.0f K      probes   per probe [ms]   library [ms]   ratio   same bits\n",
                t);
    for (double x : {0.7, 0.85, 1.0}) {
        const double vx = x * v0;
        const double p = *m.pressure(vx, t);
        const double target = p - *m.rt_eos.pressure(vx);
        long probes = 0;
        auto per_probe = [&](double temperature) {
            ++probes;
            return m.thermal_pressure(vx, temperature);
        };
        const double before_value = *root::solve_temperature_function(per_probe, target, tr);
        const long probe_count = probes;
        const double after_value = *m.temperature(p, vx);
        const double t_before = seconds_per_call(
            [&](int) { return *root::solve_temperature_function(per_probe, target, tr); }, 200);
        const double t_after = seconds_per_call([&](int) { return *m.temperature(p, vx); }, 200);
        std::printf("  V/V0 %.2f                                %4ld   %14.3f   %12.3f   %5.2f   %s\n", x, probe_count,
                    t_before * 1e3, t_after * 1e3, t_before / t_after,
                    same_bits(before_value, after_value) ? "yes" : "NO");
    }

    // Integrand evaluations of one Debye function.
    std::printf("\nDebye function D3(x)     integrand evaluations   time [us]   same bits as the library\n");
    for (double x : {0.25, 1.0, 2.5, 10.0}) {
        long evaluations = 0;
        auto counted = [&evaluations](double s) {
            ++evaluations;
            return thermal::debye_integrand_3(s);
        };
        const double integral = *quadrature::integrate(counted, 0.0, x);
        const double d3 = (integral * 3.0) / ((x * x) * x);
        const double t_d = seconds_per_call([&](int i) { return *thermal::debye_function_3(x + 0.0 * i); }, 5000);
        std::printf("  x = %5.2f               %21ld   %9.2f   %s\n", x, evaluations, t_d * 1e6,
                    same_bits(d3, *thermal::debye_function_3(x)) ? "yes" : "NO");
    }
    return 0;
}
