// Thermal model of Dorogokupets and Oganov (2007). The thermal Helmholtz energy is a
// sum over four oscillator modes in the fixed order B1, B2 (Bose modes with a shape
// parameter d) and E1, E2 (Einstein modes), each weighted by m_i R, plus
//
//   intrinsic anharmonicity of each mode  K_i (3 h^2 - 1/2) theta_i^2,
//       K_i = a 1e-6 m_i R x^m / 6,   h = 1/(e^(theta/T) - 1) + 1/2;
//   conduction electrons                  -A T^2,  A = 1.5 n R e 1e-6 x^g;
//   thermal defects                       -1.5 n R T exp(S_d / x - H_d / (T x^2)).
//
// Every characteristic temperature follows one Grueneisen parameter, the Al'tshuler
// law (altshuler.hpp),
//
//   gamma(V)   = gamma_inf + (gamma0 - gamma_inf) x^beta,      x = V / V0,
//   theta_i(V) = theta_i0 x^(-gamma_inf) exp((1 - x^beta) (gamma0 - gamma_inf) / beta),
//
// so d theta_i / dV = -gamma theta_i / V. F, E, S and Cv are closed forms (zero-point
// energies included), and so is the absolute thermal pressure -dF/dV / 1e4. The
// thermal pressure of the interface is that pressure referred to tr.
#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "../error.hpp"
#include "altshuler.hpp"
#include "interfaces.hpp"
#include "special_functions.hpp"

namespace molvarine::thermal {

// The four thermal functions of one state, all formed together.
struct ThermodynamicTerms {
    double helmholtz_free_energy;  // F, J/mol
    double internal_energy;        // E, J/mol

    bool operator==(const ThermodynamicTerms&) const = default;
    double entropy;                // S, J/(mol K)
    double heat_capacity_v;        // Cv, J/(mol K)
};

inline constexpr double kMultiplicityTolerance = 0.005;

template <class E>
struct DorogokupetsOganov2007 : ThermalEos<DorogokupetsOganov2007<E>>, CaloricEos<DorogokupetsOganov2007<E>> {
    E rt_eos;
    double tr;
    double theta_b1;
    double d_b1;
    double m_b1;
    double theta_b2;
    double d_b2;
    double m_b2;
    double theta_e1;
    double m_e1;
    double theta_e2;
    double m_e2;
    double gamma0;
    double gamma_inf;
    double beta;
    double anharmonic_a;
    double anharmonic_m;
    double electronic_e;
    double electronic_g;
    double defect_h;
    double defect_s;
    double n;

    bool operator==(const DorogokupetsOganov2007&) const = default;

    // Checks in field order, then that the mode multiplicities sum to 3 n (within
    // 0.005, which itself passes).
    static Result<DorogokupetsOganov2007> create(E rt_eos, double tr, double theta_b1, double d_b1, double m_b1,
                                                 double theta_b2, double d_b2, double m_b2, double theta_e1,
                                                 double m_e1, double theta_e2, double m_e2, double gamma0,
                                                 double gamma_inf, double beta, double anharmonic_a,
                                                 double anharmonic_m, double electronic_e, double electronic_g,
                                                 double defect_h, double defect_s, double n) {
        const struct {
            const char* name;
            double value;
        } positive[] = {
            {"Tr", tr},         {"theta_B1", theta_b1}, {"d_B1", d_b1},         {"m_B1", m_b1},
            {"theta_B2", theta_b2}, {"d_B2", d_b2},     {"m_B2", m_b2},         {"theta_E1", theta_e1},
            {"m_E1", m_e1},     {"theta_E2", theta_e2}, {"m_E2", m_e2},         {"gamma0", gamma0},
            {"gamma_inf", gamma_inf}, {"beta", beta},
        };
        for (const auto& p : positive) {
            if (!is_positive_finite(p.value)) return fail(EosError::invalid_parameter(p.name, reason::positive_finite));
        }
        if (!is_finite(anharmonic_a)) return fail(EosError::invalid_parameter("anharmonic_a", reason::finite));
        if (!is_finite(anharmonic_m)) return fail(EosError::invalid_parameter("anharmonic_m", reason::finite));
        if (!is_finite(electronic_e)) return fail(EosError::invalid_parameter("electronic_e", reason::finite));
        if (!is_finite(electronic_g)) return fail(EosError::invalid_parameter("electronic_g", reason::finite));
        if (!is_positive_finite(defect_h)) {
            return fail(EosError::invalid_parameter("defect_H", reason::positive_finite));
        }
        if (!is_finite(defect_s)) return fail(EosError::invalid_parameter("defect_S", reason::finite));
        if (!is_positive_finite(n)) return fail(EosError::invalid_parameter("n", reason::positive_finite));
        const double sum = ((m_b1 + m_b2) + m_e1) + m_e2;
        if (std::fabs((-3.0 * n) + sum) > kMultiplicityTolerance) {
            return fail(EosError::invalid_parameter("oscillator multiplicities", reason::multiplicity_sum));
        }
        return DorogokupetsOganov2007{{},           {},           std::move(rt_eos), tr,           theta_b1,
                                      d_b1,         m_b1,         theta_b2,          d_b2,         m_b2,
                                      theta_e1,     m_e1,         theta_e2,          m_e2,         gamma0,
                                      gamma_inf,    beta,         anharmonic_a,      anharmonic_m, electronic_e,
                                      electronic_g, defect_h,     defect_s,          n};
    }

    // F, E, S, Cv of the state: all four finite, or NonFiniteResult (looked at in
    // that order). Nothing is checked inside the mode sum.
    Result<ThermodynamicTerms> thermodynamic_terms(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_CHECK(check_temperature(temperature));
        const double t = temperature;
        const double x = volume / rt_eos.reference_volume();
        const AltshulerThetaScale scale = altshuler_theta_scale(x, std::pow(x, beta), gamma0, gamma_inf, beta);
        const double t2 = t * t;
        const double t3 = t * t2;
        const double t4 = t2 * t2;
        const double x_anharmonic = std::pow(x, anharmonic_m);

        double f = 0.0;
        double e = 0.0;
        double cv = 0.0;
        const Mode modes[] = {mode_b1(), mode_b2(), mode_e1(), mode_e2()};
        for (const Mode& mode : modes) {
            const double theta = scale.theta(mode.theta0);
            const double m_r = mode.multiplicity * kGasConstant;
            const ModeFunctions h = mode.bose ? bose_functions(theta, t, mode.d) : einstein_functions(theta, t);
            cv = cv + h.c * m_r;
            // Anharmonicity with the Einstein occupation of this mode's theta.
            const double u = theta / t;
            const double occupation = std::exp(-u) / -std::expm1(-u);
            const double hh = occupation + 0.5;
            const double c_n = (occupation + 1.0) * occupation;
            const double k = (((anharmonic_a * m_r) * 1e-6) * x_anharmonic) / 6.0;
            const double q = ((hh * 3.0) * hh - 0.5) * (theta * theta);  // (3h^2 - 1/2) theta^2
            const double six_theta3 = (theta * (theta * theta)) * 6.0;
            f = (f + m_r * h.f) + k * q;
            e = (e + m_r * h.e) + k * (q - (((six_theta3 * hh) * c_n) / t2) * t);
            cv = cv - (k * t) * (((((2.0 * hh) * hh + c_n) * (c_n * theta)) / t4 - (c_n * (2.0 * hh)) / t3) *
                                 six_theta3);
        }

        const double a = electronic_coefficient(x);
        const double a_t2 = (t * a) * t;
        const double c_defect = (n * 1.5) * kGasConstant;
        const double h_d = defect_h / ((t * x) * x);
        const double s_d = defect_s / x;
        const double eps = std::exp(s_d - h_d);
        const double d = (t * c_defect) * eps;
        f = (f - a_t2) - d;
        e = (a_t2 + e) + h_d * d;
        if (!is_finite(f) || !is_finite(e)) return fail(EosError::non_finite_result());
        const double s = (e - f) / t;
        if (!is_finite(s)) return fail(EosError::non_finite_result());
        cv = (h_d * h_d) * (c_defect * eps) + (cv + t * (a + a));
        if (!is_finite(cv)) return fail(EosError::non_finite_result());
        return ThermodynamicTerms{f, e, s, cv};
    }

    // The absolute thermal pressure -(dF/dV)_T / 1e4, not referred to tr.
    Result<double> absolute_nonreference_pressure(double volume, double temperature) const {
        MOLVARINE_CHECK(check_volume(volume));
        MOLVARINE_CHECK(check_temperature(temperature));
        const double t = temperature;
        const double x = volume / rt_eos.reference_volume();
        const double x_beta = std::pow(x, beta);
        const AltshulerThetaScale scale = altshuler_theta_scale(x, x_beta, gamma0, gamma_inf, beta);
        const double x_anharmonic = std::pow(x, anharmonic_m);

        const Mode modes[] = {mode_b1(), mode_b2(), mode_e1(), mode_e2()};
        double energies[4];
        for (int i = 0; i < 4; ++i) {
            const double theta = scale.theta(modes[i].theta0);
            if (modes[i].bose) {
                MOLVARINE_TRY(energy, bose_mode_energy(theta, t, modes[i].d));
                energies[i] = energy;
            } else {
                MOLVARINE_TRY(energy, sokolova_einstein_energy(theta, t));
                energies[i] = energy;
            }
        }
        const double gamma = altshuler_gamma(x_beta, gamma0, gamma_inf);

        double sum_harmonic = 0.0;
        double sum_anharmonic = 0.0;
        for (int i = 0; i < 4; ++i) {
            const double theta = scale.theta(modes[i].theta0);
            const double u = theta / t;
            const double occupation = std::exp(-u) / -std::expm1(-u);
            const double c_n = (occupation + 1.0) * occupation;
            const double hh = occupation + 0.5;
            const double m_r = modes[i].multiplicity * kGasConstant;
            const double harmonic = ((m_r * energies[i]) * gamma) / volume;
            const double k = (((m_r * anharmonic_a) * 1e-6) * x_anharmonic) / (6.0 * volume);
            // Q = theta^2 (3h^2 - 1/2); W = gamma theta dQ/dtheta at fixed T.
            const double q = ((theta + theta) * theta) * c_n + (theta * hh) * (theta * hh);
            const double w = (gamma * theta) *
                             ((((2.0 * theta) * hh) * (hh - u * c_n) + (4.0 * theta) * c_n) -
                              (c_n * ((2.0 * (theta * theta)) / t)) * (2.0 * occupation + 1.0));
            sum_harmonic = sum_harmonic + harmonic;
            sum_anharmonic = sum_anharmonic + (q * anharmonic_m - w) * k;
        }

        const double c_defect = (n * 1.5) * kGasConstant;
        const double p_el =
            (t * (t * ((((electronic_e * c_defect) * 1e-6) * electronic_g) * std::pow(x, electronic_g)))) / volume;
        const double s_d = defect_s / x;
        const double h_d = defect_h / ((t * x) * x);
        const double eps = std::exp(s_d - h_d);
        const double p_def = (((2.0 * defect_h) / ((t * x) * x) - s_d) * (eps * (c_defect * t))) / volume;
        return finite_result(((p_el + (sum_harmonic - sum_anharmonic)) + p_def) / kEnergyPerPressureVolume);
    }

    // H = E + V P_abs.
    Result<double> thermal_enthalpy(double volume, double temperature) const {
        MOLVARINE_TRY(terms, thermodynamic_terms(volume, temperature));
        MOLVARINE_TRY(p, absolute_nonreference_pressure(volume, temperature));
        return finite_result(terms.internal_energy + (volume * p) * kEnergyPerPressureVolume);
    }

    // G = F + V P_abs.
    Result<double> thermal_gibbs_free_energy(double volume, double temperature) const {
        MOLVARINE_TRY(terms, thermodynamic_terms(volume, temperature));
        MOLVARINE_TRY(p, absolute_nonreference_pressure(volume, temperature));
        return finite_result(terms.helmholtz_free_energy + (volume * p) * kEnergyPerPressureVolume);
    }

    // P_abs(V, T) - P_abs(V, tr): exactly 0 at tr.
    Result<double> thermal_pressure(double volume, double temperature) const {
        return isochore(volume)(temperature);
    }

    // The thermal pressure at one volume, P_abs(V, tr) formed once for every temperature.
    auto isochore(double volume) const {
        return [this, volume, reference = std::optional<double>()](double temperature) mutable -> Result<double> {
            MOLVARINE_TRY(p1, absolute_nonreference_pressure(volume, temperature));
            if (!reference) {
                MOLVARINE_TRY(p0, absolute_nonreference_pressure(volume, tr));
                reference = p0;
            }
            return finite_result(p1 - *reference);
        };
    }

    Result<double> molar_heat_capacity_v(double volume, double temperature) const {
        MOLVARINE_TRY(terms, thermodynamic_terms(volume, temperature));
        return terms.heat_capacity_v;
    }

private:
    struct Mode {
        double theta0;
        double multiplicity;
        bool bose;
        double d;  // Bose modes only
    };
    Mode mode_b1() const { return {theta_b1, m_b1, true, d_b1}; }
    Mode mode_b2() const { return {theta_b2, m_b2, true, d_b2}; }
    Mode mode_e1() const { return {theta_e1, m_e1, false, 0.0}; }
    Mode mode_e2() const { return {theta_e2, m_e2, false, 0.0}; }

    // Free energy, energy (both / R, in K) and heat capacity (/ R) of one oscillator.
    struct ModeFunctions {
        double f;
        double e;
        double c;
    };

    static ModeFunctions einstein_functions(double theta, double t) {
        const double u = theta / t;
        // 1/(e^u - 1) with the decaying exponential: exact far above and below theta.
        const double occupation = std::exp(-u) / -std::expm1(-u);
        return {(std::log(-std::expm1(-u)) * t) + theta * 0.5, (occupation + 0.5) * theta,
                (occupation + 1.0) * ((u * u) * occupation)};
    }

    // A Bose mode: z = (1 + w)^(-d), w = theta / (d T), and (d - 1) theta / (2 d) of
    // zero-point energy (none for d = 1).
    static ModeFunctions bose_functions(double theta, double t, double d) {
        const double w = theta / (t * d);
        const double y = -std::log1p(w) * d;
        const double z = std::exp(y);
        const double r = z / -std::expm1(y);
        const double q = theta / (t * (w + 1.0));
        const double zero_point = ((d - 1.0) * theta) / (d + d);
        return {zero_point + std::log(-std::expm1(y)) * t, zero_point + (theta * r) / (w + 1.0),
                (((w * r) / (w + 1.0)) + (r + 1.0) * (q * r)) * q};
    }

    double electronic_coefficient(double x) const {
        return std::pow(x, electronic_g) * ((electronic_e * ((n * 1.5) * kGasConstant)) * 1e-6);
    }

};

}  // namespace molvarine::thermal
