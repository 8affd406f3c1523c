// Mie-Grueneisen-Debye model whose q = d ln(gamma) / d ln(V) is itself a power of
// the compression, q(V) = q0 (V/V0)^q1. Then
//
//   gamma(V) = gamma0 exp(q0 ((V/V0)^q1 - 1) / q1)      (gamma0 (V/V0)^q0 for q1 = 0)
//   theta(V) = theta0 exp(-integral_0^ln(V/V0) gamma dt),
//
// the integral in closed form when q0 or q1 is zero and by adaptive Simpson
// quadrature otherwise. The vibrational terms are those of `DebyeVibrations`.
#pragma once

#include <cmath>

#include "../error.hpp"
#include "../quadrature.hpp"
#include "debye_vibrations.hpp"
#include "interfaces.hpp"

namespace molvarine::thermal {

template <class E>
struct VariableQMieGruneisenDebye : DebyeVibrations<VariableQMieGruneisenDebye<E>> {
    E rt_eos;
    double tr;
    double theta0;
    double gamma0;
    double q0;
    double q1;
    double n;

    bool operator==(const VariableQMieGruneisenDebye&) const = default;

    // The one validator of every builder of this model (it has no constructor of its
    // own): checks in field order, the reference model taken as it is.
    static Result<VariableQMieGruneisenDebye> create(E rt_eos, double tr, double theta0, double gamma0, double q0,
                                                     double q1, double n) {
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_positive_finite(theta0)) {
            return fail(EosError::invalid_parameter("theta0", reason::positive_finite));
        }
        if (!is_finite(gamma0)) return fail(EosError::invalid_parameter("gamma0", reason::finite));
        if (!is_finite(q0)) return fail(EosError::invalid_parameter("q0", reason::finite));
        if (!is_finite(q1)) return fail(EosError::invalid_parameter("q1", reason::finite));
        if (!is_positive_finite(n)) return fail(EosError::invalid_parameter("n", reason::positive_finite));
        return VariableQMieGruneisenDebye{{}, std::move(rt_eos), tr, theta0, gamma0, q0, q1, n};
    }

    // gamma at a volume already checked by the caller.
    Result<double> gamma_at(double volume) const {
        const double l = std::log(volume / rt_eos.reference_volume());
        const double s = q1 == 0.0 ? q0 * l : (q0 * std::expm1(l * q1)) / q1;
        return finite_result(std::exp(s) * gamma0);
    }

    // theta at a volume already checked by the caller. A Debye temperature that
    // underflows to zero under strong expansion is reported as such, not passed on
    // as a zero argument of the Debye function.
    Result<double> debye_temperature_at(double volume) const {
        const double l = std::log(volume / rt_eos.reference_volume());
        double integral;
        if (q0 == 0.0) {
            integral = gamma0 * l;
        } else if (q1 == 0.0) {
            integral = (std::expm1(l * q0) * gamma0) / q0;
        } else {
            auto gamma_of_log_volume = [this](double t) -> Result<double> {
                return std::exp((std::expm1(t * q1) * q0) / q1) * gamma0;
            };
            MOLVARINE_TRY(value, quadrature::integrate(gamma_of_log_volume, 0.0, l));
            integral = value;
        }
        const double theta = std::exp(-integral) * theta0;
        if (!is_finite(theta)) return fail(EosError::non_finite_result());
        if (!(theta > 0.0)) return fail(EosError::invalid_state("Debye temperature", reason::positive_finite));
        return theta;
    }
};

}  // namespace molvarine::thermal
