// The Mie-Grueneisen forms over the library's reference-model variant, compiled once
// here so that every member is checked against RtModel.
#include "mie_gruneisen.hpp"

#include "../rt_model.hpp"

namespace molvarine::thermal {

template struct MieGruneisen<RtModel, true>;
template struct MieGruneisen<RtModel, false>;

}  // namespace molvarine::thermal
