// Isothermal equations of state whose pressure is not a strain polynomial: Vinet
// (universal), Murnaghan, the second-order Murnaghan (bulk modulus quadratic in
// pressure), Rydberg–Stacey and Holzapfel (an exponential form that reaches the
// Fermi-gas limit at extreme compression).
//
// Vinet, Murnaghan and Rydberg–Stacey have no constructor of their own: `create` is
// their shared validator (V0, K0 positive and finite, the pressure derivatives finite,
// in field order). The second-order Murnaghan and Holzapfel models have validating
// constructors (`create`); Holzapfel's derives its exponents c0 and c2.
#pragma once

#include "error.hpp"
#include "isothermal/finite_strain.hpp"

namespace molvarine::isothermal {

// P = 3 K0 (1 - x)/x^2 exp(1.5 (K0' - 1)(1 - x)), x = (V/V0)^(1/3).
struct Vinet {
    double v0;
    double k0;
    double k0_prime;

    bool operator==(const Vinet&) const = default;

    static Result<Vinet> create(double v0, double k0, double k0_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    Result<Vinet> with_pressure_derivative_shift(double shift) const { return detail::shift_k0_prime(*this, shift); }
};

// K = K0 + K0' P: P = K0 ((V0/V)^K0' - 1)/K0', K = K0 (V0/V)^K0'.
struct Murnaghan {
    double v0;
    double k0;
    double k0_prime;

    bool operator==(const Murnaghan&) const = default;

    static Result<Murnaghan> create(double v0, double k0, double k0_prime);

    Result<double> pressure(double volume) const;
    // exp(K0' ln(V0/V)) K0, the same expression the model variant evaluates in place.
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    Result<Murnaghan> with_pressure_derivative_shift(double shift) const {
        return detail::shift_k0_prime(*this, shift);
    }
};

// K = K0 + K0' (P - P0) + K0''(P - P0)^2 / 2 about the reference state (V0, P0), with
// closed forms both ways through q = sqrt(K0'^2 - 2 K0 K0'').
struct SecondOrderMurnaghan {
    double v0;
    double k0;
    double k0_prime;
    double k0_double_prime;
    double p0;

    bool operator==(const SecondOrderMurnaghan&) const = default;

    // Checks V0, K0 (positive and finite), K0', K0'', P0 (finite), then q^2 > 0.
    static Result<SecondOrderMurnaghan> create(double v0, double k0, double k0_prime, double k0_double_prime,
                                               double p0);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    // The closed-form inverse of the pressure; no root search.
    Result<double> volume(double pressure) const;
    double reference_volume() const { return v0; }
};

// Rydberg–Stacey: a Vinet-like form whose K' tends to K_inf' at infinite compression;
// K_inf' = 2/3 gives back Vinet.
struct RydbergStacey {
    double v0;
    double k0;
    double k0_prime;
    double k_infinity_prime;

    bool operator==(const RydbergStacey&) const = default;

    static Result<RydbergStacey> create(double v0, double k0, double k0_prime, double k_infinity_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }
};

// Holzapfel: P = 3 K0 x^-5 (1 - x) exp(c0 (1 - x)) (1 + c2 x (1 - x)), x = (V/V0)^(1/3),
// where c0 = -ln(3 K0 / P_FG0) compares K0 with the Fermi-gas pressure scale
// P_FG0 = 1003.6 (n Z / (10 V0))^(5/3) and c2 = 1.5 (K0' - 3) - c0.
struct Holzapfel {
    double v0;
    double k0;
    double k0_prime;
    double n;  // atoms per formula unit
    double z;  // atomic number
    double c0;
    double c2;

    bool operator==(const Holzapfel&) const = default;

    // Checks V0, K0 (positive and finite), K0' (finite), n, Z (positive and finite),
    // then derives c0 and c2 (not checked: extreme inputs leave them non-finite and
    // every evaluation then reports a non-finite result).
    static Result<Holzapfel> create(double v0, double k0, double k0_prime, double n, double z);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    // dK/dP by a symmetric difference over volumes (1 + eps) V and (1 - eps) V.
    Result<double> bulk_modulus_derivative(double volume, double eps) const;
};

// dK/dP of the Holzapfel form in closed form at volume V, given the bulk modulus KT the
// caller holds at V (it is not recomputed).
Result<double> holzapfel_bulk_modulus_derivative_analytical(double v0, double volume, double kt, double k0,
                                                            double c0, double c2);

}  // namespace molvarine::isothermal
