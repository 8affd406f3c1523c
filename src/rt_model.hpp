// RtModel: any one of the seventeen isothermal models, held by value, answering the
// isothermal interface by dispatch on the held model, plus the two reference-state
// derivations that thermal models use (new V0 and K0; shifted K0').
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <variant>

#include "error.hpp"
#include "fit/error.hpp"
#include "isothermal/baonza.hpp"
#include "isothermal/density_polynomial.hpp"
#include "isothermal/finite_strain.hpp"
#include "isothermal/modified_tait.hpp"
#include "isothermal/morse_family.hpp"
#include "isothermal/vinet_family.hpp"
#include "isothermal_eos.hpp"

namespace molvarine {

class RtModel : public IsothermalEos<RtModel> {
public:
    // The fixed tag order: every table and dispatch over the variants follows it.
    using Variant = std::variant<isothermal::Baonza, isothermal::DensityPolynomial3, isothermal::BM2,
                                 isothermal::BM3, isothermal::BM4, isothermal::Morse3, isothermal::Murnaghan,
                                 isothermal::SecondOrderMurnaghan, isothermal::ModifiedTait,
                                 isothermal::NaturalStrain2, isothermal::NaturalStrain3,
                                 isothermal::NaturalStrain4, isothermal::RydbergStacey, isothermal::SunMorse3,
                                 isothermal::SunMorse4, isothermal::Vinet, isothermal::Holzapfel>;
    enum class Tag : std::size_t {
        Baonza, DensityPolynomial3, BM2, BM3, BM4, Morse3, Murnaghan, SecondOrderMurnaghan, ModifiedTait,
        NaturalStrain2, NaturalStrain3, NaturalStrain4, RydbergStacey, SunMorse3, SunMorse4, Vinet, Holzapfel,
    };

    // Holds an already validated model (from its `create`).
    template <class Model>
        requires std::is_constructible_v<Variant, Model>
    RtModel(Model model) : model_(std::move(model)) {}

    // Equal when the same variant holds equal fields.
    bool operator==(const RtModel&) const = default;

    Tag tag() const { return static_cast<Tag>(model_.index()); }
    const Variant& model() const { return model_; }
    template <class Model>
    const Model* get_if() const { return std::get_if<Model>(&model_); }

    Result<double> pressure(double volume) const;
    // The Murnaghan bulk modulus is formed here: exp(K0' ln(V0/V)) K0.
    Result<double> bulk_modulus(double volume) const;
    // Closed form for the second-order Murnaghan, the polynomial's own bisection in
    // density, the volume solver from V0 for the other fifteen.
    Result<double> volume(double pressure) const;

    // V0 of the held model (the fifth field of the density polynomial).
    double reference_volume() const;
    // K0 of the held model; for the density polynomial its bulk modulus at rho0,
    // rho0 (c1 + 2 c2 rho0 + 3 c3 rho0^2).
    double reference_bulk_modulus() const;

    // The same variant with reference volume V0 and bulk modulus K0, rebuilt through
    // the validation that made it.
    Result<RtModel> with_reference_state(double v0, double k0) const;
    // The same variant with K0' + shift; a zero shift returns an unchanged copy.
    Result<RtModel> with_pressure_derivative_shift(double shift) const;

    // The same variant with each named parameter (isothermal/parameters.hpp) set to its
    // value and every other field kept, rebuilt through the model's validation; the
    // first occurrence of a repeated name wins. Every name is checked before any value
    // is read. Errors: the list checks as invalid input, a refused value as the wrapped
    // model error.
    fit::FitResult<RtModel> with_parameters(std::span<const std::string> names,
                                            std::span<const double> values) const;

private:
    Variant model_;
};

static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(RtModel::Tag::DensityPolynomial3),
                                                        RtModel::Variant>,
                             isothermal::DensityPolynomial3>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(RtModel::Tag::Holzapfel),
                                                        RtModel::Variant>,
                             isothermal::Holzapfel>);
static_assert(std::variant_size_v<RtModel::Variant> == 17);

}  // namespace molvarine
