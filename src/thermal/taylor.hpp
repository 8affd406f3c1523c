// Thermal pressure as a second-order Taylor polynomial in the strain
// eta = (1 - V/V0) - eta0 and the temperature difference tau = T - tr:
//
//   P_th = c0 + c1 eta + c2 tau + c3 eta^2/2 + c4 tau^2/2 + c5 eta tau/2.
//
// The pure-volume terms (c0, c1, c3) leave P_th non-zero at tr, so the model
// supplies its own thermal-pressure increment P_th(V, T) - P_th(V, tr), which is
// what a diamond-anvil cell adds.
#pragma once

#include <utility>

#include "../error.hpp"
#include "interfaces.hpp"

namespace molvarine::thermal {

template <class E>
struct SecondOrderTaylorThermalPressure : ThermalEos<SecondOrderTaylorThermalPressure<E>> {
    E rt_eos;
    double tr;
    double eta0;
    double c0;
    double c1;
    double c2;
    double c3;
    double c4;
    double c5;

    bool operator==(const SecondOrderTaylorThermalPressure&) const = default;

    // The one validator of every builder, in field order. The reference model is
    // valid by construction and not examined.
    static Result<SecondOrderTaylorThermalPressure> create(E rt_eos, double tr, double eta0, double c0, double c1,
                                                           double c2, double c3, double c4, double c5) {
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_finite(eta0)) return fail(EosError::invalid_parameter("eta0", reason::finite));
        if (!is_finite(c0)) return fail(EosError::invalid_parameter("c0", reason::finite));
        if (!is_finite(c1)) return fail(EosError::invalid_parameter("c1", reason::finite));
        if (!is_finite(c2)) return fail(EosError::invalid_parameter("c2", reason::finite));
        if (!is_finite(c3)) return fail(EosError::invalid_parameter("c3", reason::finite));
        if (!is_finite(c4)) return fail(EosError::invalid_parameter("c4", reason::finite));
        if (!is_finite(c5)) return fail(EosError::invalid_parameter("c5", reason::finite));
        return SecondOrderTaylorThermalPressure{{}, std::move(rt_eos), tr, eta0, c0, c1, c2, c3, c4, c5};
    }

    Result<double> thermal_pressure(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        // Temperatures below tr are fine: tau is then negative.
        MOLVARINE_CHECK(check_temperature(temperature));
        const double x = volume / rt_eos.reference_volume();
        const double eta = (1.0 - x) - eta0;
        const double tau = temperature - tr;
        // All three second-order terms are halved, the mixed one included.
        const double s1 = c0 + c1 * eta;
        const double s2 = s1 + c2 * tau;
        const double s3 = s2 + (c3 * 0.5) * (eta * eta);
        const double s4 = s3 + (c4 * 0.5) * (tau * tau);
        return finite_result(s4 + tau * ((c5 * 0.5) * eta));
    }

    // P_th(V, T) - P_th(V, tr): the pure-volume terms cancel, and the difference is
    // exactly zero at tr because both sums are then formed from the same numbers.
    Result<double> thermal_pressure_increment(double volume, double temperature) const {
        MOLVARINE_TRY(p_t, thermal_pressure(volume, temperature));
        MOLVARINE_TRY(p_r, thermal_pressure(volume, tr));
        return finite_result(p_t - p_r);
    }
};

}  // namespace molvarine::thermal
