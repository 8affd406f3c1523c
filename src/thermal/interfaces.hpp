// The thermal interfaces: a thermal model adds P_th(V, T) to the pressure of its
// isothermal reference model `rt_eos`, P(V, T) = P_ref(V) + P_th(V, T).
//
// `ThermalEos<Model>` and `CaloricEos<Model>` are CRTP bases. A model supplies
// `thermal_pressure` (and, if caloric, `molar_heat_capacity_v`) and inherits every
// other operation. The provided operations reach each other through the derived
// model, so an operation the model supplies itself (its own bulk modulus, its own
// thermal-pressure increment, its own temperature) hides the provided one and is
// the one really called. A model that wants the provided body as a fallback calls
// it qualified: `ThermalEos<Model>::thermal_pressure_increment(v, t)`.
//
// What a model must have: fields `rt_eos` (anything with `pressure(V)` and
// `reference_volume()`) and `tr`, and `thermal_pressure(V, T)`.
#pragma once

#include <algorithm>
#include <optional>

#include "../error.hpp"
#include "../root.hpp"
#include "constants.hpp"

namespace molvarine::thermal {

using error::EosError;
namespace reason = error::reason;

inline constexpr double kVolumeStep = 1e-6;       // relative step of internal bulk moduli
inline constexpr double kTemperatureStep = 1e-5;  // relative step of internal expansivities

// The reference temperature of a model: its field `tr`, or what its
// `reference_temperature()` returns when it keeps tr inside an embedded model.
template <class Model>
double reference_temperature_of(const Model& m) {
    if constexpr (requires { m.reference_temperature(); }) {
        return m.reference_temperature();
    } else {
        return m.tr;
    }
}

template <class Model>
struct ThermalEos {
    bool operator==(const ThermalEos&) const = default;

    // Increase of the thermal pressure from tr to T at fixed volume. Models whose
    // thermal pressure is not referenced to tr supply their own difference.
    Result<double> thermal_pressure_increment(double volume, double temperature) const {
        return model().thermal_pressure(volume, temperature);
    }

    Result<double> pressure(double volume, double temperature) const {
        // The thermal part first, so its state checks report before the reference model's.
        MOLVARINE_TRY(p_th, model().thermal_pressure(volume, temperature));
        MOLVARINE_TRY(p_ref, model().rt_eos.pressure(volume));
        return finite_result(p_th + p_ref);
    }

    Result<double> volume(double pressure, double temperature) const {
        MOLVARINE_CHECK(check_temperature(temperature));
        const Model& m = model();
        return root::solve_volume_function([&m, temperature](double v) { return m.pressure(v, temperature); },
                                           pressure, m.rt_eos.reference_volume());
    }

    Result<double> temperature(double pressure, double volume) const {
        if (!is_finite(pressure)) return fail(EosError::invalid_state("pressure", reason::finite));
        MOLVARINE_CHECK(check_volume(volume));
        const Model& m = model();
        MOLVARINE_TRY(p_ref, m.rt_eos.pressure(volume));
        auto thermal_pressure_at = m.isochore(volume);
        return root::solve_temperature_function(thermal_pressure_at, pressure - p_ref, reference_temperature_of(m));
    }

    // P_th(V, T) at one volume as a function of the temperature alone, for the probes
    // of the temperature inversion. A model whose thermal pressure has volume-only parts
    // (theta(V), gamma(V), the energy at tr) returns its own isochore, which forms them
    // at its first temperature and reuses them at the next, with the same bits as the
    // thermal pressure.
    auto isochore(double volume) const {
        return [&m = model(), volume](double t) { return m.thermal_pressure(volume, t); };
    }

    Result<double> bulk_modulus(double volume, double temperature, double relative_step) const {
        if (auto bad = check_derivative_state(volume, temperature, relative_step)) return fail(*bad);
        const Model& m = model();
        const double h = relative_step * volume;
        MOLVARINE_TRY(p_plus, m.pressure(volume + h, temperature));
        MOLVARINE_TRY(p_minus, m.pressure(volume - h, temperature));
        return finite_result(-volume * ((p_plus - p_minus) / (h + h)));
    }

    Result<double> thermal_expansivity(double volume, double temperature, double relative_step) const {
        if (auto bad = check_derivative_state(volume, temperature, relative_step)) return fail(*bad);
        const Model& m = model();
        // The cap keeps the lower probe at 0.51 T or above.
        const double dt = std::min(relative_step * temperature, 0.49 * temperature);
        MOLVARINE_TRY(p_plus, m.pressure(volume, temperature + dt));
        MOLVARINE_TRY(p_minus, m.pressure(volume, temperature - dt));
        MOLVARINE_TRY(k_t, m.bulk_modulus(volume, temperature, kVolumeStep));
        return finite_result(((p_plus - p_minus) / (dt + dt)) / k_t);
    }

    Result<double> isothermal_compressibility(double volume, double temperature) const {
        MOLVARINE_TRY(k_t, model().bulk_modulus(volume, temperature, kVolumeStep));
        return finite_result(1.0 / k_t);
    }

    // The fraction f_dac of the thermal-pressure increment that a diamond-anvil cell
    // adds to the sample. The increment is evaluated even for f_dac = 0 so that its
    // errors still surface.
    Result<double> dac_thermal_pressure(double volume, double temperature, double f_dac) const {
        if (auto bad = check_f_dac(f_dac)) return fail(*bad);
        MOLVARINE_TRY(dp, model().thermal_pressure_increment(volume, temperature));
        return finite_result(f_dac * dp);
    }

    // The volume at which P(V, T) = pressure + f_dac * (thermal-pressure increment).
    Result<double> volume_with_dac_confinement(double pressure, double temperature, double f_dac) const {
        MOLVARINE_CHECK(check_temperature(temperature));
        if (auto bad = check_f_dac(f_dac)) return fail(*bad);
        const Model& m = model();
        auto confined = [&m, temperature, f_dac](double v) -> Result<double> {
            MOLVARINE_TRY(p, m.pressure(v, temperature));
            MOLVARINE_TRY(p_dac, m.dac_thermal_pressure(v, temperature, f_dac));
            return p - p_dac;
        };
        return root::solve_volume_function(confined, pressure, m.rt_eos.reference_volume());
    }

private:
    const Model& model() const { return static_cast<const Model&>(*this); }

    static std::optional<EosError> check_derivative_state(double volume, double temperature, double step) {
        if (auto bad = check_volume(volume); !bad) return bad.error();
        if (auto bad = check_temperature(temperature); !bad) return bad.error();
        if (!is_positive_finite(step)) return EosError::invalid_state("relative_step", reason::positive_finite);
        return std::nullopt;
    }

    static std::optional<EosError> check_f_dac(double f_dac) {
        if (!is_finite(f_dac)) return EosError::invalid_state("f_dac", reason::finite);
        // -0.0 compares equal to zero and passes.
        if (f_dac < 0.0 || f_dac >= 1.0) return EosError::invalid_state("f_dac", reason::in_unit_interval_open);
        return std::nullopt;
    }
};

// Caloric operations of a model that also derives from ThermalEos<Model> and
// supplies `molar_heat_capacity_v(V, T)` in J/(mol K).
template <class Model>
struct CaloricEos {
    bool operator==(const CaloricEos&) const = default;

    Result<double> molar_heat_capacity_p(double volume, double temperature) const {
        const Model& m = model();
        MOLVARINE_TRY(cv, m.molar_heat_capacity_v(volume, temperature));
        MOLVARINE_TRY(alpha, m.thermal_expansivity(volume, temperature, kTemperatureStep));
        MOLVARINE_TRY(k_t, m.bulk_modulus(volume, temperature, kVolumeStep));
        return finite_result(cv + ((((alpha * alpha) * k_t) * volume) * temperature) * kEnergyPerPressureVolume);
    }

    Result<double> adiabatic_bulk_modulus(double volume, double temperature) const {
        const Model& m = model();
        MOLVARINE_TRY(k_t, m.bulk_modulus(volume, temperature, kVolumeStep));
        MOLVARINE_TRY(cv, m.molar_heat_capacity_v(volume, temperature));
        MOLVARINE_TRY(cp, m.molar_heat_capacity_p(volume, temperature));
        return finite_result((k_t * cp) / cv);
    }

    // The thermodynamic Grueneisen parameter V alpha K_T / Cv; models with a closed
    // form gamma(V) supply their own.
    Result<double> gruneisen_parameter(double volume, double temperature) const {
        const Model& m = model();
        MOLVARINE_TRY(alpha, m.thermal_expansivity(volume, temperature, kTemperatureStep));
        MOLVARINE_TRY(k_t, m.bulk_modulus(volume, temperature, kVolumeStep));
        MOLVARINE_TRY(cv, m.molar_heat_capacity_v(volume, temperature));
        return finite_result(((volume * (alpha * k_t)) * kEnergyPerPressureVolume) / cv);
    }

private:
    const Model& model() const { return static_cast<const Model&>(*this); }
};

}  // namespace molvarine::thermal
