// Cost and accuracy of the multi-oscillator Grueneisen model across compression.
//
// Every evaluation integrates gamma / x from V/V0 to 1 by adaptive quadrature, each
// sample costing the reference isotherm's P, K and a numerical K' (two more P and K).
// This prints, per volume ratio, the isotherm calls per thermal pressure, the time of
// one thermal pressure, of one volume and one temperature inversion, the cost
// relative to a Debye Mie-Grueneisen thermal pressure, and the error against
// 40-digit reference values (mpmath: closed-form Vinet K', mpmath.quad).
//
// Built with the C++ tests (make cpp-test); run build/bench/multi_oscillator_bench.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "isothermal_eos.hpp"
#include "rt_model.hpp"
#include "thermal/mie_gruneisen.hpp"
#include "thermal/multi_oscillator.hpp"

namespace {

using namespace molvarine;

// RtModel with a count of its pressure and bulk-modulus evaluations.
struct CountingRt : IsothermalEos<CountingRt> {
    RtModel inner;
    long* calls;
    Result<double> pressure(double v) const {
        ++*calls;
        return inner.pressure(v);
    }
    Result<double> bulk_modulus(double v) const {
        ++*calls;
        return inner.bulk_modulus(v);
    }
    double reference_volume() const { return inner.reference_volume(); }
};

template <class F>
double seconds_per_call(F&& f, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    double sink = 0.0;
    for (int i = 0; i < repeats; ++i) sink += f(i);
    const auto stop = std::chrono::steady_clock::now();
    if (sink == 1.2345) std::puts("");  // keep the work observable
    return std::chrono::duration<double>(stop - start).count() / repeats;
}

template <class E>
Result<thermal::MultiOscillatorGruneisen<E>> build(E rt) {
    return thermal::MultiOscillatorGruneisen<E>::create(rt, 300.0, 300.0, 3.0, 700.0, 2.0, 0.05, 1.5, 10.0, 3.0,
                                                        1.5, 20.0, 0.5, 500.0, 2.0, 1.0, 900.0, 1.5, 0.5, 2.0);
}

}  // namespace

int main() {
    const double v0 = 11.248;
    const RtModel rt(*isothermal::Vinet::create(v0, 160.0, 4.0));
    auto model = build(rt);
    long calls = 0;
    auto counted = build(CountingRt{{}, rt, &calls});
    auto debye = thermal::MieGruneisenDebye<RtModel>::create(rt, 300.0, 760.0, 1.5, 1.0, 2.0);
    if (!model || !counted || !debye) {
        std::puts("model construction failed");
        return 1;
    }

    // (x, T, P_th) at 40 digits; see tests/cpp/multi_oscillator_test.cpp.
    const struct {
        double x, t, p_th;
    } refs[] = {{0.35, 3000.0, 2.4546832296131793459},
                {0.5, 2000.0, 1.3047320888865390643},
                {0.8, 1200.0, 0.60964549035660387886},
                {1.1, 500.0, 0.13401095751977671613}};
    std::printf("reference check (relative error of P_th):\n");
    for (const auto& r : refs) {
        const double p = *model->thermal_pressure(r.x * v0, r.t);
        std::printf("  x %.2f  T %6.0f  %.3e\n", r.x, r.t, std::fabs(p - r.p_th) / r.p_th);
    }

    std::printf("\n%6s %12s %14s %12s %14s %14s\n", "V/V0", "iso calls", "P_th [us]", "vs MGD", "volume [ms]",
                "temperature [ms]");
    for (double x : {0.25, 0.3, 0.35, 0.4, 0.5, 0.7, 0.9, 0.999, 1.1}) {
        const double v = x * v0;
        calls = 0;
        if (!counted->thermal_pressure(v, 2000.0)) {
            std::printf("%6.3f  thermal pressure failed\n", x);
            continue;
        }
        const long per_eval = calls;
        const double t_pth = seconds_per_call([&](int i) { return *model->thermal_pressure(v, 1500.0 + i % 7); }, 200);
        const double t_mgd = seconds_per_call([&](int i) { return *debye->thermal_pressure(v, 1500.0 + i % 7); }, 2000);
        const double p = *model->pressure(v, 2000.0);
        const double t_vol = seconds_per_call([&](int) { return model->volume(p, 2000.0).value_or(NAN); }, 5);
        const double t_temp = seconds_per_call([&](int) { return model->temperature(p, v).value_or(NAN); }, 20);
        const auto back = model->volume(p, 2000.0);
        std::printf("%6.3f %12ld %14.1f %12.0f %14.2f %14.3f%s\n", x, per_eval, t_pth * 1e6, t_pth / t_mgd,
                    t_vol * 1e3, t_temp * 1e3, back && std::fabs(*back / v - 1.0) < 1e-9 ? "" : "  (round trip off)");
    }
    return 0;
}
