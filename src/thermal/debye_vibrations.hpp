// The Debye vibrational part shared by the Mie-Grueneisen-Debye models whose
// Grueneisen parameter follows a volume law of its own (variable q, asymptotic power
// law). Such a model supplies its reference model `rt_eos`, `tr`, the atom count `n`
// and two closed laws of the volume, evaluated without checking it:
//
//   gamma_at(V)             -> gamma(V)
//   debye_temperature_at(V) -> theta(V) = theta0 exp(-integral of gamma d ln V)
//
// and derives from `DebyeVibrations<Model>`, which gives it the vibrational energy
// E = 3 n R T D3(theta/T) and its entropy (the Debye solid of `VibrationalFunctions`,
// which adds the free energies, enthalpy and the heat capacity as a central
// difference of E in T), the thermal pressure gamma (E(V, T) - E(V, Tr)) / V / 1e4
// measured from Tr, and the closed-form gamma as its Grueneisen parameter. Every
// other thermal operation is the provided one.
//
// Argument checks: the energy, entropy, free energies, enthalpy, thermal pressure
// and heat capacity test the temperature before the volume; the characteristic
// temperature, the vibrational pressure and the Grueneisen parameter test the volume
// first.
#pragma once

#include <cmath>

#include "../error.hpp"
#include "interfaces.hpp"
#include "special_functions.hpp"
#include "vibrational_functions.hpp"

namespace molvarine::thermal {

template <class Model>
struct DebyeVibrations : ThermalEos<Model>, CaloricEos<Model>, VibrationalFunctions<Model> {
    bool operator==(const DebyeVibrations&) const = default;

    Result<double> characteristic_temperature(double volume) const {
        MOLVARINE_CHECK(check_volume(volume));
        return model().debye_temperature_at(volume);
    }

    Result<double> thermal_energy(double volume, double temperature) const {
        MOLVARINE_CHECK(check_state(volume, temperature));
        MOLVARINE_TRY(theta, theta_at(volume));
        return energy_at(theta, temperature);
    }

    Result<double> thermal_entropy(double volume, double temperature) const {
        MOLVARINE_CHECK(check_state(volume, temperature));
        MOLVARINE_TRY(theta, theta_at(volume));
        return debye_solid_entropy(theta, temperature, model().n * kGasConstant);
    }

    // Measured from the reference temperature, so exactly zero at T = tr.
    Result<double> thermal_pressure(double volume, double temperature) const {
        return isochore(volume)(temperature);
    }

    // The thermal pressure at one volume, theta(V), gamma(V) and E(V, tr) formed once.
    VibrationalIsochore<DebyeVibrations> isochore(double volume) const { return {*this, volume}; }

    // The closed-form gamma(V); the temperature is neither used nor checked.
    Result<double> gruneisen_parameter(double volume, double /*temperature*/) const {
        MOLVARINE_CHECK(check_volume(volume));
        return model().gamma_at(volume);
    }

private:
    friend VibrationalIsochore<DebyeVibrations>;

    const Model& model() const { return static_cast<const Model&>(*this); }

    // The temperature first, then the volume.
    static Result<double> check_state(double volume, double temperature) {
        MOLVARINE_CHECK(check_temperature(temperature));
        return check_volume(volume);
    }

    Result<double> theta_at(double volume) const { return model().debye_temperature_at(volume); }
    Result<double> gamma_at(double volume) const { return model().gamma_at(volume); }

    Result<double> energy_at(double theta, double temperature) const {
        return debye_solid_energy(theta, temperature, (model().n * 3.0) * kGasConstant);
    }

    Result<double> reference_energy_at(double theta) const {
        MOLVARINE_CHECK(check_temperature(model().tr));
        return energy_at(theta, model().tr);
    }
};

}  // namespace molvarine::thermal
