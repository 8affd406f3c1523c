// Oscillator energies and the Debye function shared by the thermal models. Pure
// functions of doubles; arguments other than the temperature (or the Debye-function
// argument) are the calling model's responsibility.
#pragma once

#include "../error.hpp"

namespace molvarine::thermal {

// pi^4 as ((pi pi) pi) pi in double arithmetic (one ulp below the nearest double).
inline constexpr double kPiFourth = 97.40909103400242;
inline constexpr double kDebyeSeriesLimit = 0.001;      // series below
inline constexpr double kDebyeAsymptoteLimit = 150.0;   // pi^4 / (5 x^3) above
inline constexpr double kDebyeIntegrandCutoff = 2.220446049250313e-16;

// Energy of 3n Einstein oscillators of temperature theta, 3 n R theta / (e^(theta/T) - 1),
// in J/mol.
Result<double> einstein_energy(double theta, double n, double temperature);

// Energy / R of one Bose mode with parameter d: theta (d - 1) / (2 d) + theta r / (1 + w),
// w = theta / (d T), z = (1 + w)^(-d), r = z / (1 - z).
Result<double> bose_mode_energy(double theta, double temperature, double d);

// The integrand t^3 / (e^t - 1) of the Debye function (0 within 2^-52 of t = 0).
Result<double> debye_integrand_3(double t);

// D3(x) = (3 / x^3) int_0^x t^3 / (e^t - 1) dt: series below 0.001, asymptote above
// 150, quadrature in between (both limits included).
Result<double> debye_function_3(double x);

// Energy / R of one Einstein oscillator with its zero-point half quantum:
// theta / 2 + theta / (e^(theta/T) - 1).
Result<double> sokolova_einstein_energy(double theta, double temperature);

}  // namespace molvarine::thermal
