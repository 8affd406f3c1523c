// The Al'tshuler volume law of the Grueneisen parameter and the characteristic
// temperatures that follow it (theta = theta0 exp(-integral of gamma d ln V)):
//
//   gamma(V) = (gamma0 - gamma_inf) x^beta + gamma_inf,                       x = V / V0,
//   theta(V) = theta0 x^(-gamma_inf) exp((1 - x^beta) (gamma0 - gamma_inf) / beta).
//
// gamma falls from gamma0 at V0 towards gamma_inf under strong compression. The
// theta factor is kept in its two parts so that every theta0 multiplies them in the
// same order, (theta0 x^(-gamma_inf)) exp(...).
#pragma once

#include <cmath>

namespace molvarine::thermal {

// gamma(V) from x^beta.
inline double altshuler_gamma(double x_beta, double gamma0, double gamma_inf) {
    return ((gamma0 - gamma_inf) * x_beta) + gamma_inf;
}

// theta(V) / theta0 at a volume ratio x, in its two factors.
struct AltshulerThetaScale {
    double power;        // x^(-gamma_inf)
    double exponential;  // exp((1 - x^beta) (gamma0 - gamma_inf) / beta)

    double theta(double theta0) const { return (theta0 * power) * exponential; }
};

inline AltshulerThetaScale altshuler_theta_scale(double x, double x_beta, double gamma0, double gamma_inf,
                                                 double beta) {
    return {std::pow(x, -gamma_inf), std::exp((1.0 - x_beta) * ((gamma0 - gamma_inf) / beta))};
}

}  // namespace molvarine::thermal
