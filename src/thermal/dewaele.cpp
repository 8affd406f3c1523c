// The Dewaele model over the library's reference-model variant, compiled once here so
// that every member is checked against RtModel.
#include "dewaele.hpp"

#include "../rt_model.hpp"

namespace molvarine::thermal {

template struct Dewaele2006<RtModel>;

}  // namespace molvarine::thermal
