// The two simplest thermal pressures, both linear in temperature and exactly zero
// at the reference temperature tr:
//
//   linear:      P_th(V, T) = alpha_kt (T - tr),
//   log-volume:  P_th(V, T) = (alpha_kt_ref + dk_dt_v ln(V0 / V)) (T - tr),
//
// alpha_kt being the product alpha K_T, and dk_dt_v the temperature derivative of
// the bulk modulus at constant volume, which makes the coefficient grow with the
// logarithm of the compression. Every other thermal operation is the provided one.
#pragma once

#include <cmath>
#include <utility>

#include "../error.hpp"
#include "interfaces.hpp"

namespace molvarine::thermal {

template <class E>
struct LinearThermalPressure : ThermalEos<LinearThermalPressure<E>> {
    E rt_eos;
    double tr;
    double alpha_kt;

    bool operator==(const LinearThermalPressure&) const = default;

    // The one validator of every builder: tr, then the coefficient. Any finite
    // coefficient, zero and negative included, is a valid model.
    static Result<LinearThermalPressure> create(E rt_eos, double tr, double alpha_kt) {
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_finite(alpha_kt)) return fail(EosError::invalid_parameter("alpha_KT", reason::finite));
        return LinearThermalPressure{{}, std::move(rt_eos), tr, alpha_kt};
    }

    // The volume does not enter the value but is still checked, before the temperature.
    Result<double> thermal_pressure(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_CHECK(check_temperature(temperature));
        return finite_result((temperature - tr) * alpha_kt);
    }
};

template <class E>
struct LogVolumeThermalPressure : ThermalEos<LogVolumeThermalPressure<E>> {
    E rt_eos;
    double tr;
    double alpha_kt_ref;
    double dk_dt_v;

    bool operator==(const LogVolumeThermalPressure&) const = default;

    static Result<LogVolumeThermalPressure> create(E rt_eos, double tr, double alpha_kt_ref, double dk_dt_v) {
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_finite(alpha_kt_ref)) return fail(EosError::invalid_parameter("alpha_KT_ref", reason::finite));
        if (!is_finite(dk_dt_v)) return fail(EosError::invalid_parameter("dK_dT_V", reason::finite));
        return LogVolumeThermalPressure{{}, std::move(rt_eos), tr, alpha_kt_ref, dk_dt_v};
    }

    // alpha K_T at a volume already checked by the caller.
    double coefficient_at(double volume) const {
        return std::log(rt_eos.reference_volume() / volume) * dk_dt_v + alpha_kt_ref;
    }

    Result<double> thermal_pressure(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_CHECK(check_temperature(temperature));
        // T - tr is a plain difference, so the result is exactly zero at tr unless the
        // coefficient itself has overflowed at an extreme volume.
        return finite_result(coefficient_at(volume) * (temperature - tr));
    }
};

}  // namespace molvarine::thermal
