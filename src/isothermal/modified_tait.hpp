// The modified Tait isothermal equation of state,
//     V/V0 = 1 - a (1 - (1 + b P)^(-c)),
// with a, b, c derived from V0, K0, K0', K0'' so that the bulk modulus and its first
// two pressure derivatives at V0 are K0, K0', K0'' (a b c = 1/K0). Compression stops
// at V = V0 (1 - a), where P diverges.
#pragma once

#include "error.hpp"

namespace molvarine::isothermal {

struct ModifiedTait {
    double v0;
    double k0;
    double k0_prime;
    double k0_double_prime;
    // Derived by `create`, never given by the caller.
    double a;
    double b;
    double c;

    bool operator==(const ModifiedTait&) const = default;

    // Checks V0, K0 (positive and finite), K0', K0'' (finite), then refuses the
    // parameter sets for which a, b or c has a zero denominator.
    static Result<ModifiedTait> create(double v0, double k0, double k0_prime, double k0_double_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }
};

}  // namespace molvarine::isothermal
