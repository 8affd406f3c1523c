// The model over the library's reference-model variant, compiled once here so that
// every member, the provided operations included, is checked against RtModel.
#include "debye_quadratic.hpp"

#include "../rt_model.hpp"

namespace molvarine::thermal {

template struct DebyeQuadraticThermalPressure<RtModel>;
template struct ThermalEos<DebyeQuadraticThermalPressure<RtModel>>;

}  // namespace molvarine::thermal
