// Multi-oscillator thermal model in the form of Sokolova and co-workers (2016): two
// Einstein modes with zero-point energy and two Bose modes with a dispersion
// parameter, whose characteristic temperatures share one volume factor, plus two
// terms quadratic in temperature,
//
//   P_th(V, T) = [S(V, T) - S(V, tr) + A(V) (T^2 - tr^2)] / 1e4,
//   S(V, T)    = sum_i m_i R gamma(V) E_i(theta_i(V), T) / V,
//   A(V)       = 1.5 n R 1e-6 (a_0 m x^m + e_0 g x^g) / V,           x = V / V0,
//   theta_i(V) = theta_i0 exp(int_x^1 gamma(x') / x' dx').
//
// The Grueneisen parameter is not an input: it follows at each volume from the
// pressure P, bulk modulus K and K' = dK/dP of the reference isotherm,
//
//   gamma = (9 K K' + 2 P t' - 3 K - 6 K t') / (6 (3 K - 2 P t')) + delta,
//   t'    = t - beta x^(1/3),
//
// so every volume costs an adaptive quadrature of gamma / x. The volume work is kept
// apart (`volume_terms`) from the cheap temperature work (`thermal_pressure_from_terms`):
// the temperature inversion forms the volume terms once and searches in T alone.
#pragma once

#include <cmath>
#include <utility>

#include "../error.hpp"
#include "../quadrature.hpp"
#include "../root.hpp"
#include "interfaces.hpp"
#include "special_functions.hpp"

namespace molvarine::thermal {

// The Grueneisen parameter at a volume ratio x from the reference isotherm's pressure,
// bulk modulus and its pressure derivative there. Not checked: a zero denominator or
// a NaN shows in the caller's finiteness test.
inline double sokolova_gruneisen(double x, double pressure, double bulk_modulus, double bulk_modulus_prime,
                                 double delta, double t, double beta) {
    const double p = pressure;
    const double k = bulk_modulus;
    const double tp = t - std::cbrt(x) * beta;
    return (((2.0 * p) * tp - 3.0 * k) + (9.0 * k) * bulk_modulus_prime - (tp * 6.0) * k) /
               ((3.0 * k - (2.0 * p) * tp) * 6.0) +
           delta;
}

// gamma / x, the integrand of ln(theta / theta0) over the volume ratio.
inline Result<double> sokolova_gruneisen_integrand(double x, double pressure, double bulk_modulus,
                                                   double bulk_modulus_prime, double delta, double t, double beta) {
    return finite_result(sokolova_gruneisen(x, pressure, bulk_modulus, bulk_modulus_prime, delta, t, beta) / x);
}

// Everything of the multi-oscillator model that depends on the volume alone.
struct VolumeTerms {
    double volume;
    double gamma;                     // Grueneisen parameter at the volume, delta included
    double theta_b;                   // characteristic temperatures at the volume, K
    double theta_b1;
    double theta_e1;
    double theta_e2;

    bool operator==(const VolumeTerms&) const = default;
    double reference_oscillator_sum;  // S(V, tr), 1e4 times a pressure
    double quadratic_coefficient;     // A(V), 1e4 times a pressure per K^2
};

inline constexpr double kMultiOscillatorKPrimeStep = 1e-6;

template <class E>
struct MultiOscillatorGruneisen : ThermalEos<MultiOscillatorGruneisen<E>> {
    E rt_eos;
    double tr;
    double qe1o;
    double me1;
    double qe2o;
    double me2;
    double delta;
    double t;
    double a_0;
    double m;
    double g;
    double e_0;
    double beta;
    double qbo;
    double d;
    double mb;
    double qb1o;
    double d1;
    double mb1;
    double n;

    bool operator==(const MultiOscillatorGruneisen&) const = default;

    // Checks in field order; each weight is tested for finiteness, then sign. The
    // weights need not sum to 3 n, and the reference model is taken as it is.
    static Result<MultiOscillatorGruneisen> create(E rt_eos, double tr, double qe1o, double me1, double qe2o,
                                                   double me2, double delta, double t, double a_0, double m,
                                                   double g, double e_0, double beta, double qbo, double d,
                                                   double mb, double qb1o, double d1, double mb1, double n) {
        enum Rule { Positive, Finite, Weight };
        const struct {
            const char* name;
            double value;
            Rule rule;
        } fields[] = {
            {"Tr", tr, Positive},   {"QE1o", qe1o, Positive}, {"mE1", me1, Weight},   {"QE2o", qe2o, Positive},
            {"mE2", me2, Weight},   {"delta", delta, Finite}, {"t", t, Finite},       {"a_0", a_0, Finite},
            {"m", m, Finite},       {"g", g, Finite},         {"e_0", e_0, Finite},   {"beta", beta, Finite},
            {"QBo", qbo, Positive}, {"d", d, Positive},       {"mb", mb, Weight},     {"QB1o", qb1o, Positive},
            {"d1", d1, Positive},   {"mb1", mb1, Weight},     {"n", n, Positive},
        };
        for (const auto& f : fields) {
            if (f.rule == Positive) {
                if (!is_positive_finite(f.value)) return fail(EosError::invalid_parameter(f.name, reason::positive_finite));
                continue;
            }
            if (!is_finite(f.value)) return fail(EosError::invalid_parameter(f.name, reason::finite));
            // A zero weight (either sign) switches its mode off.
            if (f.rule == Weight && f.value < 0.0) {
                return fail(EosError::invalid_parameter(f.name, reason::not_negative));
            }
        }
        return MultiOscillatorGruneisen{{}, std::move(rt_eos), tr, qe1o, me1, qe2o, me2, delta, t, a_0,
                                        m,  g,  e_0, beta, qbo, d, mb, qb1o, d1, mb1, n};
    }

    // The volume part: gamma, the four characteristic temperatures (one quadrature of
    // gamma / x from x to 1), the oscillator sum at tr and the quadratic coefficient.
    Result<VolumeTerms> volume_terms(double volume) const {
        MOLVARINE_CHECK(check_volume(volume));
        const double v0 = rt_eos.reference_volume();
        const double x = volume / v0;
        MOLVARINE_TRY(p, rt_eos.pressure(volume));
        MOLVARINE_TRY(k, rt_eos.bulk_modulus(volume));
        MOLVARINE_TRY(k_prime, rt_eos.bulk_modulus_derivative(volume, kMultiOscillatorKPrimeStep));
        if (!is_positive_finite(x)) return fail(EosError::invalid_state("volume ratio", reason::positive_finite));
        const double gamma = sokolova_gruneisen(x, p, k, k_prime, delta, t, beta);
        // gamma(x') / x' along the reference isotherm; no closed form in general.
        auto integrand = [this, v0](double ratio) -> Result<double> {
            const double v = v0 * ratio;
            MOLVARINE_TRY(p_at, rt_eos.pressure(v));
            MOLVARINE_TRY(k_at, rt_eos.bulk_modulus(v));
            MOLVARINE_TRY(k_prime_at, rt_eos.bulk_modulus_derivative(v, kMultiOscillatorKPrimeStep));
            return sokolova_gruneisen_integrand(ratio, p_at, k_at, k_prime_at, delta, t, beta);
        };
        MOLVARINE_TRY(integral, quadrature::integrate(integrand, x, 1.0));
        const double scale = std::exp(integral);
        const double theta_b = qbo * scale;
        const double theta_b1 = qb1o * scale;
        const double theta_e1 = qe1o * scale;
        const double theta_e2 = qe2o * scale;
        MOLVARINE_TRY(e_b, bose_mode_energy(theta_b, tr, d));
        MOLVARINE_TRY(e_b1, bose_mode_energy(theta_b1, tr, d1));
        MOLVARINE_TRY(e_e1, sokolova_einstein_energy(theta_e1, tr));
        MOLVARINE_TRY(e_e2, sokolova_einstein_energy(theta_e2, tr));
        const double p_m = std::pow(x, m);
        const double p_g = std::pow(x, g);
        if (!is_finite(gamma) || !is_finite(scale)) return fail(EosError::non_finite_result());
        MOLVARINE_TRY(reference_sum,
                      finite_result(oscillator_sum((mb * kGasConstant) * e_b, (mb1 * kGasConstant) * e_b1, e_e1,
                                                   e_e2, gamma, volume)));
        MOLVARINE_TRY(coefficient, finite_result((g * (p_g * e_0) + m * (p_m * a_0)) *
                                                 ((((n * 1.5) * kGasConstant) / 1000000.0) / volume)));
        return VolumeTerms{volume, gamma, theta_b, theta_b1, theta_e1, theta_e2, reference_sum, coefficient};
    }

    // The thermal pressure at a temperature and at the volume of the terms; exactly 0
    // at tr, where the oscillator sum repeats the reference sum's operations.
    Result<double> thermal_pressure_from_terms(double temperature, const VolumeTerms& terms) const {
        MOLVARINE_CHECK(check_temperature(temperature));
        MOLVARINE_TRY(e_b, bose_mode_energy(terms.theta_b, temperature, d));
        const double b = (mb * kGasConstant) * e_b;
        MOLVARINE_TRY(e_b1, bose_mode_energy(terms.theta_b1, temperature, d1));
        const double b1 = (mb1 * kGasConstant) * e_b1;
        MOLVARINE_TRY(e_e1, sokolova_einstein_energy(terms.theta_e1, temperature));
        MOLVARINE_TRY(e_e2, sokolova_einstein_energy(terms.theta_e2, temperature));
        const double sum = oscillator_sum(b, b1, e_e1, e_e2, terms.gamma, terms.volume);
        return finite_result(((temperature * temperature - tr * tr) * terms.quadratic_coefficient +
                              (sum - terms.reference_oscillator_sum)) /
                             kEnergyPerPressureVolume);
    }

    // All the volume work (the quadrature included) comes before the temperature check.
    Result<double> thermal_pressure(double volume, double temperature) const {
        MOLVARINE_TRY(terms, volume_terms(volume));
        return thermal_pressure_from_terms(temperature, terms);
    }

    // The provided inversion, with the volume terms formed once before the search.
    Result<double> temperature(double pressure, double volume) const {
        if (!is_finite(pressure)) return fail(EosError::invalid_state("pressure", reason::finite));
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_TRY(p_ref, rt_eos.pressure(volume));
        MOLVARINE_TRY(terms, volume_terms(volume));
        return root::solve_temperature_function(
            [this, &terms](double temp) { return thermal_pressure_from_terms(temp, terms); }, pressure - p_ref, tr);
    }

private:
    // sum_i m_i R E_i gamma / V in mode order B, B1, E1, E2; b and b1 are the Bose
    // modes' m R E products.
    double oscillator_sum(double b, double b1, double e_e1, double e_e2, double gamma, double volume) const {
        double s = (b * gamma) / volume + (b1 * gamma) / volume;
        s = s + (((me1 * kGasConstant) * e_e1) * gamma) / volume;
        s = s + (((me2 * kGasConstant) * e_e2) * gamma) / volume;
        return s;
    }
};

}  // namespace molvarine::thermal
