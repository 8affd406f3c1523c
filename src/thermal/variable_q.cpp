// The model over the library's reference-model variant, compiled once here so that
// every member, the provided operations included, is checked against RtModel.
#include "variable_q.hpp"

#include "../rt_model.hpp"

namespace molvarine::thermal {

template struct VariableQMieGruneisenDebye<RtModel>;
template struct ThermalEos<VariableQMieGruneisenDebye<RtModel>>;
template struct CaloricEos<VariableQMieGruneisenDebye<RtModel>>;
template struct DebyeVibrations<VariableQMieGruneisenDebye<RtModel>>;

}  // namespace molvarine::thermal
