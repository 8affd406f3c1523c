// The multi-oscillator model over the library's reference-model variant, compiled once here so
// that every member is checked against RtModel.
#include "multi_oscillator.hpp"

#include "../rt_model.hpp"

namespace molvarine::thermal {

template struct MultiOscillatorGruneisen<RtModel>;

}  // namespace molvarine::thermal
