// Thermal model defined by one Helmholtz free energy in three parts,
//
//   F(V, T) = F_cold(V) + F_D(V, T) + F_anh(V, T),
//   F_cold  = -1e4 * integral of P_ref from V0 to V,
//   F_D     = E_D - T S_D of a Debye solid (one atom, Cv limit 3 x 8.31451),
//   F_anh   = R b1 theta0 t^4 / (1 + b2 t^2) exp(b3 (V/V0 - 1)),   t = T / theta0,
//
// whose anharmonic part grows as T^4 at low and as T^2 at high temperature. The
// Debye part is a complete Debye-form Mie-Grueneisen model held in `debye`
// (integrated Grueneisen law, referenced to absolute zero), with its own copy of the
// reference model; Tr and theta0 are its fields. Everything follows from F:
// P = -dF/dV / 1e4, S = -dF/dT, Cv = T dS/dT, U = F + T S. The thermal pressure is
// absolute (zero as T -> 0), so the model supplies its own increment from Tr.
//
// This model keeps the older gas constant 8.31451 in its own terms.
#pragma once

#include <cmath>
#include <utility>

#include "../error.hpp"
#include "../quadrature.hpp"
#include "interfaces.hpp"
#include "mie_gruneisen.hpp"
#include "special_functions.hpp"

namespace molvarine::thermal {

inline constexpr double kAnharmonicGasConstant = 8.31451;
inline constexpr double kAnharmonicHeatCapacityLimit = 24.943530000000003;  // 3 x 8.31451
// Above this theta/T the term 3u / (e^u - 1) of the Debye heat capacity is zero.
inline constexpr double kDebyeHeatCapacityCutoff = 700.0;

template <class E>
struct DebyeAnharmonicHelmholtz : ThermalEos<DebyeAnharmonicHelmholtz<E>>, CaloricEos<DebyeAnharmonicHelmholtz<E>> {
    E rt_eos;
    MieGruneisenDebye<E> debye;
    double b1;
    double b2;
    double b3;

    bool operator==(const DebyeAnharmonicHelmholtz&) const = default;

    // b2 is checked first, then the other arguments in order.
    static Result<DebyeAnharmonicHelmholtz> create(E rt_eos, double tr, double theta0, double gamma0, double q,
                                                   double b1, double b2, double b3) {
        if (!is_finite(b2)) return fail(EosError::invalid_parameter("b2", reason::finite));
        // -0.0 is not below zero and passes.
        if (b2 < 0.0) return fail(EosError::invalid_parameter("b2", reason::nonnegative));
        // The Debye part's own validator checks Tr, theta0, gamma0 and q; its atom count
        // and Cv limit are constants that pass.
        MOLVARINE_TRY(debye, MieGruneisenDebye<E>::create(rt_eos, tr, theta0, gamma0, q, 1.0,
                                                          kAnharmonicHeatCapacityLimit,
                                                          DebyeTemperatureLaw::IntegratedGruneisen,
                                                          ThermalPressureReference::AbsoluteZero));
        if (!is_finite(b1)) return fail(EosError::invalid_parameter("b1", reason::finite));
        if (!is_finite(b3)) return fail(EosError::invalid_parameter("b3", reason::finite));
        return DebyeAnharmonicHelmholtz{{}, {}, std::move(rt_eos), debye, b1, b2, b3};
    }

    // Tr lives in the embedded Debye model.
    double reference_temperature() const { return debye.tr; }

    // Absolute thermal pressure: the Debye vibrational pressure plus -dF_anh/dV / 1e4.
    Result<double> thermal_pressure(double volume, double temperature) const {
        return isochore(volume)(temperature);
    }

    // The thermal pressure at one volume: the Debye part's isochore and the volume
    // factor of F_anh formed once for every temperature.
    auto isochore(double volume) const {
        return [this, vibrational = debye.isochore(volume), volume_factor = anharmonic_volume_factor(volume)](
                   double temperature) mutable -> Result<double> {
            MOLVARINE_TRY(p_vib, vibrational(temperature));
            MOLVARINE_TRY(f_anh, finite_result(anharmonic_amplitude(temperature) * volume_factor));
            return finite_result(p_vib + ((b3 / reference_volume()) / -kEnergyPerPressureVolume) * f_anh);
        };
    }

    // P_th(V, T) - P_th(V, Tr), both by the same arithmetic: exactly 0 at T = Tr.
    Result<double> thermal_pressure_increment(double volume, double temperature) const {
        const double dp_dv_factor = (b3 / reference_volume()) / kEnergyPerPressureVolume;
        MOLVARINE_TRY(p_vib, debye.thermal_pressure(volume, temperature));
        const double e = anharmonic_volume_factor(volume);
        MOLVARINE_TRY(f_anh, finite_result(anharmonic_amplitude(temperature) * e));
        MOLVARINE_TRY(p_th, finite_result(p_vib - f_anh * dp_dv_factor));
        MOLVARINE_TRY(p_vib_ref, debye.thermal_pressure(volume, debye.tr));
        MOLVARINE_TRY(f_anh_ref, finite_result(anharmonic_amplitude(debye.tr) * e));
        MOLVARINE_TRY(p_th_ref, finite_result(p_vib_ref - dp_dv_factor * f_anh_ref));
        return finite_result(p_th - p_th_ref);
    }

    // Cv in closed form: the Debye heat capacity 3R (4 D3(u) - 3u / (e^u - 1)) minus
    // T d2F_anh/dT2 = (F_anh / T)(2y^2 + 6y + 12) / (1 + y)^2, y = b2 t^2.
    Result<double> molar_heat_capacity_v(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_CHECK(check_temperature(temperature));
        MOLVARINE_TRY(f_anh, anharmonic_free_energy(volume, temperature));
        MOLVARINE_TRY(theta, debye.characteristic_temperature(volume));
        const double u = theta / temperature;
        const double e_term = u > kDebyeHeatCapacityCutoff ? 0.0 : (u / std::expm1(u)) * 3.0;
        MOLVARINE_TRY(d, debye_function_3(u));
        const double y = anharmonic_y(temperature);
        return finite_result((4.0 * d - e_term) * kAnharmonicHeatCapacityLimit -
                             ((f_anh / temperature) * ((y + y) * y + (6.0 * y + 12.0))) / ((y + 1.0) * (y + 1.0)));
    }

    // S = S_D - dF_anh/dT, dF_anh/dT = (F_anh / T)(2y + 4) / (1 + y).
    Result<double> entropy(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_CHECK(check_temperature(temperature));
        MOLVARINE_TRY(f_anh, anharmonic_free_energy(volume, temperature));
        MOLVARINE_TRY(s_debye, debye.thermal_entropy(volume, temperature));
        return entropy_from(temperature, f_anh, s_debye);
    }

    // F_D + F_anh, without the cold energy.
    Result<double> thermal_helmholtz_free_energy(double volume, double temperature) const {
        MOLVARINE_TRY(e_debye, debye.thermal_energy(volume, temperature));
        MOLVARINE_TRY(s_debye, debye.thermal_entropy(volume, temperature));
        MOLVARINE_TRY(f_debye, finite_result(e_debye - s_debye * temperature));
        MOLVARINE_TRY(f_anh, anharmonic_free_energy(volume, temperature));
        return finite_result(f_debye + f_anh);
    }

    // F_cold + F_D + F_anh. The cold energy integrates the reference pressure from V0
    // (no evaluation at V0 itself), so the volume must lie in the reference model's
    // domain all the way from V0.
    Result<double> helmholtz_free_energy(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        const E& reference = rt_eos;
        auto reference_pressure = [&reference](double v) -> Result<double> { return reference.pressure(v); };
        MOLVARINE_TRY(integral, quadrature::integrate(reference_pressure, reference_volume(), volume));
        MOLVARINE_TRY(f_thermal, thermal_helmholtz_free_energy(volume, temperature));
        return finite_result(integral * -kEnergyPerPressureVolume + f_thermal);
    }

    // U = F + T S.
    Result<double> internal_energy(double volume, double temperature) const {
        MOLVARINE_TRY(f, helmholtz_free_energy(volume, temperature));
        MOLVARINE_TRY(f_anh, anharmonic_free_energy(volume, temperature));
        MOLVARINE_TRY(s_debye, debye.thermal_entropy(volume, temperature));
        MOLVARINE_TRY(s, entropy_from(temperature, f_anh, s_debye));
        return finite_result(f + temperature * s);
    }

private:
    double reference_volume() const { return rt_eos.reference_volume(); }

    // y = b2 t^2, t = T / theta0.
    double anharmonic_y(double temperature) const {
        const double t = temperature / debye.theta0;
        return b2 * (t * t);
    }

    // The temperature factor of F_anh: R b1 theta0 t^4 / (1 + b2 t^2).
    double anharmonic_amplitude(double temperature) const {
        const double t = temperature / debye.theta0;
        const double t2 = t * t;
        const double c = (b1 * kAnharmonicGasConstant) * debye.theta0;
        return ((t2 * t2) * c) / ((t * b2) * t + 1.0);
    }

    // The volume factor of F_anh: exp(b3 (x - 1)).
    double anharmonic_volume_factor(double volume) const {
        return std::exp((volume / reference_volume() - 1.0) * b3);
    }

    Result<double> anharmonic_free_energy(double volume, double temperature) const {
        return finite_result(anharmonic_amplitude(temperature) * anharmonic_volume_factor(volume));
    }

    Result<double> entropy_from(double temperature, double f_anh, double s_debye) const {
        const double y = anharmonic_y(temperature);
        return finite_result(s_debye - (((y + y) + 4.0) * (f_anh / temperature)) / (y + 1.0));
    }

};

}  // namespace molvarine::thermal
