// Finite-strain isothermal equations of state: the Eulerian (Birch–Murnaghan) and
// natural (logarithmic) strain expansions of second, third and fourth order.
//
// The models are plain aggregates of their parameters. None has a constructor of its
// own: `create` is the one shared validator (V0, K0 positive and finite, the pressure
// derivatives finite, checked in field order) that every builder goes through.
// Pressure and bulk modulus are closed forms; volume from pressure is the generic
// volume solver started at V0.
#pragma once

#include "error.hpp"
#include "isothermal/validators.hpp"

namespace molvarine::isothermal {

// Second-order Birch–Murnaghan: P = 3 K0 f (1 + 2f)^(5/2), f = ((V0/V)^(2/3) - 1)/2.
struct BM2 {
    double v0;
    double k0;

    bool operator==(const BM2&) const = default;

    static Result<BM2> create(double v0, double k0);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }
};

// Third-order Birch–Murnaghan; K0' = 4 reduces it to BM2.
struct BM3 {
    double v0;
    double k0;
    double k0_prime;

    bool operator==(const BM3&) const = default;

    static Result<BM3> create(double v0, double k0, double k0_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    Result<BM3> with_pressure_derivative_shift(double shift) const { return detail::shift_k0_prime(*this, shift); }
};

// Fourth-order Birch–Murnaghan.
struct BM4 {
    double v0;
    double k0;
    double k0_prime;
    double k0_double_prime;

    bool operator==(const BM4&) const = default;

    static Result<BM4> create(double v0, double k0, double k0_prime, double k0_double_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }
};

// Second-order natural strain: P = 3 K0 (V0/V) f, f = ln(V0/V)/3.
struct NaturalStrain2 {
    double v0;
    double k0;

    bool operator==(const NaturalStrain2&) const = default;

    static Result<NaturalStrain2> create(double v0, double k0);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }
};

// Third-order natural strain; K0' = 2 reduces it to NaturalStrain2.
struct NaturalStrain3 {
    double v0;
    double k0;
    double k0_prime;

    bool operator==(const NaturalStrain3&) const = default;

    static Result<NaturalStrain3> create(double v0, double k0, double k0_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    Result<NaturalStrain3> with_pressure_derivative_shift(double shift) const {
        return detail::shift_k0_prime(*this, shift);
    }
};

// Fourth-order natural strain.
struct NaturalStrain4 {
    double v0;
    double k0;
    double k0_prime;
    double k0_double_prime;

    bool operator==(const NaturalStrain4&) const = default;

    static Result<NaturalStrain4> create(double v0, double k0, double k0_prime, double k0_double_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }
};

}  // namespace molvarine::isothermal
