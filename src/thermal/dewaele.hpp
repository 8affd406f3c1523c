// Thermal model of Dewaele and co-workers (2006): a Mie-Grueneisen-Debye vibrational
// pressure plus two pressures quadratic in temperature and, optionally, the
// zero-point pressure of the Debye solid,
//
//   P_th = gamma (E(V, T) - E(V, T_ref)) / V / 1e4
//        + 1.5 n R (a m x^m + e g x^g) (T^2 - T_ref^2) / V / 1e4
//        [+ (9/8) n R gamma theta / V / 1e4],
//
//   gamma(V), theta(V): the Al'tshuler law (altshuler.hpp), x = V / V0,
//   E(V, T)  = 3 n R T D3(theta / T)   (no zero-point energy).
//
// T_ref is tr (the thermal pressure is then zero at tr) or absolute zero. The
// zero-point pressure is a constant of T, so it belongs only to the absolute thermal
// pressure; the increment from tr never contains it. The two quadratic terms are the
// intrinsic anharmonicity (a, m) and the conduction electrons (e, g); their
// coefficients enter unscaled.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "../error.hpp"
#include "altshuler.hpp"
#include "interfaces.hpp"
#include "mie_gruneisen.hpp"
#include "vibrational_functions.hpp"

namespace molvarine::thermal {

// Whether the zero-point pressure (9/8) n R gamma theta / V is added; the codes are
// the option numbers.
enum class ZeroPointPressure : std::uint8_t {
    Omitted = 0,
    Included = 1,
};

template <class E>
struct Dewaele2006 : ThermalEos<Dewaele2006<E>> {
    E rt_eos;
    double tr;
    double theta0;
    double gamma0;
    double gamma_inf;
    double beta;
    double anharmonic_a;
    double anharmonic_m;
    double electronic_e;
    double electronic_g;
    double n;
    ZeroPointPressure zero_point_pressure;
    // Never the reference isentrope: only tr or absolute zero.
    ThermalPressureReference thermal_pressure_reference;

    bool operator==(const Dewaele2006&) const = default;

    // Validates the ten numbers (gamma0 and gamma_inf before Tr) and returns the model
    // referenced to tr without zero-point pressure; `with_options` sets the options.
    static Result<Dewaele2006> create(E rt_eos, double tr, double theta0, double gamma0, double gamma_inf,
                                      double beta, double anharmonic_a, double anharmonic_m, double electronic_e,
                                      double electronic_g, double n) {
        if (!is_positive_finite(gamma0)) return fail(EosError::invalid_parameter("gamma0", reason::positive_finite));
        if (!is_finite(gamma_inf)) return fail(EosError::invalid_parameter("gamma_inf", reason::finite));
        // -0.0 is not below zero; gamma_inf = gamma0 (a constant gamma) passes.
        if (gamma_inf < 0.0) return fail(EosError::invalid_parameter("gamma_inf", reason::not_negative));
        if (gamma_inf > gamma0) return fail(EosError::invalid_parameter("gamma_inf", reason::not_exceed_gamma0));
        if (!is_positive_finite(tr)) return fail(EosError::invalid_parameter("Tr", reason::positive_finite));
        if (!is_positive_finite(theta0)) return fail(EosError::invalid_parameter("theta0", reason::positive_finite));
        if (!is_positive_finite(beta)) return fail(EosError::invalid_parameter("beta", reason::positive_finite));
        if (!is_finite(anharmonic_a)) return fail(EosError::invalid_parameter("anharmonic_a", reason::finite));
        if (anharmonic_a < 0.0) return fail(EosError::invalid_parameter("anharmonic_a", reason::not_negative));
        if (!is_positive_finite(anharmonic_m)) {
            return fail(EosError::invalid_parameter("anharmonic_m", reason::positive_finite));
        }
        if (!is_finite(electronic_e)) return fail(EosError::invalid_parameter("electronic_e", reason::finite));
        if (electronic_e < 0.0) return fail(EosError::invalid_parameter("electronic_e", reason::not_negative));
        if (!is_positive_finite(electronic_g)) {
            return fail(EosError::invalid_parameter("electronic_g", reason::positive_finite));
        }
        if (!is_positive_finite(n)) return fail(EosError::invalid_parameter("n", reason::positive_finite));
        return Dewaele2006{{},
                           std::move(rt_eos),
                           tr,
                           theta0,
                           gamma0,
                           gamma_inf,
                           beta,
                           anharmonic_a,
                           anharmonic_m,
                           electronic_e,
                           electronic_g,
                           n,
                           ZeroPointPressure::Omitted,
                           ThermalPressureReference::ReferenceTemperature};
    }

    // The same model with both options set; the one way a builder sets them. A
    // constant zero-point pressure only makes sense in an absolute thermal pressure,
    // and the isentrope reference has no meaning for this model.
    Result<Dewaele2006> with_options(ZeroPointPressure zero_point, ThermalPressureReference reference) const {
        if (reference == ThermalPressureReference::ReferenceIsentrope) {
            return fail(EosError::invalid_parameter("thermal_pressure_reference",
                                                    reason::isentrope_unsupported_dewaele));
        }
        if (zero_point == ZeroPointPressure::Included && reference != ThermalPressureReference::AbsoluteZero) {
            return fail(EosError::invalid_parameter("zero_point_pressure",
                                                    reason::zero_point_requires_absolute_zero));
        }
        Dewaele2006 copy = *this;
        copy.zero_point_pressure = zero_point;
        copy.thermal_pressure_reference = reference;
        return copy;
    }

    // theta(V); theta0 exactly at V0.
    Result<double> characteristic_temperature(double volume) const {
        MOLVARINE_CHECK(check_volume(volume));
        return theta_at(volume_ratio(volume));
    }

    // gamma(V) in closed form, a function of the volume alone.
    Result<double> gruneisen_parameter(double volume) const {
        MOLVARINE_CHECK(check_volume(volume));
        return gamma_at(volume_ratio(volume));
    }

    // 1.5 n R c k x^k (T^2 - T_ref^2) / V / 1e4 for one (coefficient, exponent) pair:
    // (anharmonic_a, anharmonic_m) or (electronic_e, electronic_g).
    Result<double> quadratic_pressure_increment(double volume, double temperature, double coefficient,
                                                double exponent) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_CHECK(check_temperature(temperature));
        return quadratic_term(volume, temperature, quadratic_factor(volume_ratio(volume), coefficient, exponent));
    }

    // gamma (E(V, T) - E(V, T_ref)) / V / 1e4. Under the tr reference the reference
    // energy is formed before the temperature is looked at.
    Result<double> vibrational_pressure_increment(double volume, double temperature) const {
        return isochore(volume).vibrational_pressure_increment(temperature);
    }

    Result<double> thermal_pressure(double volume, double temperature) const {
        return isochore(volume)(temperature);
    }

    // The thermal pressure at one volume for successive temperatures (the probes of a
    // temperature inversion): theta(V), E(V, tr), gamma(V), the volume factors of the
    // quadratic terms and the zero-point pressure are formed at the first temperature,
    // each where the thermal pressure forms it, and reused at the next ones.
    class Isochore {
    public:
        Isochore(const Dewaele2006& model, double volume)
            : m_(model),
              volume_(volume),
              x_(model.volume_ratio(volume)),
              anharmonic_factor_(model.quadratic_factor(x_, model.anharmonic_a, model.anharmonic_m)),
              electronic_factor_(model.quadratic_factor(x_, model.electronic_e, model.electronic_g)) {}

        Result<double> vibrational_pressure_increment(double temperature) {
            MOLVARINE_CHECK(check_volume(volume_));
            if (!theta_ && m_.thermal_pressure_reference != ThermalPressureReference::AbsoluteZero) {
                MOLVARINE_CHECK(check_temperature(m_.tr));
                MOLVARINE_TRY(theta, m_.theta_at(x_));
                MOLVARINE_TRY(e_ref, m_.debye_energy(theta, m_.tr));
                theta_ = theta;
                reference_energy_ = e_ref;
            }
            MOLVARINE_CHECK(check_temperature(temperature));
            if (!theta_) {
                MOLVARINE_TRY(theta, m_.theta_at(x_));
                theta_ = theta;
            }
            // Formed by the same operations as the reference energy: the difference is
            // exactly 0 at tr.
            MOLVARINE_TRY(e, m_.debye_energy(*theta_, temperature));
            if (!gamma_) {
                MOLVARINE_TRY(gamma, m_.gamma_at(x_));
                gamma_ = gamma;
            }
            return finite_result((*gamma_ * (e - reference_energy_)) / volume_ / kEnergyPerPressureVolume);
        }

        Result<double> operator()(double temperature) {
            MOLVARINE_TRY(p_vib, vibrational_pressure_increment(temperature));
            MOLVARINE_TRY(p_anh, m_.quadratic_term(volume_, temperature, anharmonic_factor_));
            MOLVARINE_TRY(p_el, m_.quadratic_term(volume_, temperature, electronic_factor_));
            if (!zero_point_pressure_) {
                double p_zp = 0.0;
                if (m_.zero_point_pressure == ZeroPointPressure::Included) {
                    // gamma(V) and theta(V) as the vibrational part has just formed them.
                    MOLVARINE_TRY(zp, finite_result(((((m_.n * 1.125) * kGasConstant) * *gamma_) * *theta_) / volume_ /
                                                    kEnergyPerPressureVolume));
                    p_zp = zp;
                }
                zero_point_pressure_ = p_zp;
            }
            return finite_result(((p_vib + p_anh) + p_el) + *zero_point_pressure_);
        }

    private:
        const Dewaele2006& m_;
        double volume_;
        double x_;
        double anharmonic_factor_;
        double electronic_factor_;
        std::optional<double> theta_;
        std::optional<double> gamma_;
        std::optional<double> zero_point_pressure_;
        double reference_energy_ = 0.0;  // E(V, tr), or 0 from absolute zero
    };

    Isochore isochore(double volume) const { return {*this, volume}; }

    // Increase from tr: the absolute thermal pressure (zero-point pressure included)
    // minus its value at tr; under the tr reference the thermal pressure itself.
    Result<double> thermal_pressure_increment(double volume, double temperature) const {
        if (thermal_pressure_reference == ThermalPressureReference::AbsoluteZero) {
            MOLVARINE_TRY(p1, thermal_pressure(volume, temperature));
            MOLVARINE_TRY(p0, thermal_pressure(volume, tr));
            return finite_result(p1 - p0);
        }
        return thermal_pressure(volume, temperature);
    }

private:
    double volume_ratio(double volume) const { return volume / rt_eos.reference_volume(); }

    Result<double> gamma_at(double x) const {
        return finite_result(altshuler_gamma(std::pow(x, beta), gamma0, gamma_inf));
    }

    Result<double> theta_at(double x) const {
        return finite_result(altshuler_theta_scale(x, std::pow(x, beta), gamma0, gamma_inf, beta).theta(theta0));
    }

    // 3 n R T D3(theta / T).
    Result<double> debye_energy(double theta, double temperature) const {
        return debye_solid_energy(theta, temperature, (n * 3.0) * kGasConstant);
    }

    // The volume factor 1.5 n R c k x^k of a quadratic term.
    double quadratic_factor(double x, double coefficient, double exponent) const {
        const double s = (coefficient * ((n * 1.5) * kGasConstant)) * exponent;
        return std::pow(x, exponent) * s;
    }

    // The quadratic term at a checked state; T_ref^2 is tr tr or exactly 0.
    Result<double> quadratic_term(double volume, double temperature, double factor) const {
        const double t_ref_squared =
            thermal_pressure_reference == ThermalPressureReference::AbsoluteZero ? 0.0 : tr * tr;
        return finite_result(((temperature * temperature - t_ref_squared) * factor) / volume /
                             kEnergyPerPressureVolume);
    }
};

}  // namespace molvarine::thermal
