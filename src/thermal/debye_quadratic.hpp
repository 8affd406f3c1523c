// Mie-Grueneisen-Debye thermal pressure, measured from Tr, plus a term quadratic
// in temperature that scales with a power of the volume ratio:
//
//   P_th(V, T) = P_D(V, T) + a (T^2 - Tr^2) (V/V0)^m.
//
// The Debye part is a complete Debye-form Mie-Grueneisen model (integrated
// Grueneisen law, Cvmax = 3 n R, referenced to Tr), held in `debye` with its own
// copy of the reference model; Tr is its `tr`. Only the thermal pressure is the
// model's own: both parts vanish at Tr, so the provided increment (the thermal
// pressure itself) is already the increase from Tr. Not caloric.
#pragma once

#include <cmath>
#include <utility>

#include "../error.hpp"
#include "interfaces.hpp"
#include "mie_gruneisen.hpp"

namespace molvarine::thermal {

template <class E>
struct DebyeQuadraticThermalPressure : ThermalEos<DebyeQuadraticThermalPressure<E>> {
    E rt_eos;
    MieGruneisenDebye<E> debye;
    double a;
    double m;

    bool operator==(const DebyeQuadraticThermalPressure&) const = default;

    static Result<DebyeQuadraticThermalPressure> create(E rt_eos, double tr, double theta0, double gamma0, double q,
                                                        double n, double a, double m) {
        // The Debye part's own validator checks Tr, theta0, gamma0, q and n, and with its
        // default options sets Cvmax = 3 n R, the integrated law and the Tr reference.
        MOLVARINE_TRY(debye, MieGruneisenDebye<E>::create(rt_eos, tr, theta0, gamma0, q, n));
        if (!is_finite(a)) return fail(EosError::invalid_parameter("A", reason::finite));
        if (!is_finite(m)) return fail(EosError::invalid_parameter("m", reason::finite));
        return DebyeQuadraticThermalPressure{{}, std::move(rt_eos), debye, a, m};
    }

    // Tr lives in the embedded Debye model.
    double reference_temperature() const { return debye.tr; }

    Result<double> thermal_pressure(double volume, double temperature) const {
        return isochore(volume)(temperature);
    }

    // The thermal pressure at one volume: the Debye part's isochore and the factor
    // a x^m formed once for every temperature.
    auto isochore(double volume) const {
        const double x = volume / rt_eos.reference_volume();
        return [this, debye_part = debye.isochore(volume), factor = a * std::pow(x, m)](
                   double temperature) mutable -> Result<double> {
            MOLVARINE_TRY(p_debye, debye_part(temperature));
            const double tr = debye.tr;
            const double term = (temperature * temperature - tr * tr) * factor;
            // Only the sum is tested: a non-finite term alone ends here too.
            return finite_result(p_debye + term);
        };
    }
};

}  // namespace molvarine::thermal
