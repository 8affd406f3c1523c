// The interface of isothermal (reference) equations of state, P(V) at fixed T.
//
// A model supplies `pressure(V)`, `bulk_modulus(V)` (K = -V dP/dV) and
// `reference_volume()`; `IsothermalEos<Model>` provides the inversion for volume and
// the pressure derivative of the bulk modulus. A model with its own inversion hides
// `volume`.
#pragma once

#include "error.hpp"
#include "root.hpp"

namespace molvarine {

template <class Model>
struct IsothermalEos {
    bool operator==(const IsothermalEos&) const = default;

    Result<double> volume(double pressure) const { return root::solve_volume(model(), pressure); }

    // K' = dK/dP by a central difference with relative step h: both pressures before
    // the zero test, both bulk moduli after it.
    Result<double> bulk_modulus_derivative(double volume, double relative_step) const {
        using error::EosError;
        namespace reason = error::reason;
        MOLVARINE_CHECK(check_volume(volume));
        if (!is_positive_finite(relative_step)) {
            return fail(EosError::invalid_state("relative_step", reason::positive_finite));
        }
        if (relative_step >= 1.0) return fail(EosError::invalid_state("relative_step", reason::smaller_than_one));
        const Model& m = model();
        const double dv = relative_step * volume;
        const double v_plus = volume + dv;
        const double v_minus = volume - dv;
        MOLVARINE_TRY(p_plus, m.pressure(v_plus));
        MOLVARINE_TRY(p_minus, m.pressure(v_minus));
        const double dp = p_plus - p_minus;
        if (dp == 0.0) return fail(EosError::outside_invertible_range());
        MOLVARINE_TRY(k_plus, m.bulk_modulus(v_plus));
        MOLVARINE_TRY(k_minus, m.bulk_modulus(v_minus));
        return finite_result((k_plus - k_minus) / dp);
    }

private:
    const Model& model() const { return static_cast<const Model&>(*this); }
};

}  // namespace molvarine
