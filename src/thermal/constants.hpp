// Physical constants and unit factors of the thermal models.
#pragma once

namespace molvarine::thermal {

inline constexpr double kGasConstant = 8.31446261815324;     // J/(mol K)
inline constexpr double kEnergyPerPressureVolume = 10000.0;  // P V 1e4 is in J/mol (P in GPa, V in J/bar)

}  // namespace molvarine::thermal
