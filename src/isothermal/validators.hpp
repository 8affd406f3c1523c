// The parameter checks of the isothermal families, written once. Every family with a
// reference volume and bulk modulus starts its list with V0 then K0 (positive and
// finite), then its pressure derivatives in field order; a family's own constraints
// (a pole, a domain) follow these.
#pragma once

#include <optional>

#include "error.hpp"

namespace molvarine::isothermal::detail {

inline std::optional<error::EosError> check_positive_parameter(const char* name, double x) {
    if (!is_positive_finite(x)) return error::EosError::invalid_parameter(name, error::reason::positive_finite);
    return std::nullopt;
}

inline std::optional<error::EosError> check_finite_parameter(const char* name, double x) {
    if (!is_finite(x)) return error::EosError::invalid_parameter(name, error::reason::finite);
    return std::nullopt;
}

// V0 then K0, both positive and finite.
inline std::optional<error::EosError> check_reference(double v0, double k0) {
    if (auto e = check_positive_parameter("V0", v0)) return e;
    return check_positive_parameter("K0", k0);
}

// V0, K0, then K0' finite.
inline std::optional<error::EosError> check_reference_k0_prime(double v0, double k0, double k0_prime) {
    if (auto e = check_reference(v0, k0)) return e;
    return check_finite_parameter("K0_prime", k0_prime);
}

// V0, K0, K0', then K0'' finite: the fourth-order forms.
inline std::optional<error::EosError> check_reference_k0_double_prime(double v0, double k0, double k0_prime,
                                                                      double k0_double_prime) {
    if (auto e = check_reference_k0_prime(v0, k0, k0_prime)) return e;
    return check_finite_parameter("K0_double_prime", k0_double_prime);
}

// The validator of the models whose fields are V0, K0 and K0', with no constraint on
// K0' beyond finiteness.
template <class Model>
Result<Model> create_with_k0_prime(double v0, double k0, double k0_prime) {
    if (auto e = check_reference_k0_prime(v0, k0, k0_prime)) return fail(*e);
    return Model{v0, k0, k0_prime};
}

// The validator of the models whose fields are V0, K0, K0' and K0'', all four
// constrained only as above.
template <class Model>
Result<Model> create_with_k0_double_prime(double v0, double k0, double k0_prime, double k0_double_prime) {
    if (auto e = check_reference_k0_double_prime(v0, k0, k0_prime, k0_double_prime)) return fail(*e);
    return Model{v0, k0, k0_prime, k0_double_prime};
}

// The pressure-derivative shift shared by the three-parameter models (V0, K0, K0')
// whose only constraint on K0' is finiteness: the same model with K0' + shift. The
// shift itself is not checked; a non-finite sum fails as K0'.
template <class Model>
Result<Model> shift_k0_prime(const Model& model, double shift) {
    const double k0_prime = shift + model.k0_prime;
    if (auto e = check_reference_k0_prime(model.v0, model.k0, k0_prime)) return fail(*e);
    Model shifted = model;
    shifted.k0_prime = k0_prime;
    return shifted;
}

}  // namespace molvarine::isothermal::detail
