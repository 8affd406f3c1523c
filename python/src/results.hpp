// The result classes of the fitting functions: "LeastSquaresResult" (every least-squares
// fit), "LinearPropagation" and "MonteCarloSummary". Each instance owns its values and
// never changes; every property returns a new Python object.
#pragma once

#include "py.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "fit/error.hpp"
#include "fit/uncertainty.hpp"

namespace molvarine::py {

struct LeastSquaresPayload {
    std::optional<fit::StructuredLayout> layout;                // present for a structured fit
    fit::SolverResult solver;
    std::optional<std::vector<double>> predicted_pressure;      // native EOS fits only
    std::optional<std::vector<double>> parameter_covariance;    // native EOS fits only (k x k)
    std::size_t parameter_count = 0;                            // k: the covariance's side
};

// New instances holding the given values (new references, or nullptr with an exception).
PyObject* new_least_squares_result(LeastSquaresPayload&& payload) noexcept;
PyObject* new_linear_propagation(fit::LinearPropagation&& result, std::size_t output_count) noexcept;
PyObject* new_monte_carlo_summary(fit::MonteCarloSummary&& result, std::size_t parameter_count) noexcept;

}  // namespace molvarine::py
