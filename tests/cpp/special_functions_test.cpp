#include <gtest/gtest.h>

#include <cmath>

#include "test_support.hpp"
#include "thermal_support.hpp"
#include "thermal/special_functions.hpp"

namespace {

using molvarine::error::EosError;
using namespace molvarine::thermal;

using namespace molvarine::test_support;

const EosError kBadTemperature = EosError::invalid_state("temperature", "must be positive and finite");
const EosError kBadDebyeArgument = EosError::invalid_state("Debye-function argument", "must be positive and finite");

TEST(DebyeFunction3, ReferenceValues) {
    // (3 / x^3) int_0^x t^3 / expm1(t) dt by mpmath quad at 40 digits. Covers the
    // series (0.0005), both limits of the quadrature range (0.001, 150) and the
    // asymptote (200).
    // The reference values of this file: python3 tests/reference/special_functions.py.
    struct Case {
        double x, d3;
    };
    const Case cases[] = {
        {0.0005, 0.99981251249999996280}, {0.001, 0.99962504999999940476}, {0.01, 0.99625499999404763007},
        {0.1, 0.96299994048721114967},    {1.0, 0.6744155640778146801},    {2.0, 0.44112847372762418113},
        {5.0, 0.1175974117999339645},     {10.0, 0.019295765690345489563}, {50.0, 1.5585454565440389896e-4},
        {100.0, 1.9481818206800487447e-5}, {150.0, 5.7723905797927370214e-6}, {200.0, 2.4352272758500609309e-6},
    };
    for (const auto& c : cases) {
        auto r = debye_function_3(c.x);
        ASSERT_TRUE(r) << c.x;
        EXPECT_NEAR(*r, c.d3, 1e-13 * c.d3) << c.x;
    }
}

TEST(DebyeFunction3, ContinuousAcrossTheSwitchPoints) {
    // Series | quadrature at 0.001 and quadrature | asymptote at 150: the neighbours
    // on either side agree to within the quadrature's tolerance.
    for (double limit : {0.001, 150.0}) {
        const double below = std::nextafter(limit, 0.0);
        const double above = std::nextafter(limit, kInf);
        auto lo = debye_function_3(below);
        auto at = debye_function_3(limit);
        auto hi = debye_function_3(above);
        ASSERT_TRUE(lo && at && hi) << limit;
        EXPECT_NEAR(*lo, *at, 1e-12 * *at) << limit;
        EXPECT_NEAR(*hi, *at, 1e-12 * *at) << limit;
    }
    // Above 150 the value is pi^4 / (5 x^3) with pi^4 as the product ((pi pi) pi) pi.
    EXPECT_EQ(value(debye_function_3(151.0)), 97.40909103400242 / (((151.0 * 151.0) * 151.0) * 5.0));
    // Tends to 1 as x -> 0.
    EXPECT_EQ(value(debye_function_3(1e-300)), 1.0);
}

TEST(DebyeFunction3, RejectsArgumentsOutsideItsDomain) {
    for (double x : {0.0, -0.0, -1.0, kInf, -kInf, kNaN}) {
        auto r = debye_function_3(x);
        ASSERT_FALSE(r) << x;
        EXPECT_EQ(r.error(), kBadDebyeArgument) << x;
    }
    // A positive subnormal is a valid argument.
    EXPECT_TRUE(debye_function_3(5e-324));
}

TEST(OscillatorEnergies, ReferenceValues) {
    // Closed forms evaluated by mpmath at 40 digits.
    EXPECT_NEAR(value(einstein_energy(300.0, 2.0, 500.0)), 18204.221464789419896, 1e-14 * 18204.2);
    EXPECT_NEAR(value(einstein_energy(1000.0, 1.0, 50.0)), 5.1412154338077926882e-5, 1e-13 * 5.14e-5);
    EXPECT_NEAR(value(bose_mode_energy(500.0, 300.0, 2.0)), 240.50802139037433155, 1e-14 * 240.5);
    EXPECT_NEAR(value(bose_mode_energy(800.0, 1000.0, 0.5)), 102.39452878071344817, 1e-14 * 102.4);
    EXPECT_NEAR(value(sokolova_einstein_energy(500.0, 300.0)), 366.42825903049310805, 1e-14 * 366.4);
    EXPECT_NEAR(value(sokolova_einstein_energy(1500.0, 2000.0)), 2092.8827016035152733, 1e-14 * 2092.9);
}

TEST(OscillatorEnergies, Limits) {
    // d = 1 has no zero-point term: E = theta r / (1 + w) = T^2 / (T + theta).
    EXPECT_NEAR(value(bose_mode_energy(500.0, 300.0, 1.0)), 112.5, 1e-14 * 112.5);
    // d -> infinity turns the Bose mode into an Einstein oscillator with its
    // zero-point half quantum.
    EXPECT_NEAR(value(bose_mode_energy(700.0, 400.0, 1e9)), value(sokolova_einstein_energy(700.0, 400.0)), 1e-6);
    // Far above theta: 3 n R (T - theta / 2 + theta^2 / (12 T)).
    const double t = 1e5, theta = 300.0, n = 3.0;
    EXPECT_NEAR(value(einstein_energy(theta, n, t)), 3.0 * n * kR * (t - theta / 2.0 + theta * theta / (12.0 * t)),
                1e-9 * 3.0 * n * kR * t);
    // Far below theta e^(-theta/T) underflows: no energy, and exactly the zero-point
    // half quantum.
    EXPECT_EQ(value(einstein_energy(1000.0, 1.0, 1.0)), 0.0);
    EXPECT_EQ(value(sokolova_einstein_energy(1000.0, 1.0)), 500.0);
    // theta = 0 is 0/0.
    auto zero_theta = einstein_energy(0.0, 1.0, 300.0);
    ASSERT_FALSE(zero_theta);
    EXPECT_EQ(zero_theta.error(), EosError::non_finite_result());
}

TEST(OscillatorEnergies, RejectTemperaturesBeforeAnyArithmetic) {
    // NaN theta, n and d would make any arithmetic non-finite: the temperature error
    // must come first.
    for (double t : {0.0, -0.0, -300.0, kInf, kNaN}) {
        auto e = einstein_energy(kNaN, kNaN, t);
        auto b = bose_mode_energy(kNaN, t, kNaN);
        auto s = sokolova_einstein_energy(kNaN, t);
        ASSERT_FALSE(e || b || s) << t;
        EXPECT_EQ(e.error(), kBadTemperature) << t;
        EXPECT_EQ(b.error(), kBadTemperature) << t;
        EXPECT_EQ(s.error(), kBadTemperature) << t;
    }
}

}  // namespace
