// Finite-strain isothermal equations of state: the Eulerian (Birch–Murnaghan) and
// natural (logarithmic) strain expansions of second, third and fourth order.
//
// The models are plain aggregates of their parameters. None has a constructor of its
// own: `create` is the one shared validator (V0, K0 positive and finite, the pressure
// derivatives finite, checked in field order) that every builder goes through.
// Pressure and bulk modulus are closed forms; volume from pressure is the generic
// volume solver started at V0.
#pragma once

#include <optional>

#include "error.hpp"

namespace molvarine::isothermal {

namespace detail {

// V0 then K0, both positive and finite: the head of every parameter check list of the
// isothermal models with a reference volume and bulk modulus.
inline std::optional<error::EosError> check_reference(double v0, double k0) {
    namespace reason = error::reason;
    if (!is_positive_finite(v0)) return error::EosError::invalid_parameter("V0", reason::positive_finite);
    if (!is_positive_finite(k0)) return error::EosError::invalid_parameter("K0", reason::positive_finite);
    return std::nullopt;
}

inline std::optional<error::EosError> check_finite_parameter(const char* name, double x) {
    if (!is_finite(x)) return error::EosError::invalid_parameter(name, error::reason::finite);
    return std::nullopt;
}

// The validator of the models whose fields are V0, K0 and K0', with no constraint on
// K0' beyond finiteness.
template <class Model>
Result<Model> create_with_k0_prime(double v0, double k0, double k0_prime) {
    if (auto e = check_reference(v0, k0)) return fail(*e);
    if (auto e = check_finite_parameter("K0_prime", k0_prime)) return fail(*e);
    return Model{v0, k0, k0_prime};
}

// The pressure-derivative shift shared by the three-parameter models (V0, K0, K0')
// whose only constraint on K0' is finiteness: the same model with K0' + shift. The
// shift itself is not checked; a non-finite sum fails as K0'.
template <class Model>
Result<Model> shift_k0_prime(const Model& model, double shift) {
    if (auto e = check_reference(model.v0, model.k0)) return fail(*e);
    const double k0_prime = shift + model.k0_prime;
    if (auto e = check_finite_parameter("K0_prime", k0_prime)) return fail(*e);
    Model shifted = model;
    shifted.k0_prime = k0_prime;
    return shifted;
}

}  // namespace detail

// Second-order Birch–Murnaghan: P = 3 K0 f (1 + 2f)^(5/2), f = ((V0/V)^(2/3) - 1)/2.
struct BM2 {
    double v0;
    double k0;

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

    static Result<BM4> create(double v0, double k0, double k0_prime, double k0_double_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }
};

// Second-order natural strain: P = 3 K0 (V0/V) f, f = ln(V0/V)/3.
struct NaturalStrain2 {
    double v0;
    double k0;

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

    static Result<NaturalStrain4> create(double v0, double k0, double k0_prime, double k0_double_prime);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    double reference_volume() const { return v0; }
};

}  // namespace molvarine::isothermal
