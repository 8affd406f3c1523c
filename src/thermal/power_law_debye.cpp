// The model over the library's reference-model variant, compiled once here so that
// every member, the provided operations included, is checked against RtModel.
#include "power_law_debye.hpp"

#include "../rt_model.hpp"

namespace molvarine::thermal {

template struct AsymptoticPowerLawMieGruneisenDebye<RtModel>;
template struct ThermalEos<AsymptoticPowerLawMieGruneisenDebye<RtModel>>;
template struct CaloricEos<AsymptoticPowerLawMieGruneisenDebye<RtModel>>;
template struct DebyeVibrations<AsymptoticPowerLawMieGruneisenDebye<RtModel>>;

}  // namespace molvarine::thermal
