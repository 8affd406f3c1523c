// ThermalModel: any one of the fifteen thermal models, held by value over its
// reference isotherm, with the quantity dispatch that the Python class uses.
//
// `evaluate` picks a quantity by its name, exactly as given (case-sensitive, whole,
// untrimmed), and answers it from two numbers whose meaning depends on the quantity:
//
//   "volume"        (pressure, temperature)
//   "temperature"   (pressure, volume)
//   every other     (volume, temperature); the volume-only quantities
//                   ("characteristic_temperature", and the closed-form
//                   "gruneisen_parameter" of the Mie-Grueneisen, Dewaele and
//                   Holland-Powell forms) never read the second number.
//
// A name the held model does not offer is refused before any number is looked at,
// so that a mistyped quantity reports itself even when the numbers are NaN. The
// outcome is a value, a library error, or that refusal.
//
// A plain immutable value: copies are independent, and any number of threads may
// evaluate one value at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "../error.hpp"
#include "../fit/error.hpp"
#include "../isothermal/modified_tait.hpp"
#include "../rt_model.hpp"
#include "anharmonic_debye.hpp"
#include "debye_quadratic.hpp"
#include "dewaele.hpp"
#include "dorogokupets_oganov.hpp"
#include "holland_powell.hpp"
#include "linear.hpp"
#include "mie_gruneisen.hpp"
#include "multi_oscillator.hpp"
#include "power_law_debye.hpp"
#include "reference_state.hpp"
#include "taylor.hpp"
#include "variable_q.hpp"

namespace molvarine {

namespace thermal {

// A quantity name that the held model does not offer. `quantity` views the caller's
// text, unchanged; it lives as long as that text does.
struct UnsupportedQuantity {
    std::string_view quantity;

    // "quantity '<name>' is unavailable for this thermal model", the name byte for byte.
    std::string message() const;

    friend bool operator==(const UnsupportedQuantity&, const UnsupportedQuantity&) = default;
};

using EvaluationFailure = std::variant<error::EosError, UnsupportedQuantity>;

// The outcome of `ThermalModel::evaluate`: a value, a library error, or the refusal of
// the quantity name.
using Evaluation = std::expected<double, EvaluationFailure>;

}  // namespace thermal

class ThermalModel {
public:
    // The fixed variant order: every table over the thermal models follows it.
    using Variant = std::variant<thermal::AsymptoticPowerLawMieGruneisenDebye<RtModel>,
                                 thermal::VariableQMieGruneisenDebye<RtModel>,
                                 thermal::Dewaele2006<RtModel>,
                                 thermal::DorogokupetsOganov2007<RtModel>,
                                 thermal::LinearThermalPressure<RtModel>,
                                 thermal::DebyeQuadraticThermalPressure<RtModel>,
                                 thermal::DebyeAnharmonicHelmholtz<RtModel>,
                                 thermal::LogVolumeThermalPressure<RtModel>,
                                 thermal::SecondOrderTaylorThermalPressure<RtModel>,
                                 thermal::MieGruneisenDebye<RtModel>,
                                 thermal::MieGruneisenEinstein<RtModel>,
                                 thermal::HollandPowellThermalPressure<RtModel>,
                                 thermal::HollandPowellThermalPressure<isothermal::ModifiedTait>,
                                 thermal::MultiOscillatorGruneisen<RtModel>,
                                 thermal::ThermalReferenceState<RtModel>>;
    // The variant names, which are also the model names.
    enum class Tag : std::size_t {
        AsymptoticPowerLawMieGruneisenDebye,
        VariableQMieGruneisenDebye,
        Dewaele2006,
        DorogokupetsOganov2007,
        LinearThermalPressure,
        DebyeQuadraticThermalPressure,
        DebyeAnharmonicHelmholtz,
        LogVolumeThermalPressure,
        SecondOrderTaylorThermalPressure,
        MieGruneisenDebye,
        MieGruneisenEinstein,
        HollandPowellThermalPressure,
        ThermalModifiedTait,
        MultiOscillatorGruneisenThermalEOS,
        ThermalReferenceStateEOS,
    };
    static constexpr std::size_t kVariantCount = 15;

    // Holds an already validated model (from its `create`).
    template <class Model>
        requires std::is_constructible_v<Variant, Model>
    ThermalModel(Model model) : model_(std::move(model)) {}

    Tag tag() const { return static_cast<Tag>(model_.index()); }
    const Variant& model() const { return model_; }
    template <class Model>
    const Model* get_if() const {
        return std::get_if<Model>(&model_);
    }

    // "MieGruneisenDebye", "ThermalModifiedTait", ...: the name of the variant.
    std::string_view model_name() const { return model_name(tag()); }
    static std::string_view model_name(Tag tag);

    // The named quantity from (first, second), in the order the table above gives.
    thermal::Evaluation evaluate(std::string_view quantity, double first, double second) const;

    // The volume at which P(V, T) minus the fraction f_dac of the thermal-pressure
    // increment that a diamond-anvil cell takes up equals cold_pressure; searched
    // from V0 of the reference model (for the reference-state model, V0 at tr).
    Result<double> volume_with_dac_confinement(double cold_pressure, double temperature, double f_dac) const;

    // The same variant with each named parameter set to its value (own names, and the
    // reference model's as "rt_eos." followed by its name), rebuilt over a rebuilt
    // reference through the model's validation (thermal/parameters.hpp).
    fit::FitResult<ThermalModel> with_parameters(std::span<const std::string> names,
                                                 std::span<const double> values) const;

    // P(V, T) of the held model: its thermal pressure, then the reference pressure,
    // then the sum, the first error returned.
    Result<double> pressure(double volume, double temperature) const;

private:
    Variant model_;
};

static_assert(std::variant_size_v<ThermalModel::Variant> == ThermalModel::kVariantCount);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ThermalModel::Tag::Dewaele2006),
                                                        ThermalModel::Variant>,
                             thermal::Dewaele2006<RtModel>>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ThermalModel::Tag::MieGruneisenDebye),
                                                        ThermalModel::Variant>,
                             thermal::MieGruneisenDebye<RtModel>>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ThermalModel::Tag::ThermalModifiedTait),
                                                        ThermalModel::Variant>,
                             thermal::HollandPowellThermalPressure<isothermal::ModifiedTait>>);
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ThermalModel::Tag::ThermalReferenceStateEOS),
                                              ThermalModel::Variant>,
                   thermal::ThermalReferenceState<RtModel>>);

}  // namespace molvarine
