// Fitting an equation of state to measured states: pressure-volume observations and
// an isothermal model, or pressure-volume-temperature observations and a thermal
// model. Every observed pressure has an error; volumes and temperatures are exact, or,
// when their errors are given, fitted as latent coordinates (errors in variables).
// Errors are independent (one sigma per observation and quantity) or correlated within
// one observation (a lower Cholesky factor of its error covariance).
//
// The one call per fit that the Python binding makes (with the interpreter lock
// released; nothing here touches Python, keeps state or throws, except std::bad_alloc
// when memory runs out, which the binding turns into MemoryError):
//
//   FitResult<EosFitResult> fit::eos::fit_rt_model(
//       const RtModel& model, std::span<const std::string> parameter_names,
//       std::span<const double> initial, std::span<const double> lower, std::span<const double> upper,
//       const IsothermalObservations& observations, const LeastSquaresOptions& options);
//
//   FitResult<EosFitResult> fit::eos::fit_thermal_model(
//       const ThermalModel& model, std::span<const std::string> parameter_names,
//       std::span<const double> initial, std::span<const double> lower, std::span<const double> upper,
//       const ThermalObservations& observations, const LeastSquaresOptions& options,
//       const Executor& executor = {});
//
// A thermal fit given an executor (fit/executor.hpp) hands it the model pressures of
// each residual evaluation, point by point; the results are those of the sequential
// loop to the bit, errors included (the one of the lowest failing point). Whether a
// pass is worth handing over is the executor's choice (HandOffWhenWorth times the
// first passes). An isothermal fit stays on the calling thread: its pressures (tens of
// nanoseconds each) never repay a hand-over at the sizes fitted.
//
// The binding copies (flattens) the arrays into vectors, looks the loss up with
// `Loss::from_name` (the only check before the lock is released), fills
// LeastSquaresOptions {max_evaluations = max_nfev or absent, f_scale, ftol = gtol = xtol
// = 1e-8, loss} and the observation record below (spans over its vectors; an absent
// optional array is std::nullopt; Cholesky factors flattened row-major, n·d·d values),
// calls the function, and converts: EosFitResult::solver, predicted_pressures and the
// g x g covariance go to the result object, with the structured layout
// `latent_layout(observations, g)` (absent for a dense fit). Every check of the inputs
// (observations, bounds, options, names) happens inside the call, in the order the
// messages below list, and comes back as a FitError.
//
// The parameter names are those of the models' rebuilds (isothermal/parameters.hpp,
// thermal/parameters.hpp; "rt_eos."-prefixed for a thermal model's reference). The
// covariance is (JᵀJ)⁺ of the residuals in units of their sigmas, profiled over the
// latent coordinates; it is not scaled by the reduced chi-square.
//
// The generic entry points behind them, usable with any model and builder:
//   fit_isothermal_eos(observations, initial, lower, upper, options, build_model)
//   fit_thermal_eos_by(observations, initial, lower, upper, options, build_model, model_pressure,
//                      executor = {})
// build_model(std::span<const double> g parameters) -> FitResult<Model>;
// model.pressure(volume) or model_pressure(model, volume, temperature) -> Result<double>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../error.hpp"
#include "fit/eos_observations.hpp"
#include "fit/error.hpp"
#include "fit/executor.hpp"
#include "fit/least_squares.hpp"

namespace molvarine {
class RtModel;
class ThermalModel;
}  // namespace molvarine

namespace molvarine::fit::eos {

// The outcome of a fit. m residuals, N = g + L·n optimiser variables, g model parameters.
struct EosFitResult {
    std::optional<double> reduced_chi_square;   // chi_square / (m - N), when m > N
    std::vector<double> parameters;             // g
    std::vector<double> covariance;             // g·g, row-major, not scaled by the reduced chi-square
    std::vector<double> standard_errors;        // g; sqrt of the diagonal, 0 where it is negative or NaN
    std::vector<double> correlation;            // g·g; 0 where a standard error is 0
    std::vector<double> volumes;                // n: fitted latent or observed
    std::vector<double> predicted_pressures;    // n: fitted model at volumes (and temperatures)
    SolverResult solver;
    std::optional<std::vector<double>> temperatures;  // thermal fits: fitted latent or observed
    double chi_square = 0.0;                    // sum of squares of solver.fun
    std::int64_t degrees_of_freedom = 0;        // m - N, negative when underdetermined
    double aic = 0.0;                           // m ln(max(chi^2/m, DBL_MIN)) + 2 N
    double bic = 0.0;                           // m ln(max(chi^2/m, DBL_MIN)) + N ln m
};

// The least-squares engine's structured layout of a fit, absent when no coordinate is
// latent (a dense fit).
std::optional<StructuredLayout> latent_layout(const IsothermalObservations& observations, std::size_t g);
std::optional<StructuredLayout> latent_layout(const ThermalObservations& observations, std::size_t g);

FitResult<EosFitResult> fit_rt_model(const RtModel& model, std::span<const std::string> parameter_names,
                                     std::span<const double> initial, std::span<const double> lower,
                                     std::span<const double> upper, const IsothermalObservations& observations,
                                     const LeastSquaresOptions& options);

FitResult<EosFitResult> fit_thermal_model(const ThermalModel& model, std::span<const std::string> parameter_names,
                                          std::span<const double> initial, std::span<const double> lower,
                                          std::span<const double> upper, const ThermalObservations& observations,
                                          const LeastSquaresOptions& options, const Executor& executor = {});

// ------------------------------------------------------------------ the pieces

// Covariance, standard errors, correlation and statistics of a finished solve.
FitResult<EosFitResult> interpret_result(SolverResult solver, std::vector<double> predicted_pressures,
                                         std::vector<double> volumes, std::optional<std::vector<double>> temperatures,
                                         std::size_t g, std::size_t point_count, std::size_t latent_count);

// The engine on the optimiser vectors: dense when L = 0, structured {g, P, L} otherwise.
template <class F>
FitResult<SolverResult> solve_native(std::span<const double> x0, std::span<const double> lower,
                                     std::span<const double> upper, const LeastSquaresOptions& options, std::size_t g,
                                     std::size_t point_count, std::size_t latent_count, F&& residuals) {
    const StructuredLayout layout{g, point_count, latent_count};
    const std::optional<std::size_t> n = layout.parameter_count();
    if (g == 0 || !n || x0.size() != *n) {
        return fail(FitError::invalid_input("EOS parameter and latent-coordinate dimensions are inconsistent"));
    }
    std::optional<StructuredLayout> structured;
    if (latent_count > 0) {
        if (point_count == 0) {
            return fail(FitError::invalid_input("structured layout does not match the parameter vector"));
        }
        structured = layout;
    }
    // The engine stores the Jacobian dense, m x n, and the covariance is g x g: a size
    // beyond the address range is an allocation failure, never a wrapped product.
    const std::optional<std::size_t> m = layout.residual_count();
    const std::optional<std::size_t> cells = m ? checked_mul(*m, *n) : std::nullopt;
    const std::optional<std::size_t> covariance_cells = checked_mul(g, g);
    constexpr std::size_t max_cells = std::numeric_limits<std::size_t>::max() / sizeof(double);
    if (!cells || *cells > max_cells || !covariance_cells || *covariance_cells > max_cells) throw std::bad_alloc();
    return least_squares_internal(x0, lower, upper, options, structured, std::forward<F>(residuals));
}

namespace detail {

// An observed coordinate besides the pressure (volume, temperature) and its sigma.
struct Coordinate {
    std::span<const double> observed;
    std::optional<std::span<const double>> sigma;
};

// The fit shared by both entry points, after validation. `pressure_at(model,
// coordinates, i)` is the model pressure of observation i at its coordinates; it is
// called on `executor` when one is given, so it must be safe to call concurrently.
template <std::size_t C, class Build, class PressureAt>
FitResult<EosFitResult> fit_observations(std::span<const double> pressure, std::span<const double> pressure_sigma,
                                         const std::array<Coordinate, C>& coordinates,
                                         const std::optional<std::span<const double>>& cholesky,
                                         std::span<const double> initial, std::span<const double> lower,
                                         std::span<const double> upper, const LeastSquaresOptions& options,
                                         Build& build_model, PressureAt& pressure_at, const Executor& executor) {
    const std::size_t n = pressure.size();
    const std::size_t g = initial.size();
    std::vector<std::span<const double>> latent_blocks;
    for (const Coordinate& c : coordinates) {
        if (c.sigma) latent_blocks.push_back(c.observed);
    }
    const std::size_t latent_count = latent_blocks.size();
    auto vectors = optimizer_vectors(initial, lower, upper, latent_blocks);
    if (!vectors) return fail(std::move(vectors.error()));

    auto coordinates_at = [&](std::span<const double> x) {
        std::array<std::vector<double>, C> values;
        std::size_t offset = g;
        for (std::size_t c = 0; c < C; ++c) {
            values[c] = latent_slice(x, coordinates[c].observed, coordinates[c].sigma.has_value(), offset);
        }
        return values;
    };
    // The model pressure at every observation, in order; the first failure ends it.
    auto model_pressures = [&](const auto& model,
                               const std::array<std::vector<double>, C>& at) -> FitResult<std::vector<double>> {
        std::vector<double> p(n);
        std::size_t i = 0;
        if (executor) {
            // The points are independent. The loop below resumes at the lowest failing
            // one, whose pressure (a function of its arguments alone) fails again: the
            // error returned is the sequential loop's.
            auto point = [&](std::size_t k) {
                const Result<double> value = pressure_at(model, at, k);
                if (value) p[k] = *value;
                return value.has_value();
            };
            i = first_failure(executor, n, point);
        }
        for (; i < n; ++i) {
            const Result<double> value = pressure_at(model, at, i);
            if (!value) return fail(value.error());
            p[i] = *value;
        }
        return p;
    };
    // Model minus observation; the rows of observation i depend only on the model
    // parameters and its own latent coordinates, as the structured engine requires.
    auto residuals = [&](std::span<const double> x) -> FitResult<std::vector<double>> {
        auto model = build_model(x.first(g));
        if (!model) return fail(std::move(model.error()));
        const auto at = coordinates_at(x);
        auto p = model_pressures(*model, at);
        if (!p) return fail(std::move(p.error()));
        std::vector<double>& r_p = *p;
        for (std::size_t i = 0; i < n; ++i) r_p[i] = r_p[i] - pressure[i];
        if (cholesky) {
            // Validation made every coordinate latent.
            std::array<std::vector<double>, C + 1> raw;
            raw[0] = std::move(r_p);
            std::array<std::span<const double>, C + 1> components;
            components[0] = raw[0];
            for (std::size_t c = 0; c < C; ++c) {
                raw[c + 1].resize(n);
                for (std::size_t i = 0; i < n; ++i) raw[c + 1][i] = at[c][i] - coordinates[c].observed[i];
                components[c + 1] = raw[c + 1];
            }
            return whiten_correlated(components, C + 1, *cholesky, n);
        }
        std::vector<double> out;
        out.reserve((latent_count + 1) * n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(r_p[i] / pressure_sigma[i]);
        for (std::size_t c = 0; c < C; ++c) {
            if (!coordinates[c].sigma) continue;
            const std::span<const double> sigma = *coordinates[c].sigma;
            for (std::size_t i = 0; i < n; ++i) out.push_back((at[c][i] - coordinates[c].observed[i]) / sigma[i]);
        }
        return out;
    };

    auto solver = solve_native(vectors->x0, vectors->lower, vectors->upper, options, g, n, latent_count, residuals);
    if (!solver) return fail(std::move(solver.error()));
    const std::span<const double> x = solver->x;
    auto model = build_model(x.first(g));
    if (!model) return fail(std::move(model.error()));
    auto at = coordinates_at(x);
    auto predicted = model_pressures(*model, at);
    if (!predicted) return fail(std::move(predicted.error()));
    std::optional<std::vector<double>> temperatures;
    if constexpr (C == 2) temperatures = std::move(at[1]);
    return interpret_result(*std::move(solver), *std::move(predicted), std::move(at[0]), std::move(temperatures), g, n,
                            latent_count);
}

}  // namespace detail

// Validation (in this order): the common checks, volume_sigma, the factors (d = 2),
// factors without latent volumes; then the optimiser's vectors, the engine.
template <class Build>
FitResult<EosFitResult> fit_isothermal_eos(const IsothermalObservations& obs, std::span<const double> initial,
                                           std::span<const double> lower, std::span<const double> upper,
                                           const LeastSquaresOptions& options, Build build_model) {
    const std::size_t n = obs.pressure.size();
    if (auto ok = validate_common(obs.pressure, obs.volume, obs.pressure_sigma, n); !ok) return fail(ok.error());
    if (auto ok = validate_optional_sigma(obs.volume_sigma, n, "volume_sigma"); !ok) return fail(ok.error());
    if (auto ok = validate_cholesky(obs.observation_cholesky, n, 2); !ok) return fail(ok.error());
    if (obs.observation_cholesky && !obs.volume_sigma) {
        return fail(FitError::invalid_input("correlated pressure-volume errors require latent volumes"));
    }
    const std::array<detail::Coordinate, 1> coordinates = {detail::Coordinate{obs.volume, obs.volume_sigma}};
    auto pressure_at = [](const auto& model, const std::array<std::vector<double>, 1>& at, std::size_t i) {
        return model.pressure(at[0][i]);
    };
    return detail::fit_observations(obs.pressure, obs.pressure_sigma, coordinates, obs.observation_cholesky, initial,
                                    lower, upper, options, build_model, pressure_at, Executor{});
}

// Validation (in this order): the common checks, the temperatures, volume_sigma,
// temperature_sigma, the factors (d = 3), factors without both latent coordinates.
template <class Build, class ModelPressure>
FitResult<EosFitResult> fit_thermal_eos_by(const ThermalObservations& obs, std::span<const double> initial,
                                           std::span<const double> lower, std::span<const double> upper,
                                           const LeastSquaresOptions& options, Build build_model,
                                           ModelPressure model_pressure, const Executor& executor = {}) {
    const std::size_t n = obs.pressure.size();
    if (auto ok = validate_common(obs.pressure, obs.volume, obs.pressure_sigma, n); !ok) return fail(ok.error());
    bool temperatures_valid = obs.temperature.size() == n;
    for (std::size_t i = 0; temperatures_valid && i < n; ++i) temperatures_valid = is_positive_finite(obs.temperature[i]);
    if (!temperatures_valid) {
        return fail(FitError::invalid_input("temperature must contain one positive finite value per observation"));
    }
    if (auto ok = validate_optional_sigma(obs.volume_sigma, n, "volume_sigma"); !ok) return fail(ok.error());
    if (auto ok = validate_optional_sigma(obs.temperature_sigma, n, "temperature_sigma"); !ok) return fail(ok.error());
    if (auto ok = validate_cholesky(obs.observation_cholesky, n, 3); !ok) return fail(ok.error());
    if (obs.observation_cholesky && (!obs.volume_sigma || !obs.temperature_sigma)) {
        return fail(
            FitError::invalid_input("correlated pressure-volume-temperature errors require latent coordinates"));
    }
    const std::array<detail::Coordinate, 2> coordinates = {detail::Coordinate{obs.volume, obs.volume_sigma},
                                                           detail::Coordinate{obs.temperature, obs.temperature_sigma}};
    auto pressure_at = [&model_pressure](const auto& model, const std::array<std::vector<double>, 2>& at,
                                         std::size_t i) { return model_pressure(model, at[0][i], at[1][i]); };
    return detail::fit_observations(obs.pressure, obs.pressure_sigma, coordinates, obs.observation_cholesky, initial,
                                    lower, upper, options, build_model, pressure_at, executor);
}

}  // namespace molvarine::fit::eos
