// The model over the library's reference-model variant, compiled once here so that
// every member, the provided operations included, is checked against RtModel.
#include "anharmonic_debye.hpp"

#include "../rt_model.hpp"

namespace molvarine::thermal {

template struct DebyeAnharmonicHelmholtz<RtModel>;
template struct ThermalEos<DebyeAnharmonicHelmholtz<RtModel>>;
template struct CaloricEos<DebyeAnharmonicHelmholtz<RtModel>>;

}  // namespace molvarine::thermal
