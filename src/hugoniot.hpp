// The shock Hugoniot of a linear shock-velocity / particle-velocity relation,
// Us = c0 + s up: the states reached from (V0, rho0, P0) by one steady shock,
// evaluated at a compressed volume V <= V0 or at a particle velocity up >= 0.
// With eta = 1 - V/V0 the jump conditions give up = eta Us and
// P - P0 = rho0 Us up; the shock velocity diverges where s eta = 1.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace molvarine::hugoniot {

struct LinearUsUpHugoniot {
    double v0;    // reference volume, the unit of every volume argument
    double rho0;  // reference density
    double c0;    // intercept of the Us-up line
    double s;     // slope of the Us-up line
    double p0;    // reference pressure

    bool operator==(const LinearUsUpHugoniot&) const = default;

    // Checks V0, rho0, c0, s (positive and finite) and P0 (finite), in this order.
    static Result<LinearUsUpHugoniot> create(double v0, double rho0, double c0, double s, double p0);

    // At a volume V with 0 < V <= V0.
    Result<double> shock_velocity(double volume) const;
    Result<double> tangent_modulus(double volume) const;  // -V dP/dV along the Hugoniot
    Result<double> particle_velocity(double volume) const;
    Result<double> specific_internal_energy_change(double volume) const;
    Result<double> density(double volume) const;
    Result<double> pressure(double volume) const;

    // At a particle velocity up >= 0.
    Result<double> volume_from_particle_velocity(double particle_velocity) const;
    Result<double> pressure_from_particle_velocity(double particle_velocity) const;
    Result<double> shock_velocity_from_particle_velocity(double particle_velocity) const;

    // The compressed volume at a pressure P >= P0 (the inverse of `pressure`); a
    // non-finite pressure is an invalid parameter "pressure", a pressure below P0 or
    // beyond every representable state is outside the invertible range.
    Result<double> volume(double pressure) const;

    // "LinearUsUpHugoniot { v0: 1.0, rho0: 2.0, c0: 3.0, s: 1.5, p0: 0.0 }"
    std::string debug_string() const;
};

// The quantities that can be asked of a Hugoniot by name, and what their one
// argument is: a pressure for Volume, a particle velocity for the three
// *FromParticleVelocity, a volume for the other six.
enum class HugoniotQuantity {
    Volume,
    Pressure,
    ParticleVelocity,
    Density,
    SpecificInternalEnergyChange,
    ShockVelocity,
    TangentModulus,
    VolumeFromParticleVelocity,
    PressureFromParticleVelocity,
    ShockVelocityFromParticleVelocity,
    Unknown,
};

// The quantity of a name ("volume", "pressure", "particle_velocity", "density",
// "specific_internal_energy_change", "shock_velocity", "tangent_modulus",
// "volume_from_particle_velocity", "pressure_from_particle_velocity",
// "shock_velocity_from_particle_velocity"), compared whole and byte for byte;
// Unknown for any other text.
HugoniotQuantity hugoniot_quantity(std::string_view name);

// The quantity at `value`; Unknown is the invalid state "quantity" ("unknown shock
// Hugoniot quantity"). A pure function, safe on any thread.
Result<double> evaluate(const LinearUsUpHugoniot& h, HugoniotQuantity quantity, double value);

// A double as a structure's debug text shows it: the shortest decimal that reads
// back to the same double, positional with at least one digit after the point for
// zero and 1e-4 <= |x| < 1e16 ("11.0", "0.0001", "-0.0"), exponent form otherwise
// ("1e16", "2.5e-5", "5e-324"); "NaN", "inf", "-inf".
std::string debug_double(double x);

}  // namespace molvarine::hugoniot
