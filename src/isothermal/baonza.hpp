// The Baonza isothermal equation of state: a bulk modulus that follows
// K = K0 (1 + P/A)^beta with beta = 0.85, so that K vanishes at the pseudospinodal
// pressure -A = -beta K0 / K0'. Expansion beyond the pseudospinodal has no state.
#pragma once

#include "error.hpp"

namespace molvarine::isothermal {

struct Baonza {
    double v0;
    double k0;
    double k0_prime;

    bool operator==(const Baonza&) const = default;

    // The one validator of this model (it has no constructor of its own): V0, K0 and
    // K0' positive and finite, in this order.
    static Result<Baonza> create(double v0, double k0, double k0_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }

    // The same model with K0' + shift, which must stay positive and finite.
    Result<Baonza> with_pressure_derivative_shift(double shift) const;
};

}  // namespace molvarine::isothermal
