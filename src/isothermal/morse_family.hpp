// Morse-type isothermal equations of state: the three-parameter Morse form and the
// Sun–Morse forms of order 3 and 4. All three are singular at one value of K0'
// (where the exponent's coefficient vanishes), which construction and every
// evaluation refuse.
#pragma once

#include "error.hpp"

namespace molvarine::isothermal {

// P(V) = 3 K0 (e^2 - e) / (x^2 m), x = (V/V0)^(1/3), m = K0' - 1, e = exp((1 - x) m).
struct Morse3 {
    double v0;
    double k0;
    double k0_prime;

    bool operator==(const Morse3&) const = default;

    // Checks V0, K0 (positive and finite), K0' (finite, then away from 1).
    static Result<Morse3> create(double v0, double k0, double k0_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    // The same model with K0' + shift, under the constructor's rules.
    Result<Morse3> with_pressure_derivative_shift(double shift) const;
};

// P(V) = n K0 (e^2 - e) / g, y = (V/V0)^(1/n), g = (n K0' + 1)/3, e = exp((1 - y) g); n = 3.
struct SunMorse3 {
    double v0;
    double k0;
    double k0_prime;

    bool operator==(const SunMorse3&) const = default;

    // Checks V0, K0 (positive and finite), K0' (finite, then (3 K0' + 1)/3 away from 0).
    static Result<SunMorse3> create(double v0, double k0, double k0_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    Result<SunMorse3> with_pressure_derivative_shift(double shift) const;
};

// The Sun–Morse form of order n = 4.
struct SunMorse4 {
    double v0;
    double k0;
    double k0_prime;

    bool operator==(const SunMorse4&) const = default;

    // Checks V0, K0 (positive and finite), K0' (finite, then (4 K0' + 1)/3 away from 0).
    static Result<SunMorse4> create(double v0, double k0, double k0_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    Result<SunMorse4> with_pressure_derivative_shift(double shift) const;
};

}  // namespace molvarine::isothermal
