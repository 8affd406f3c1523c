// The solver options of every least-squares entry point: the loss looked up by name
// (its failure is the one error raised before the fit starts) and the fixed
// tolerances.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "args.hpp"
#include "fit/error.hpp"

namespace molvarine::py {

inline fit::FitResult<fit::LeastSquaresOptions> least_squares_options(const DefaultedText& loss, double f_scale,
                                                                      std::optional<std::size_t> max_nfev) {
    auto found = fit::Loss::from_name(loss.view());
    if (!found) return fit::fail(std::move(found.error()));
    fit::LeastSquaresOptions options;
    options.max_evaluations = max_nfev;
    options.f_scale = f_scale;
    options.ftol = options.gtol = options.xtol = 1e-8;
    options.loss = *found;
    return options;
}

}  // namespace molvarine::py
