// The Dorogokupets-Oganov model over the library's reference-model variant, compiled once here so
// that every member is checked against RtModel.
#include "dorogokupets_oganov.hpp"

#include "../rt_model.hpp"

namespace molvarine::thermal {

template struct DorogokupetsOganov2007<RtModel>;

}  // namespace molvarine::thermal
