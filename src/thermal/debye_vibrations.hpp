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
        MOLVARINE_CHECK(check_temperature(temperature));
        MOLVARINE_CHECK(check_volume(volume));
        const Model& m = model();
        MOLVARINE_TRY(theta, m.debye_temperature_at(volume));
        return debye_solid_energy(theta, temperature, (m.n * 3.0) * kGasConstant);
    }

    Result<double> thermal_entropy(double volume, double temperature) const {
        MOLVARINE_CHECK(check_temperature(temperature));
        MOLVARINE_CHECK(check_volume(volume));
        const Model& m = model();
        MOLVARINE_TRY(theta, m.debye_temperature_at(volume));
        return debye_solid_entropy(theta, temperature, m.n * kGasConstant);
    }

    // Measured from the reference temperature, so exactly zero at T = tr.
    Result<double> thermal_pressure(double volume, double temperature) const {
        const Model& m = model();
        MOLVARINE_TRY(e, thermal_energy(volume, temperature));
        MOLVARINE_TRY(e_ref, thermal_energy(volume, m.tr));
        MOLVARINE_TRY(gamma, m.gamma_at(volume));
        return finite_result((((e - e_ref) * gamma) / volume) / kEnergyPerPressureVolume);
    }

    // The closed-form gamma(V); the temperature is neither used nor checked.
    Result<double> gruneisen_parameter(double volume, double /*temperature*/) const {
        MOLVARINE_CHECK(check_volume(volume));
        return model().gamma_at(volume);
    }

private:
    const Model& model() const { return static_cast<const Model&>(*this); }
};

}  // namespace molvarine::thermal
