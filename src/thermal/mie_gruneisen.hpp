// Quasi-harmonic Mie-Grueneisen thermal model over an isothermal reference model:
//
//   P_th(V, T) = gamma(V) (E(V, T) - E(V, T_ref)) / V / 1e4,
//   gamma(V)   = gamma0 x^q,   x = V / V0,
//
// with E the vibrational energy of either a Debye solid (E = T Cvmax D3(theta/T),
// Cvmax = 3 n R unless given) or 3n Einstein oscillators sharing one characteristic
// temperature (E = 3 n R theta / (e^(theta/T) - 1)). Energies and entropies carry no
// zero-point term. The characteristic temperature follows
//
//   integrated_gruneisen: theta = theta0 exp(-gamma0 (x^q - 1) / q)  (= theta0 exp(-int gamma dlnV)),
//                         theta0 x^(-gamma0) for q = 0;
//   variable_exponent:    theta = theta0 x^(-gamma(V))               (Debye form only).
//
// The thermal pressure is measured from the reference temperature tr, from the
// isentrope through (V0, tr), or from absolute zero. The Einstein form never reads
// `cvmax` nor `debye_temperature_law`.
//
// The model supplies its energy and entropy (the free energies, enthalpy,
// vibrational pressure and heat capacity follow from them in `VibrationalFunctions`),
// its thermal pressure and increment and its closed-form gamma; every other thermal
// operation is the provided one.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "../error.hpp"
#include "interfaces.hpp"
#include "special_functions.hpp"
#include "vibrational_functions.hpp"

namespace molvarine::thermal {

// Law of the characteristic temperature; the codes are the option numbers.
enum class DebyeTemperatureLaw : std::uint8_t {
    IntegratedGruneisen = 0,
    VariableExponent = 1,
};

// Reference of a thermal pressure; the codes are the option numbers.
enum class ThermalPressureReference : std::uint8_t {
    ReferenceTemperature = 0,
    ReferenceIsentrope = 1,
    AbsoluteZero = 2,
};

// `Debye` selects the form: true the Debye solid, false the Einstein solid.
template <class E, bool Debye>
struct MieGruneisen : ThermalEos<MieGruneisen<E, Debye>>,
                      CaloricEos<MieGruneisen<E, Debye>>,
                      VibrationalFunctions<MieGruneisen<E, Debye>> {
    static constexpr bool kDebyeForm = Debye;

    E rt_eos;
    double tr;
    double theta0;
    double gamma0;
    double q;
    double n;
    double cvmax;
    DebyeTemperatureLaw debye_temperature_law;
    ThermalPressureReference thermal_pressure_reference;

    bool operator==(const MieGruneisen&) const = default;

    // The one validator of every builder (the model has no constructor of its own):
    // Tr, theta0, gamma0, q, n and, for the Debye form, a given Cvmax, in that order.
    // An absent cvmax is 3 n R. The Einstein form stores cvmax and the law unchecked,
    // as it never reads them.
    static Result<MieGruneisen> create(
        E rt_eos, double tr, double theta0, double gamma0, double q, double n,
        std::optional<double> cvmax = std::nullopt,
        DebyeTemperatureLaw debye_temperature_law = DebyeTemperatureLaw::IntegratedGruneisen,
        ThermalPressureReference thermal_pressure_reference = ThermalPressureReference::ReferenceTemperature) {
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_positive_finite(theta0)) {
            return fail(EosError::invalid_parameter("theta0", reason::positive_finite));
        }
        if (!is_finite(gamma0)) return fail(EosError::invalid_parameter("gamma0", reason::finite));
        if (!is_finite(q)) return fail(EosError::invalid_parameter("q", reason::finite));
        if (!is_positive_finite(n)) return fail(EosError::invalid_parameter("n", reason::positive_finite));
        if (Debye && cvmax && !is_positive_finite(*cvmax)) {
            return fail(EosError::invalid_parameter("Cvmax", reason::positive_finite));
        }
        const double heat_capacity = cvmax ? *cvmax : (3.0 * n) * kGasConstant;
        return MieGruneisen{{},
                            {},
                            {},
                            std::move(rt_eos),
                            tr,
                            theta0,
                            gamma0,
                            q,
                            n,
                            heat_capacity,
                            debye_temperature_law,
                            thermal_pressure_reference};
    }

    // --- Vibrational thermodynamic functions -------------------------------------

    Result<double> characteristic_temperature(double volume) const {
        MOLVARINE_CHECK(check_volume(volume));
        return theta_at(volume);
    }

    // E(V, T) in J/mol; vanishes as T -> 0.
    Result<double> thermal_energy(double volume, double temperature) const {
        MOLVARINE_CHECK(check_state(volume, temperature));
        MOLVARINE_TRY(theta, theta_at(volume));
        return energy_at(theta, temperature);
    }

    // S(V, T) in J/(mol K).
    Result<double> thermal_entropy(double volume, double temperature) const {
        MOLVARINE_CHECK(check_state(volume, temperature));
        MOLVARINE_TRY(theta, theta_at(volume));
        if constexpr (Debye) {
            return debye_solid_entropy(theta, temperature, cvmax / 3.0);
        } else {
            const double u = theta / temperature;
            const double one_minus_exp = -std::expm1(-u);  // 1 - e^(-u)
            return finite_result(((3.0 * n) * kGasConstant) *
                                 (u * std::exp(-u) / one_minus_exp - std::log(one_minus_exp)));
        }
    }

    // The free energies, enthalpy, vibrational pressure and heat capacity are those of
    // `VibrationalFunctions`.

    // --- Thermal interface ---------------------------------------------------------

    // gamma (E(V, T) - E_ref(V)) / V / 1e4, E_ref the energy at tr, at the temperature of
    // the isentrope through (V0, tr), or zero.
    Result<double> thermal_pressure(double volume, double temperature) const {
        return isochore(volume)(temperature);
    }

    // The thermal pressure at one volume, its volume-only parts formed once.
    VibrationalIsochore<MieGruneisen> isochore(double volume) const { return {*this, volume}; }

    // Zero at T = tr for every reference.
    Result<double> thermal_pressure_increment(double volume, double temperature) const {
        if (thermal_pressure_reference == ThermalPressureReference::ReferenceTemperature) {
            return thermal_pressure(volume, temperature);
        }
        MOLVARINE_TRY(p1, thermal_pressure(volume, temperature));
        MOLVARINE_TRY(p0, thermal_pressure(volume, tr));
        return finite_result(p1 - p0);
    }

    // The closed-form gamma(V) (the same under both laws of theta); the temperature
    // is neither checked nor used.
    Result<double> gruneisen_parameter(double volume, double /*temperature*/) const {
        MOLVARINE_CHECK(check_volume(volume));
        return gamma_at(volume);
    }

private:
    friend VibrationalFunctions<MieGruneisen>;
    friend VibrationalIsochore<MieGruneisen>;

    static Result<double> check_state(double volume, double temperature) {
        MOLVARINE_CHECK(check_volume(volume));
        return check_temperature(temperature);
    }

    // E at a checked temperature from theta(V).
    Result<double> energy_at(double theta, double temperature) const {
        if constexpr (Debye) {
            return debye_solid_energy(theta, temperature, cvmax);
        } else {
            // 1 - e^(-u) as -expm1(-u): accurate far above theta. theta e^(-u) is formed
            // first so that E is exactly 0 once e^(-u) underflows, however large theta.
            const double u = theta / temperature;
            return finite_result(((3.0 * n) * kGasConstant) * (theta * std::exp(-u)) / -std::expm1(-u));
        }
    }

    // The energy the thermal pressure is measured from. The temperature of the isentrope
    // through (V0, tr) at V is checked as a temperature: zero or non-finite fails.
    Result<double> reference_energy_at(double theta) const {
        switch (thermal_pressure_reference) {
            case ThermalPressureReference::ReferenceIsentrope: {
                MOLVARINE_TRY(t_ref, check_temperature((tr * theta) / theta0));
                return energy_at(theta, t_ref);
            }
            case ThermalPressureReference::AbsoluteZero:
                return 0.0;
            case ThermalPressureReference::ReferenceTemperature:
            default:
                MOLVARINE_CHECK(check_temperature(tr));
                return energy_at(theta, tr);  // the same operations as E(V, T): exactly 0 at T = tr
        }
    }

    double log_volume_ratio(double volume) const { return std::log(volume / rt_eos.reference_volume()); }

    // gamma0 x^q at a volume already checked.
    Result<double> gamma_at(double volume) const {
        return finite_result(gamma0 * std::exp(q * log_volume_ratio(volume)));
    }

    // theta(V) at a volume already checked; recomputed at every use.
    Result<double> theta_at(double volume) const {
        const double ln_x = log_volume_ratio(volume);
        double theta;
        if (Debye && debye_temperature_law == DebyeTemperatureLaw::VariableExponent) {
            MOLVARINE_TRY(gamma, finite_result(gamma0 * std::exp(q * ln_x)));
            theta = theta0 * std::exp(-gamma * ln_x);
        } else if (q == 0.0) {
            theta = theta0 * std::exp(-gamma0 * ln_x);
        } else {
            theta = theta0 * std::exp(-gamma0 * std::expm1(q * ln_x) / q);
        }
        return finite_result(theta);
    }
};

template <class E>
using MieGruneisenDebye = MieGruneisen<E, true>;
template <class E>
using MieGruneisenEinstein = MieGruneisen<E, false>;

}  // namespace molvarine::thermal
