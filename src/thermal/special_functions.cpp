/*
 * Computes the oscillator energies and the Debye function declared in the header. Each energy
 * first checks the temperature and returns its value through finite_result, while the Debye
 * function checks its own argument and chooses a series, an asymptote or quadrature by the
 * argument's size.
 */
#include "special_functions.hpp"

#include <cmath>

#include "../quadrature.hpp"
#include "interfaces.hpp"

namespace molvarine::thermal {

Result<double> einstein_energy(double theta, double n, double temperature) {
    MOLVARINE_TRY(t, check_temperature(temperature));
    // The decaying exponential keeps e^(-theta/T) -> 0 harmless far below theta.
    const double y = -theta / t;
    // c is -3 n R theta; with y negative, e^y c / (e^y - 1) equals 3 n R theta / (e^(theta/T) -
    // 1).
    const double c = ((n * -3.0) * kGasConstant) * theta;
    return finite_result((std::exp(y) * c) / std::expm1(y));
}

Result<double> bose_mode_energy(double theta, double temperature, double d) {
    MOLVARINE_TRY(t, check_temperature(temperature));
    const double p = t * d;
    const double w = theta / p;
    // z = (1 + w)^(-d); log1p and expm1 keep precision for small w at high T.
    const double y = -(std::log1p(w)) * d;
    const double z = std::exp(y);
    const double r = z / (-std::expm1(y));
    // t theta d / (p + theta) is theta / (1 + w).
    return finite_result(r * ((t * theta) * d) / (p + theta) + theta * (d - 1.0) / (d + d));
}

Result<double> debye_integrand_3(double t) {
    // t^3 / (e^t - 1) -> t^2 near 0; the cut-off avoids 0/0 at the lower bound.
    if (std::fabs(t) < kDebyeIntegrandCutoff) return 0.0;
    return ((t * t) * t) / std::expm1(t);
}

Result<double> debye_function_3(double x) {
    if (!is_positive_finite(x)) {
        return fail(EosError::invalid_state("Debye-function argument", reason::positive_finite));
    }
    if (x < kDebyeSeriesLimit) {
        // 1 - 3x/8 + x^2/20 - x^4/1680.
        return (((-3.0 * x) * 0.125 + 1.0) + (x * x) / 20.0) + ((x * x) * (x * x)) / (-1680.0);
    }
    if (x > kDebyeAsymptoteLimit) {
        // For x = 200: 97.409 / 4e7, about 2.44e-6.
        return kPiFourth / (((x * x) * x) * 5.0);
    }
    auto integrand = [](double t) { return debye_integrand_3(t); };
    MOLVARINE_TRY(integral, quadrature::integrate(integrand, 0.0, x));
    return finite_result((integral * 3.0) / ((x * x) * x));
}

Result<double> sokolova_einstein_energy(double theta, double temperature) {
    MOLVARINE_TRY(t, check_temperature(temperature));
    const double y = -theta / t;
    return finite_result(0.5 * theta - (std::exp(y) * theta) / std::expm1(y));
}

}  // namespace molvarine::thermal
