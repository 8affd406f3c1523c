// Holland-Powell thermal pressure: a thermal pressure of temperature alone,
//
//   P_th(T) = (alpha0 K0 / xi0) (E_E(T) - E_E(tr)),
//
// where E_E is the energy of 3n Einstein oscillators of temperature theta and xi0
// their heat capacity at tr, so that (dP/dT)_V = alpha0 K0 at tr. Because
// (dP/dT)_V = coefficient Cv exactly, the Grueneisen parameter 1e4 V alpha K_T / Cv
// has the closed form 1e4 V coefficient.
//
// Generic over the reference model: an RtModel, or a modified Tait model for the
// thermal modified-Tait form.
#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "../error.hpp"
#include "interfaces.hpp"
#include "special_functions.hpp"

namespace molvarine::thermal {

// K0 of a reference model: what it reports as its reference bulk modulus (for a
// density polynomial, its bulk modulus at rho0), else its K0 field.
template <class E>
double reference_bulk_modulus_of(const E& rt_eos) {
    if constexpr (requires { rt_eos.reference_bulk_modulus(); }) {
        return rt_eos.reference_bulk_modulus();
    } else {
        return rt_eos.k0;
    }
}

template <class E>
struct HollandPowellThermalPressure : ThermalEos<HollandPowellThermalPressure<E>>,
                                      CaloricEos<HollandPowellThermalPressure<E>> {
    E rt_eos;
    double tr;
    double theta;
    double alpha0;
    double n;
    // Derived by `create`: the Einstein heat capacity at tr and K0 alpha0 / xi0.
    double xi0;
    double coefficient;

    bool operator==(const HollandPowellThermalPressure&) const = default;

    static Result<HollandPowellThermalPressure> create(E rt_eos, double tr, double theta, double alpha0, double n) {
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_positive_finite(theta)) return fail(EosError::invalid_parameter("theta", reason::positive_finite));
        if (!is_finite(alpha0)) return fail(EosError::invalid_parameter("alpha0", reason::finite));
        if (!is_positive_finite(n)) return fail(EosError::invalid_parameter("n", reason::positive_finite));
        // xi0 vanishes when exp(-theta/tr) underflows and is 0/0 when theta/tr is so
        // small that 1 - exp(-theta/tr) rounds to zero: both end here.
        const double u = theta / tr;
        const double e = std::exp(-u);
        const double xi0 = ((((3.0 * n) * kGasConstant) * u) * u) * e / ((1.0 - e) * (1.0 - e));
        if (!is_finite(xi0)) return fail(EosError::non_finite_result());
        const double coefficient = (reference_bulk_modulus_of(rt_eos) * alpha0) / xi0;
        if (!is_finite(coefficient)) return fail(EosError::non_finite_result());
        return HollandPowellThermalPressure{{}, {}, std::move(rt_eos), tr, theta, alpha0, n, xi0, coefficient};
    }

    // The volume is checked, before the temperature, but enters nothing.
    Result<double> thermal_pressure(double volume, double temperature) const {
        return isochore(volume)(temperature);
    }

    // The thermal pressure at one volume (the same at every volume), the energy at tr
    // formed once for every temperature.
    auto isochore(double volume) const {
        return [this, volume, reference = std::optional<double>()](double temperature) mutable -> Result<double> {
            MOLVARINE_CHECK(check_volume(volume));
            MOLVARINE_CHECK(check_temperature(temperature));
            MOLVARINE_TRY(e_t, einstein_energy(theta, n, temperature));
            if (!reference) {
                MOLVARINE_TRY(e_r, einstein_energy(theta, n, tr));
                reference = e_r;
            }
            return finite_result(coefficient * (e_t - *reference));
        };
    }

    // Einstein heat capacity 3nR u^2 e^-u / (1 - e^-u)^2, u = theta / T; it is xi0
    // at tr and underflows to 0 for u above about 745.
    Result<double> molar_heat_capacity_v(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_CHECK(check_temperature(temperature));
        const double u = theta / temperature;
        const double e = std::exp(-u);
        return finite_result(((((n * 3.0) * kGasConstant) * u) * u) * e / ((1.0 - e) * (1.0 - e)));
    }

    // Closed form of 1e4 V alpha K_T / Cv; the temperature is not used, nor checked.
    Result<double> gruneisen_parameter(double volume, double /*temperature*/) const {
        MOLVARINE_CHECK(check_volume(volume));
        return finite_result((volume * coefficient) * kEnergyPerPressureVolume);
    }
};

}  // namespace molvarine::thermal
