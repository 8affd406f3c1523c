// The Mie-Grueneisen vibrational functions, written once for every model built on a
// vibrational energy E(V, T), entropy S(V, T) and a Grueneisen parameter gamma(V):
//
//   F = E - T S,   P_vib = gamma E / V / 1e4,   H = E + P_vib V 1e4,   G = F + P_vib V 1e4,
//   Cv = (E(T + h) - E(T - h)) / 2h,  h = 1e-5 T,
//
// and the energy and entropy of a Debye solid, E = T Cvmax D3(theta/T) and
// S = (Cvmax / 3)(4 D3(theta/T) - 3 ln(1 - e^(-theta/T))).
//
// A model derives from `VibrationalFunctions<Model>` and supplies
// `thermal_energy(V, T)`, `thermal_entropy(V, T)` (each with its own state checks) and
// `gamma_at(V)` at a volume already checked.
#pragma once

#include <cmath>
#include <optional>

#include "../error.hpp"
#include "constants.hpp"
#include "special_functions.hpp"

namespace molvarine::thermal {

// E = T Cvmax D3(theta/T) at a checked temperature; theta/T overflowing or
// underflowing to zero is the Debye function's error.
inline Result<double> debye_solid_energy(double theta, double temperature, double cvmax) {
    MOLVARINE_TRY(d3, debye_function_3(theta / temperature));
    return finite_result((temperature * cvmax) * d3);
}

// S = (Cvmax / 3)(4 D3(u) - 3 ln(1 - e^(-u))), u = theta/T at a checked temperature;
// the caller gives Cvmax / 3 as it forms it. 1 - e^(-u) is -expm1(-u), accurate for
// small u.
inline Result<double> debye_solid_entropy(double theta, double temperature, double cvmax_third) {
    const double u = theta / temperature;
    MOLVARINE_TRY(d3, debye_function_3(u));
    return finite_result(cvmax_third * (4.0 * d3 - 3.0 * std::log(-std::expm1(-u))));
}

// The thermal pressure gamma(V) (E(V, T) - E_ref(V)) / V / 1e4 at one volume, for
// successive temperatures (the probes of a temperature inversion). theta(V) is formed
// at the first temperature, the reference energy and gamma(V) just after the first
// energy, where the thermal pressure forms them, and the three are reused at every
// later temperature: each call gives the model's thermal pressure, value and error,
// with one energy instead of two and no volume law evaluated again.
//
// The model supplies, as `VibrationalIsochore<Model>` may call them:
//   check_state(V, T)           its state checks, in its own order,
//   theta_at(V), gamma_at(V)    at a checked volume,
//   energy_at(theta, T)         E at a checked temperature,
//   reference_energy_at(theta)  E_ref (0 when measured from absolute zero:
//                               e - 0 is e in IEEE arithmetic, -0 and NaN included).
template <class Model>
class VibrationalIsochore {
public:
    VibrationalIsochore(const Model& model, double volume) : model_(model), volume_(volume) {}

    Result<double> operator()(double temperature) {
        MOLVARINE_CHECK(model_.check_state(volume_, temperature));
        if (!theta_) {
            MOLVARINE_TRY(theta, model_.theta_at(volume_));
            theta_ = theta;
        }
        MOLVARINE_TRY(e, model_.energy_at(*theta_, temperature));
        if (!gamma_) {
            MOLVARINE_TRY(e_ref, model_.reference_energy_at(*theta_));
            MOLVARINE_TRY(gamma, model_.gamma_at(volume_));
            reference_energy_ = e_ref;
            gamma_ = gamma;
        }
        return finite_result((((e - reference_energy_) * *gamma_) / volume_) / kEnergyPerPressureVolume);
    }

private:
    const Model& model_;
    double volume_;
    std::optional<double> theta_;
    std::optional<double> gamma_;  // formed together with the reference energy
    double reference_energy_ = 0.0;
};

template <class Model>
struct VibrationalFunctions {
    bool operator==(const VibrationalFunctions&) const = default;

    // F = E - T S.
    Result<double> thermal_helmholtz_free_energy(double volume, double temperature) const {
        MOLVARINE_TRY(e, model().thermal_energy(volume, temperature));
        MOLVARINE_TRY(s, model().thermal_entropy(volume, temperature));
        return finite_result(e - temperature * s);
    }

    // gamma E / V with no reference energy subtracted. gamma is formed (and found
    // non-finite) before the temperature is looked at.
    Result<double> vibrational_pressure(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_TRY(gamma, model().gamma_at(volume));
        MOLVARINE_TRY(e, model().thermal_energy(volume, temperature));
        return finite_result(((gamma * e) / volume) / kEnergyPerPressureVolume);
    }

    // H = E + P_vib V.
    Result<double> thermal_enthalpy(double volume, double temperature) const {
        MOLVARINE_TRY(e, model().thermal_energy(volume, temperature));
        MOLVARINE_TRY(p_vib, vibrational_pressure(volume, temperature));
        return finite_result(e + (volume * p_vib) * kEnergyPerPressureVolume);
    }

    // G = F + P_vib V.
    Result<double> thermal_gibbs_free_energy(double volume, double temperature) const {
        MOLVARINE_TRY(f, thermal_helmholtz_free_energy(volume, temperature));
        MOLVARINE_TRY(p_vib, vibrational_pressure(volume, temperature));
        return finite_result(f + (volume * p_vib) * kEnergyPerPressureVolume);
    }

    // Cv as a central difference of E in T. The temperature is checked first.
    Result<double> molar_heat_capacity_v(double volume, double temperature) const {
        MOLVARINE_CHECK(check_temperature(temperature));
        const double h = 1e-5 * temperature;
        MOLVARINE_TRY(e_plus, model().thermal_energy(volume, temperature + h));
        MOLVARINE_TRY(e_minus, model().thermal_energy(volume, temperature - h));
        return finite_result((e_plus - e_minus) / (h + h));
    }

private:
    const Model& model() const { return static_cast<const Model&>(*this); }
};

}  // namespace molvarine::thermal
