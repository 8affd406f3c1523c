// The baseline of the array benchmark (bench/bench_arrays.py): the BM3 and Vinet
// pressures written as a bare loop of the same libm calls, in the same order, over a
// float64 array, on one thread. What pressure_array costs above this loop on one
// worker is the array map's own cost.
//
//   bare_loop_bench MODEL V0 K0 K0_PRIME REPEATS IN OUT
//
// reads the volumes from the raw file IN, writes the pressures to the raw file OUT
// (for the bitwise comparison with pressure_array) and prints the best time of
// REPEATS passes in seconds. A volume that is not positive and finite, or a pressure
// that is not finite, gives NaN: the same tests as the library's, done inline.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Params {
    double v0, k0, k0_prime;
};

inline double bm3(const Params& p, double volume) {
    if (!(volume > 0.0 && std::isfinite(volume))) return NAN;
    const double y = std::cbrt(p.v0 / volume);
    const double y2 = y * y;
    const double y5 = (y2 * y2) * y;
    const double f = (y2 - 1.0) * 0.5;
    const double r = (((3.0 * p.k0) * f) * y5) * (1.0 + (1.5 * (p.k0_prime - 4.0)) * f);
    return std::isfinite(r) ? r : NAN;
}

inline double vinet(const Params& p, double volume) {
    if (!(volume > 0.0 && std::isfinite(volume))) return NAN;
    const double x = std::cbrt(volume / p.v0);
    const double eta = 1.5 * (p.k0_prime - 1.0);
    const double w = 1.0 - x;
    const double r = (((3.0 * p.k0) * w) / (x * x)) * std::exp(eta * w);
    return std::isfinite(r) ? r : NAN;
}

template <class F>
double best_of(int repeats, const std::vector<double>& in, std::vector<double>& out, F f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t n = in.size();
        const double* x = in.data();
        double* y = out.data();
        for (std::size_t k = 0; k < n; ++k) y[k] = f(x[k]);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::fmin(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s bm3|vinet V0 K0 K0_PRIME REPEATS IN OUT\n", argv[0]);
        return 2;
    }
    const Params p{std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4])};
    const int repeats = std::atoi(argv[5]);
    std::FILE* fin = std::fopen(argv[6], "rb");
    if (fin == nullptr) return 1;
    std::vector<double> in;
    double x;
    while (std::fread(&x, sizeof x, 1, fin) == 1) in.push_back(x);
    std::fclose(fin);
    std::vector<double> out(in.size());
    double t;
    if (std::strcmp(argv[1], "bm3") == 0) {
        t = best_of(repeats, in, out, [&p](double v) { return bm3(p, v); });
    } else {
        t = best_of(repeats, in, out, [&p](double v) { return vinet(p, v); });
    }
    std::FILE* fout = std::fopen(argv[7], "wb");
    if (fout == nullptr) return 1;
    std::fwrite(out.data(), sizeof(double), out.size(), fout);
    std::fclose(fout);
    std::printf("%.9g\n", t);
    return 0;
}
