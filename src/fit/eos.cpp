/*
 * Turns the generic fitting templates into the two concrete entry points and turns a finished
 * solve into an EosFitResult. latent_layout tells callers which structured layout the engine used,
 * if any. interpret_result chooses the structured or the dense covariance routine and derives
 * standard errors and correlations from the covariance. It then adds chi-square statistics and
 * moves the solver's vectors into the result. The model wrappers only bind a rebuild lambda (and,
 * for thermal fits, a pressure adapter) and delegate.
 */
#include "fit/eos.hpp"

#include <cmath>

#include "fit/covariance.hpp"
#include "rt_model.hpp"
#include "thermal/thermal_model.hpp"

namespace molvarine::fit::eos {

std::optional<StructuredLayout> latent_layout(const IsothermalObservations& observations, std::size_t g) {
    // Only the volume can be latent in an isothermal fit, so the layout is {g, P, 1} or nothing.
    if (!observations.volume_sigma) return std::nullopt;
    return StructuredLayout{g, observations.pressure.size(), 1};
}

std::optional<StructuredLayout> latent_layout(const ThermalObservations& observations, std::size_t g) {
    // The latent count is 0, 1 or 2. With both sigmas given it is 2, so each point contributes 3
    // residual rows and 2 latent columns.
    const std::size_t latent = (observations.volume_sigma ? 1u : 0u) + (observations.temperature_sigma ? 1u : 0u);
    if (latent == 0) return std::nullopt;
    return StructuredLayout{g, observations.pressure.size(), latent};
}

FitResult<EosFitResult> interpret_result(SolverResult solver, std::vector<double> predicted_pressures,
                                         std::vector<double> volumes, std::optional<std::vector<double>> temperatures,
                                         std::size_t g, std::size_t point_count, std::size_t latent_count) {
    // With latent coordinates they are profiled out point by point; a dense fit has
    // only the model parameters.
    auto covariance = latent_count > 0
                          ? parameter_covariance_structured(solver.jac, StructuredLayout{g, point_count, latent_count})
                          : parameter_covariance(solver.jac, solver.residual_count, g, g);
    // The dense call passes k = n = g, so no column is profiled out. Any error from either routine
    // is returned before any field is filled.
    if (!covariance) return fail(std::move(covariance.error()));

    EosFitResult result;
    result.standard_errors.resize(g);
    for (std::size_t i = 0; i < g; ++i) {
        const double c = (*covariance)[i * g + i];
        // A negative or NaN variance gives 0.
        result.standard_errors[i] = c > 0.0 ? std::sqrt(c) : 0.0;
    }
    result.correlation.assign(g * g, 0.0);
    for (std::size_t i = 0; i < g; ++i) {
        for (std::size_t j = 0; j < g; ++j) {
            const double s = result.standard_errors[i] * result.standard_errors[j];
            // The entry stays 0 where either error is 0. For example, errors 2 and 0.5 with
            // covariance 0.3 give 0.3 / 1 = 0.3.
            if (s > 0.0) result.correlation[i * g + j] = (*covariance)[i * g + j] / s;
        }
    }
    // The full optimiser size N = g + L·P is passed, so the degrees of freedom count the latent
    // coordinates.
    auto statistics = fit_statistics(solver.fun, solver.x.size());
    if (!statistics) return fail(std::move(statistics.error()));
    result.chi_square = statistics->chi_square;
    result.degrees_of_freedom = statistics->degrees_of_freedom;
    result.reduced_chi_square = statistics->reduced_chi_square;
    result.aic = statistics->aic;
    result.bic = statistics->bic;

    result.covariance = *std::move(covariance);
    // x holds the g model parameters first, and the latent coordinates follow them.
    result.parameters.assign(solver.x.begin(), solver.x.begin() + static_cast<std::ptrdiff_t>(g));
    result.volumes = std::move(volumes);
    result.predicted_pressures = std::move(predicted_pressures);
    result.temperatures = std::move(temperatures);
    result.solver = std::move(solver);
    return result;
}

FitResult<EosFitResult> fit_rt_model(const RtModel& model, std::span<const std::string> parameter_names,
                                     std::span<const double> initial, std::span<const double> lower,
                                     std::span<const double> upper, const IsothermalObservations& observations,
                                     const LeastSquaresOptions& options) {
    // The lambda captures model and names by reference. It is only used inside the call below,
    // while both are alive.
    auto build = [&](std::span<const double> values) { return model.with_parameters(parameter_names, values); };
    return fit_isothermal_eos(observations, initial, lower, upper, options, build);
}

FitResult<EosFitResult> fit_thermal_model(const ThermalModel& model, std::span<const std::string> parameter_names,
                                          std::span<const double> initial, std::span<const double> lower,
                                          std::span<const double> upper, const ThermalObservations& observations,
                                          const LeastSquaresOptions& options, const Executor& executor) {
    auto build = [&](std::span<const double> values) { return model.with_parameters(parameter_names, values); };
    // This adapter gives the generic thermal fit a uniform pressure call. It may run concurrently
    // on the executor.
    auto pressure = [](const ThermalModel& m, double volume, double temperature) {
        return m.pressure(volume, temperature);
    };
    return fit_thermal_eos_by(observations, initial, lower, upper, options, build, pressure, executor);
}

}  // namespace molvarine::fit::eos
