// Pressure as a cubic polynomial in density,
//     P = c0 + c1 rho + c2 rho^2 + c3 rho^3,   rho = rho0 V0 / V.
// With c3 > 0 and c2 >= 0 the cubic rises monotonically above the density where its
// slope vanishes (zero when c1 >= 0); states below that stability limit are refused.
// The model inverts itself by bisection in density, not through the volume solver.
#pragma once

#include "error.hpp"

namespace molvarine::isothermal {

struct DensityPolynomial3 {
    double c0;
    double c1;
    double c2;
    double c3;
    double v0;
    double rho0;

    bool operator==(const DensityPolynomial3&) const = default;

    // Note the argument order (V0 and rho0 first) differs from the field order.
    // Checks V0, rho0 (positive and finite), c0, c1, c2 (finite), c3 (positive and
    // finite), then c2 >= 0 and a positive slope dP/drho at rho0.
    static Result<DensityPolynomial3> create(double v0, double rho0, double c0, double c1, double c2,
                                             double c3);

    Result<double> pressure(double volume) const;
    Result<double> bulk_modulus(double volume) const;
    // The volume at a pressure, by bisection in density within 2^-48 relative width.
    Result<double> volume(double pressure) const;
    double reference_volume() const { return v0; }
    // The model has no K0 field: its bulk modulus at rho0, rho0 (c1 + 2 c2 rho0 + 3 c3 rho0^2).
    double reference_bulk_modulus() const { return ((3.0 * c3 * rho0 + 2.0 * c2) * rho0 + c1) * rho0; }
};

}  // namespace molvarine::isothermal
