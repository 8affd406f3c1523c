// The solvers are templates over the function (root.hpp); this unit only checks
// that the header stands alone.
#include "root.hpp"
#include "thermal/interfaces.hpp"
