// Scaffolding shared by the tests of thermal models: the gas constant and a Vinet
// reference isotherm. Only what several thermal test files would otherwise write again
// in the same words lives here.
#pragma once

#include "rt_model.hpp"
#include "test_support.hpp"

namespace molvarine::test_support {

// J/(mol K), typed here rather than taken from the library.
inline constexpr double kR = 8.31446261815324;

// Reference volume of the thermal tests' isotherms, cm^3/mol.
inline constexpr double kV0 = 11.248;

// A Vinet isotherm (V0 11.248, K0 160, K0' 4) in the library's reference-model variant.
inline RtModel vinet_isotherm() { return RtModel(*isothermal::Vinet::create(kV0, 160.0, 4.0)); }

}  // namespace molvarine::test_support
