// Thermal reference state: temperature moves the reference state of the isothermal
// model. At T the state model is the reference model rebuilt with V0(T), K0(T) and
// K0' + dK'(T), each following a chosen temperature law, and the pressure at (V, T)
// is the state model's pressure at V. The reference model keeps its own form
// (Birch-Murnaghan, Vinet, ...) at every temperature.
//
// Generic over a reference model with `pressure`, `bulk_modulus`,
// `reference_volume`, `reference_bulk_modulus`, `with_reference_state` and
// `with_pressure_derivative_shift` (RtModel).
#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "../error.hpp"
#include "interfaces.hpp"

namespace molvarine::thermal {

// Expansivity alpha(T).
enum class ThermalExpansionLaw : int {
    Constant = 0,                    // alpha0
    LinearTemperature = 1,           // alpha0 + alpha1 T
    LinearReferenceTemperature = 2,  // alpha0 + alpha1 (T - tr)
};

// Reference volume V0(T).
enum class ReferenceVolumeLaw : int {
    IntegratedExpansivity = 0,  // V0 exp(integral of alpha from tr to T)
    LinearTemperature = 1,      // V0 (1 + alpha0 (T - tr))
    Berman = 2,                 // V0 (1 + alpha0 (T - tr) + alpha1 (T - tr)^2 / 2)
};

// Bulk modulus K0(T): linear in T, or the reciprocal of a compressibility that is
// cubic in T.
struct BulkModulusLaw {
    enum class Kind : int {
        LinearTemperature = 0,  // K0 + dK_dT (T - tr)
        ReciprocalCubic = 1,    // 1 / (1/K0 + beta1 dT + beta2 (T^2 - tr^2) + beta3 (T^3 - tr^3))
    };
    Kind kind = Kind::LinearTemperature;
    double beta1 = 0.0;
    double beta2 = 0.0;
    double beta3 = 0.0;

    bool operator==(const BulkModulusLaw&) const = default;

    static constexpr BulkModulusLaw linear_temperature() { return {}; }
    static constexpr BulkModulusLaw reciprocal_cubic(double beta1, double beta2, double beta3) {
        return {Kind::ReciprocalCubic, beta1, beta2, beta3};
    }
};

template <class E>
struct ThermalReferenceState : ThermalEos<ThermalReferenceState<E>> {
    E rt_eos;
    double tr;
    double alpha0;
    double dk_dt;
    double alpha1;
    ThermalExpansionLaw thermal_expansion_law;
    ReferenceVolumeLaw reference_volume_law;
    BulkModulusLaw bulk_modulus_law;
    double kprime_log_coefficient;
    double dkprime_dt;

    bool operator==(const ThermalReferenceState&) const = default;

    // The model with the linear bulk-modulus law and no K' shift; the two `with_`
    // steps below complete it.
    static Result<ThermalReferenceState> create(E rt_eos, double tr, double alpha0, double dk_dt, double alpha1,
                                                ThermalExpansionLaw thermal_expansion_law,
                                                ReferenceVolumeLaw reference_volume_law) {
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_finite(alpha0)) return fail(EosError::invalid_parameter("alpha0", reason::finite));
        if (!is_finite(dk_dt)) return fail(EosError::invalid_parameter("dK_dT", reason::finite));
        if (!is_finite(alpha1)) return fail(EosError::invalid_parameter("alpha1", reason::finite));
        if (alpha1 != 0.0 && thermal_expansion_law == ThermalExpansionLaw::Constant) {
            return fail(EosError::invalid_parameter("alpha1", reason::constant_expansion_alpha1));
        }
        if (reference_volume_law == ReferenceVolumeLaw::LinearTemperature &&
            (alpha1 != 0.0 || thermal_expansion_law != ThermalExpansionLaw::Constant)) {
            return fail(EosError::invalid_parameter("reference_volume_law", reason::linear_volume_law));
        }
        if (reference_volume_law == ReferenceVolumeLaw::Berman &&
            thermal_expansion_law != ThermalExpansionLaw::LinearTemperature) {
            return fail(EosError::invalid_parameter("reference_volume_law", reason::berman_volume_law));
        }
        return ThermalReferenceState{{},    std::move(rt_eos),    tr,  alpha0, dk_dt, alpha1, thermal_expansion_law,
                                     reference_volume_law, BulkModulusLaw::linear_temperature(), 0.0, 0.0};
    }

    // Sets the bulk-modulus law and the coefficient c of the c (T - tr) ln(T / tr)
    // term of the K' shift. The reference model is probed with c itself as a shift,
    // so a model that cannot take one is refused now rather than at every evaluation.
    Result<ThermalReferenceState> with_temperature_laws(double kprime_log_coefficient,
                                                        BulkModulusLaw bulk_modulus_law) const {
        if (bulk_modulus_law.kind == BulkModulusLaw::Kind::ReciprocalCubic) {
            for (double beta : {bulk_modulus_law.beta1, bulk_modulus_law.beta2, bulk_modulus_law.beta3}) {
                if (!is_finite(beta)) {
                    return fail(EosError::invalid_parameter("compressibility coefficient", reason::finite));
                }
            }
            if (dk_dt != 0.0) return fail(EosError::invalid_parameter("dK_dT", reason::cubic_compressibility_dk_dt));
        }
        if (!is_finite(kprime_log_coefficient)) {
            return fail(EosError::invalid_parameter("kprime_log_coefficient", reason::finite));
        }
        MOLVARINE_TRY(probe, rt_eos.with_pressure_derivative_shift(kprime_log_coefficient));
        (void)probe;
        ThermalReferenceState model = *this;
        model.bulk_modulus_law = bulk_modulus_law;
        model.kprime_log_coefficient = kprime_log_coefficient;
        return model;
    }

    // Sets the linear temperature derivative of K'. A non-zero one is probed with the
    // smallest shift, 2^-52, which only asks whether the model takes a shift at all.
    Result<ThermalReferenceState> with_linear_pressure_derivative(double dkprime_dt) const {
        if (!is_finite(dkprime_dt)) return fail(EosError::invalid_parameter("dKprime_dT", reason::finite));
        ThermalReferenceState model = *this;
        model.dkprime_dt = dkprime_dt;
        if (dkprime_dt == 0.0) return model;
        MOLVARINE_TRY(probe, rt_eos.with_pressure_derivative_shift(2.220446049250313e-16));
        (void)probe;
        return model;
    }

    // The isothermal model at temperature T, rebuilt on every call.
    Result<E> state_eos(double temperature) const {
        MOLVARINE_CHECK(check_temperature(temperature));
        const double t = temperature;
        const double dt = t - tr;
        const double v0 = rt_eos.reference_volume();
        const double k0 = rt_eos.reference_bulk_modulus();

        double v0_t = 0.0;
        switch (reference_volume_law) {
            case ReferenceVolumeLaw::IntegratedExpansivity: {
                double integral = 0.0;
                switch (thermal_expansion_law) {
                    case ThermalExpansionLaw::Constant:
                        integral = alpha0 * dt;
                        break;
                    case ThermalExpansionLaw::LinearTemperature:
                        integral = alpha0 * dt + (t * t - tr * tr) * (alpha1 * 0.5);
                        break;
                    case ThermalExpansionLaw::LinearReferenceTemperature:
                        integral = alpha0 * dt + alpha1 * 0.5 * dt * dt;
                        break;
                }
                v0_t = std::exp(integral) * v0;
                break;
            }
            case ReferenceVolumeLaw::LinearTemperature:
                v0_t = (alpha0 * dt + 1.0) * v0;
                break;
            case ReferenceVolumeLaw::Berman:
                v0_t = (alpha1 * 0.5 * dt * dt + (alpha0 * dt + 1.0)) * v0;
                break;
        }

        double k0_t = 0.0;
        if (bulk_modulus_law.kind == BulkModulusLaw::Kind::LinearTemperature) {
            k0_t = dk_dt * dt + k0;
        } else {
            const BulkModulusLaw& b = bulk_modulus_law;
            k0_t = 1.0 / (1.0 / k0 + b.beta1 * dt + b.beta2 * (t * t - tr * tr) +
                          b.beta3 * (t * t * t - tr * tr * tr));
        }

        if (!is_positive_finite(v0_t)) {
            return fail(EosError::invalid_state("temperature", reason::non_positive_reference_volume));
        }
        if (!is_positive_finite(k0_t)) {
            return fail(EosError::invalid_state("temperature", reason::non_positive_bulk_modulus));
        }

        double shift = dkprime_dt * dt;
        if (kprime_log_coefficient != 0.0) shift = shift + std::log(t / tr) * (dt * kprime_log_coefficient);

        MOLVARINE_TRY(moved, rt_eos.with_reference_state(v0_t, k0_t));
        return moved.with_pressure_derivative_shift(shift);
    }

    Result<double> thermal_pressure(double volume, double temperature) const {
        return isochore(volume)(temperature);
    }

    // The thermal pressure at one volume, the reference pressure formed once for every
    // temperature.
    auto isochore(double volume) const {
        return [this, volume, reference = std::optional<double>()](double temperature) mutable -> Result<double> {
            MOLVARINE_CHECK(check_volume(volume));
            MOLVARINE_TRY(state, state_eos(temperature));
            MOLVARINE_TRY(p_state, state.pressure(volume));
            if (!reference) {
                MOLVARINE_TRY(p_ref, rt_eos.pressure(volume));
                reference = p_ref;
            }
            return finite_result(p_state - *reference);
        };
    }

    // The closed-form bulk modulus of the state model; the step is checked but not
    // used, and the temperature is checked (by the state model) before the volume.
    Result<double> bulk_modulus(double volume, double temperature, double relative_step) const {
        if (!is_positive_finite(relative_step)) {
            return fail(EosError::invalid_state("relative_step", reason::positive_finite));
        }
        MOLVARINE_TRY(state, state_eos(temperature));
        return state.bulk_modulus(volume);
    }
};

}  // namespace molvarine::thermal
