#include "thermal_model.hpp"

#include <array>
#include <optional>
#include <utility>

namespace molvarine {

namespace thermal {

std::string UnsupportedQuantity::message() const {
    std::string text = "quantity '";
    text.append(quantity);
    text.append("' is unavailable for this thermal model");
    return text;
}

namespace {

// Every quantity that some model offers; aliases share one entry.
enum class Quantity : std::uint8_t {
    // Offered by every model.
    Volume,
    Pressure,
    Temperature,
    BulkModulus,
    ThermalExpansivity,
    IsothermalCompressibility,
    ThermalPressure,
    ThermalPressureIncrement,
    // Caloric models.
    HeatCapacityV,
    HeatCapacityP,
    AdiabaticBulkModulus,
    GruneisenParameter,
    // Vibrational functions (Mie-Grueneisen forms, Dorogokupets-Oganov).
    ThermalEnergy,
    ThermalEntropy,
    ThermalEnthalpy,
    ThermalGibbsFreeEnergy,
    ThermalHelmholtzFreeEnergy,
    CharacteristicTemperature,
    VibrationalPressure,
    // Dewaele: the three parts of the thermal-pressure increment.
    AnharmonicPressureIncrement,
    ElectronicPressureIncrement,
    VibrationalPressureIncrement,
    // Dorogokupets-Oganov.
    AbsoluteThermalPressure,
    // Anharmonic Debye: the functions of its total Helmholtz energy.
    Entropy,
    InternalEnergy,
    HelmholtzFreeEnergy,
};

struct NamedQuantity {
    std::string_view name;
    Quantity quantity;
};

constexpr NamedQuantity kNames[] = {
    {"volume", Quantity::Volume},
    {"pressure", Quantity::Pressure},
    {"temperature", Quantity::Temperature},
    {"bulk_modulus", Quantity::BulkModulus},
    {"thermal_expansivity", Quantity::ThermalExpansivity},
    {"isothermal_compressibility", Quantity::IsothermalCompressibility},
    {"thermal_pressure", Quantity::ThermalPressure},
    {"thermal_pressure_increment", Quantity::ThermalPressureIncrement},
    {"heat_capacity_v", Quantity::HeatCapacityV},
    {"molar_heat_capacity_v", Quantity::HeatCapacityV},
    {"heat_capacity_p", Quantity::HeatCapacityP},
    {"molar_heat_capacity_p", Quantity::HeatCapacityP},
    {"adiabatic_bulk_modulus", Quantity::AdiabaticBulkModulus},
    {"gruneisen_parameter", Quantity::GruneisenParameter},
    {"thermal_energy", Quantity::ThermalEnergy},
    {"thermal_internal_energy", Quantity::ThermalEnergy},
    {"thermal_entropy", Quantity::ThermalEntropy},
    {"thermal_enthalpy", Quantity::ThermalEnthalpy},
    {"thermal_gibbs_free_energy", Quantity::ThermalGibbsFreeEnergy},
    {"thermal_helmholtz_free_energy", Quantity::ThermalHelmholtzFreeEnergy},
    {"characteristic_temperature", Quantity::CharacteristicTemperature},
    {"vibrational_pressure", Quantity::VibrationalPressure},
    {"anharmonic_pressure_increment", Quantity::AnharmonicPressureIncrement},
    {"electronic_pressure_increment", Quantity::ElectronicPressureIncrement},
    {"vibrational_pressure_increment", Quantity::VibrationalPressureIncrement},
    {"absolute_thermal_pressure", Quantity::AbsoluteThermalPressure},
    {"entropy", Quantity::Entropy},
    {"internal_energy", Quantity::InternalEnergy},
    {"helmholtz_free_energy", Quantity::HelmholtzFreeEnergy},
};

std::optional<Quantity> find_quantity(std::string_view name) {
    for (const NamedQuantity& entry : kNames) {
        if (entry.name == name) return entry.quantity;
    }
    return std::nullopt;
}

// A quantity answered, or nothing when the model does not offer it. Each family below
// lists what it offers and falls back on the next one for the rest; nothing is
// computed for a quantity that is not offered.
using Answer = std::optional<Result<double>>;

constexpr double kBulkModulusStep = 1e-6;
constexpr double kExpansivityStep = 1e-5;

// The eight quantities of every model: the model's own operation where it has one
// (the multi-oscillator temperature, the reference-state bulk modulus), else the
// provided one.
template <class Model>
Answer common(const Model& m, Quantity q, double first, double second) {
    switch (q) {
        case Quantity::Volume:
            return m.volume(first, second);
        case Quantity::Pressure:
            return m.pressure(first, second);
        case Quantity::Temperature:
            return m.temperature(first, second);
        case Quantity::BulkModulus:
            return m.bulk_modulus(first, second, kBulkModulusStep);
        case Quantity::ThermalExpansivity:
            return m.thermal_expansivity(first, second, kExpansivityStep);
        case Quantity::IsothermalCompressibility:
            return m.isothermal_compressibility(first, second);
        case Quantity::ThermalPressure:
            return m.thermal_pressure(first, second);
        case Quantity::ThermalPressureIncrement:
            return m.thermal_pressure_increment(first, second);
        default:
            return std::nullopt;
    }
}

// Cp, K_S and the Grueneisen parameter of a caloric model, with its heat capacity.
// The Grueneisen parameter is the model's closed form where it has one.
template <class Model>
Answer caloric(const Model& m, Quantity q, double first, double second) {
    switch (q) {
        case Quantity::HeatCapacityV:
            return m.molar_heat_capacity_v(first, second);
        case Quantity::HeatCapacityP:
            return m.molar_heat_capacity_p(first, second);
        case Quantity::AdiabaticBulkModulus:
            return m.adiabatic_bulk_modulus(first, second);
        case Quantity::GruneisenParameter:
            return m.gruneisen_parameter(first, second);
        default:
            return common(m, q, first, second);
    }
}

// The Mie-Grueneisen forms with energy functions: Debye and Einstein, variable q,
// asymptotic power law.
template <class Model>
Answer mie_gruneisen(const Model& m, Quantity q, double first, double second) {
    switch (q) {
        case Quantity::ThermalEnergy:
            return m.thermal_energy(first, second);
        case Quantity::ThermalEntropy:
            return m.thermal_entropy(first, second);
        case Quantity::ThermalEnthalpy:
            return m.thermal_enthalpy(first, second);
        case Quantity::ThermalGibbsFreeEnergy:
            return m.thermal_gibbs_free_energy(first, second);
        case Quantity::ThermalHelmholtzFreeEnergy:
            return m.thermal_helmholtz_free_energy(first, second);
        case Quantity::CharacteristicTemperature:
            return m.characteristic_temperature(first);
        case Quantity::VibrationalPressure:
            return m.vibrational_pressure(first, second);
        default:
            return caloric(m, q, first, second);
    }
}

template <class E>
Answer answer(const thermal::AsymptoticPowerLawMieGruneisenDebye<E>& m, Quantity q, double first, double second) {
    return mie_gruneisen(m, q, first, second);
}

template <class E>
Answer answer(const thermal::VariableQMieGruneisenDebye<E>& m, Quantity q, double first, double second) {
    return mie_gruneisen(m, q, first, second);
}

template <class E, bool Debye>
Answer answer(const thermal::MieGruneisen<E, Debye>& m, Quantity q, double first, double second) {
    return mie_gruneisen(m, q, first, second);
}

// No heat capacities: the Grueneisen parameter, theta and the three parts of the
// increment.
template <class E>
Answer answer(const thermal::Dewaele2006<E>& m, Quantity q, double first, double second) {
    switch (q) {
        case Quantity::GruneisenParameter:
            return m.gruneisen_parameter(first);
        case Quantity::CharacteristicTemperature:
            return m.characteristic_temperature(first);
        case Quantity::AnharmonicPressureIncrement:
            return m.quadratic_pressure_increment(first, second, m.anharmonic_a, m.anharmonic_m);
        case Quantity::ElectronicPressureIncrement:
            return m.quadratic_pressure_increment(first, second, m.electronic_e, m.electronic_g);
        case Quantity::VibrationalPressureIncrement:
            return m.vibrational_pressure_increment(first, second);
        default:
            return common(m, q, first, second);
    }
}

// F, E, S and Cv are members of one tuple: each fails whenever the tuple does.
template <class E>
Answer answer(const thermal::DorogokupetsOganov2007<E>& m, Quantity q, double first, double second) {
    auto member = [&](double thermal::ThermodynamicTerms::*field) -> Result<double> {
        MOLVARINE_TRY(terms, m.thermodynamic_terms(first, second));
        return terms.*field;
    };
    switch (q) {
        case Quantity::HeatCapacityV:
            return member(&thermal::ThermodynamicTerms::heat_capacity_v);
        case Quantity::ThermalEnergy:
            return member(&thermal::ThermodynamicTerms::internal_energy);
        case Quantity::ThermalEntropy:
            return member(&thermal::ThermodynamicTerms::entropy);
        case Quantity::ThermalHelmholtzFreeEnergy:
            return member(&thermal::ThermodynamicTerms::helmholtz_free_energy);
        case Quantity::ThermalEnthalpy:
            return m.thermal_enthalpy(first, second);
        case Quantity::ThermalGibbsFreeEnergy:
            return m.thermal_gibbs_free_energy(first, second);
        case Quantity::AbsoluteThermalPressure:
            return m.absolute_nonreference_pressure(first, second);
        default:
            return caloric(m, q, first, second);
    }
}

// The functions of the total Helmholtz energy; no "thermal_energy" (its energy is
// "internal_energy").
template <class E>
Answer answer(const thermal::DebyeAnharmonicHelmholtz<E>& m, Quantity q, double first, double second) {
    switch (q) {
        case Quantity::Entropy:
            return m.entropy(first, second);
        case Quantity::InternalEnergy:
            return m.internal_energy(first, second);
        case Quantity::HelmholtzFreeEnergy:
            return m.helmholtz_free_energy(first, second);
        case Quantity::ThermalHelmholtzFreeEnergy:
            return m.thermal_helmholtz_free_energy(first, second);
        default:
            return caloric(m, q, first, second);
    }
}

// Both reference models: the Einstein Cv and gamma = 1e4 V alpha0 K0 / xi0 in closed form.
template <class E>
Answer answer(const thermal::HollandPowellThermalPressure<E>& m, Quantity q, double first, double second) {
    return caloric(m, q, first, second);
}

// The six models with the common quantities only.
template <class Model>
Answer answer(const Model& m, Quantity q, double first, double second) {
    return common(m, q, first, second);
}

}  // namespace

}  // namespace thermal

namespace {

// In variant order.
constexpr std::array<std::string_view, ThermalModel::kVariantCount> kModelNames = {
    "AsymptoticPowerLawMieGruneisenDebye",
    "VariableQMieGruneisenDebye",
    "Dewaele2006",
    "DorogokupetsOganov2007",
    "LinearThermalPressure",
    "DebyeQuadraticThermalPressure",
    "DebyeAnharmonicHelmholtz",
    "LogVolumeThermalPressure",
    "SecondOrderTaylorThermalPressure",
    "MieGruneisenDebye",
    "MieGruneisenEinstein",
    "HollandPowellThermalPressure",
    "ThermalModifiedTait",
    "MultiOscillatorGruneisenThermalEOS",
    "ThermalReferenceStateEOS",
};

}  // namespace

std::string_view ThermalModel::model_name(Tag tag) {
    return kModelNames[static_cast<std::size_t>(tag)];
}

thermal::Evaluation ThermalModel::evaluate(std::string_view quantity, double first, double second) const {
    const thermal::UnsupportedQuantity unsupported{quantity};
    const auto q = thermal::find_quantity(quantity);
    if (!q) return std::unexpected(unsupported);
    const thermal::Answer a =
        std::visit([&](const auto& m) { return thermal::answer(m, *q, first, second); }, model_);
    if (!a) return std::unexpected(unsupported);
    if (!*a) return std::unexpected(a->error());
    return **a;
}

Result<double> ThermalModel::volume_with_dac_confinement(double cold_pressure, double temperature,
                                                         double f_dac) const {
    return std::visit([&](const auto& m) { return m.volume_with_dac_confinement(cold_pressure, temperature, f_dac); },
                      model_);
}

}  // namespace molvarine
