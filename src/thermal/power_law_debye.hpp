// Mie-Grueneisen-Debye model whose Grueneisen parameter is a constant plus a power
// law of the compression,
//
//   gamma(V) = gamma0 (1 - a + a (V/V0)^b),     0 <= a <= 1,
//
// so that for b > 0 it tends to gamma0 (1 - a) under strong compression. The Debye
// temperature theta0 exp(-integral of gamma d ln V) then has a closed form:
//
//   theta(V) = theta0 exp(-gamma0 ((1 - a) L + a (exp(b L) - 1) / b)),  L = ln(V/V0).
//
// The vibrational terms are those of `DebyeVibrations`.
#pragma once

#include <cmath>

#include "../error.hpp"
#include "debye_vibrations.hpp"
#include "interfaces.hpp"

namespace molvarine::thermal {

template <class E>
struct AsymptoticPowerLawMieGruneisenDebye : DebyeVibrations<AsymptoticPowerLawMieGruneisenDebye<E>> {
    E rt_eos;
    double tr;
    double theta0;
    double gamma0;
    double a;
    double b;
    double n;

    bool operator==(const AsymptoticPowerLawMieGruneisenDebye&) const = default;

    // The weight a is checked first, then the other parameters in field order.
    static Result<AsymptoticPowerLawMieGruneisenDebye> create(E rt_eos, double tr, double theta0, double gamma0,
                                                              double a, double b, double n) {
        if (!is_finite(a)) return fail(EosError::invalid_parameter("a", reason::finite));
        if (a < 0.0 || a > 1.0) return fail(EosError::invalid_parameter("a", reason::between_zero_and_one));
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_positive_finite(theta0)) {
            return fail(EosError::invalid_parameter("theta0", reason::positive_finite));
        }
        if (!is_finite(gamma0)) return fail(EosError::invalid_parameter("gamma0", reason::finite));
        if (!is_finite(b)) return fail(EosError::invalid_parameter("b", reason::finite));
        if (!is_positive_finite(n)) return fail(EosError::invalid_parameter("n", reason::positive_finite));
        return AsymptoticPowerLawMieGruneisenDebye{{}, std::move(rt_eos), tr, theta0, gamma0, a, b, n};
    }

    // gamma at a volume already checked by the caller.
    Result<double> gamma_at(double volume) const {
        const double x = volume / rt_eos.reference_volume();
        const double p = std::pow(x, b);
        return finite_result(((p + (-1.0)) * a + 1.0) * gamma0);
    }

    // theta at a volume already checked by the caller. Not tested for positivity: a
    // theta that underflows reaches the Debye function, which reports its argument.
    Result<double> debye_temperature_at(double volume) const {
        const double l = std::log(volume / rt_eos.reference_volume());
        const double s = b == 0.0 ? l : ((std::expm1(l * b) * a) / b) + ((1.0 - a) * l);
        return finite_result(std::exp(s * (-gamma0)) * theta0);
    }
};

}  // namespace molvarine::thermal
