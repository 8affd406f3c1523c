// The native EOS fits, fit_rt_eos_native and fit_thermal_eos_native: an "RtEos" or
// "ThermalEos" template fitted to P-V(-T) observations by the library's fitting
// problems, with no call back into Python. Every input is converted and copied while
// the interpreter lock is held; the whole fit then runs with the lock released, so
// other Python threads go on meanwhile and may change the arrays passed in without
// effect on the fit. A thermal fit computes its pressures on the module's worker pool
// when a pass over them is long enough to repay the hand-over.
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "args.hpp"
#include "arrays.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "fit/eos.hpp"
#include "fit/executor.hpp"
#include "fit_options.hpp"
#include "pool.hpp"
#include "results.hpp"
#include "rt_model.hpp"
#include "thermal/thermal_model.hpp"

namespace molvarine::py {

namespace {

// The values of an optional array argument, copied; nothing when it was not given.
std::optional<std::vector<double>> optional_values(const std::optional<ArrayArg>& array) {
    if (!array) return std::nullopt;
    return values_of(array->view());
}

std::optional<std::span<const double>> optional_span(const std::optional<std::vector<double>>& values) {
    if (!values) return std::nullopt;
    return std::span<const double>(*values);
}

// The worker pool as a fit's executor; the fit's own thread computes pressures too. It
// holds no interpreter lock, as the pool requires; from a pool worker the pool runs
// the ranges inline, and a forked child makes its own pool.
void run_on_pool(void*, std::size_t n, fit::Executor::RangeFn range, void* context) {
    pool::run_helping(n, range, context);
}
constexpr fit::Executor kPoolExecutor{&run_on_pool, nullptr};

// The shortest pass over a fit's pressures worth handing to the pool. Measured with
// fits of a closed-form model (Holland-Powell) of growing size on an 8-processor
// machine: a pass breaks even on the pool at about 25 us with 2 threads and 40 us
// with 8 (waking and gathering the workers costs 15-30 us); from 50 us on it is faster
// at every pool size. A Debye-type model passes it with about ten points.
constexpr std::chrono::microseconds kPoolPassWorth{50};

// The model parameters' start and bounds, copied in the order of the signature.
struct ParameterVectors {
    std::vector<double> initial, lower, upper;
};

// Runs `fit` (which touches no Python object) with the interpreter lock released and
// turns its outcome into a result object once the lock is held again. A C++ exception
// (memory exhausted) leaves through the release guard, which re-attaches first.
template <class Fit>
PyObject* run_released(std::size_t g, std::optional<fit::StructuredLayout> layout, Fit&& fit) {
    fit::FitResult<fit::eos::EosFitResult> outcome = [&] {
        Released unlocked;
        return fit();
    }();
    if (!outcome) return raise_fit_error(std::move(outcome.error()));
    fit::eos::EosFitResult& result = *outcome;
    return new_least_squares_result(LeastSquaresPayload{std::move(layout), std::move(result.solver),
                                                        std::move(result.predicted_pressures),
                                                        std::move(result.covariance), g});
}

MOLVARINE_ENTRY(fit_rt_eos_native) {
    MOLVARINE_SIGNATURE_OPTIONAL(sig, "fit_rt_eos_native", 8, "model", "parameter_names", "initial", "lower", "upper",
                                 "pressure", "volume", "pressure_sigma", "volume_sigma", "observation_cholesky", "loss",
                                 "f_scale", "max_nfev");
    return guarded([&]() -> PyObject* {
        RtEosArg model;
        TextList names;
        ArrayArg initial, lower, upper, pressure, volume, pressure_sigma;
        std::optional<ArrayArg> volume_sigma, cholesky;
        DefaultedText loss("linear");
        Defaulted<double> f_scale{1.0};
        std::optional<std::size_t> max_nfev;
        if (!parse(sig, args, nargs, kwnames, &model, &names, &initial, &lower, &upper, &pressure, &volume,
                   &pressure_sigma, &volume_sigma, &cholesky, &loss, &f_scale, &max_nfev)) {
            return nullptr;
        }
        // Each array is read once, here, with the lock held and no Python code between
        // taking its layout and copying it.
        const ParameterVectors parameters{values_of(initial.view()), values_of(lower.view()),
                                          values_of(upper.view())};
        const std::vector<double> p = values_of(pressure.view());
        const std::vector<double> v = values_of(volume.view());
        const std::vector<double> sp = values_of(pressure_sigma.view());
        const std::optional<std::vector<double>> sv = optional_values(volume_sigma);
        const std::optional<std::vector<double>> factors = optional_values(cholesky);

        auto options = least_squares_options(loss, f_scale.value, max_nfev);
        if (!options) return raise_fit_error(std::move(options.error()));
        const RtModel template_model = *model.model;

        const fit::eos::IsothermalObservations observations{p, v, sp, optional_span(sv), optional_span(factors)};
        const std::size_t g = parameters.initial.size();
        return run_released(g, fit::eos::latent_layout(observations, g), [&] {
            return fit::eos::fit_rt_model(template_model, names.items, parameters.initial, parameters.lower,
                                          parameters.upper, observations, *options);
        });
    });
}

MOLVARINE_ENTRY(fit_thermal_eos_native) {
    MOLVARINE_SIGNATURE_OPTIONAL(sig, "fit_thermal_eos_native", 9, "model", "parameter_names", "initial", "lower",
                                 "upper", "pressure", "volume", "temperature", "pressure_sigma", "volume_sigma",
                                 "temperature_sigma", "observation_cholesky", "loss", "f_scale", "max_nfev");
    return guarded([&]() -> PyObject* {
        ThermalEosArg model;
        TextList names;
        ArrayArg initial, lower, upper, pressure, volume, temperature, pressure_sigma;
        std::optional<ArrayArg> volume_sigma, temperature_sigma, cholesky;
        DefaultedText loss("linear");
        Defaulted<double> f_scale{1.0};
        std::optional<std::size_t> max_nfev;
        if (!parse(sig, args, nargs, kwnames, &model, &names, &initial, &lower, &upper, &pressure, &volume,
                   &temperature, &pressure_sigma, &volume_sigma, &temperature_sigma, &cholesky, &loss, &f_scale,
                   &max_nfev)) {
            return nullptr;
        }
        const ParameterVectors parameters{values_of(initial.view()), values_of(lower.view()),
                                          values_of(upper.view())};
        const std::vector<double> p = values_of(pressure.view());
        const std::vector<double> v = values_of(volume.view());
        const std::vector<double> t = values_of(temperature.view());
        const std::vector<double> sp = values_of(pressure_sigma.view());
        const std::optional<std::vector<double>> sv = optional_values(volume_sigma);
        const std::optional<std::vector<double>> st = optional_values(temperature_sigma);
        const std::optional<std::vector<double>> factors = optional_values(cholesky);

        auto options = least_squares_options(loss, f_scale.value, max_nfev);
        if (!options) return raise_fit_error(std::move(options.error()));
        const ThermalModel template_model = *model.model;

        const fit::eos::ThermalObservations observations{p,  v, t, sp, optional_span(sv), optional_span(st),
                                                         optional_span(factors)};
        const std::size_t g = parameters.initial.size();
        return run_released(g, fit::eos::latent_layout(observations, g), [&] {
            fit::HandOffWhenWorth pool(kPoolExecutor, kPoolPassWorth);
            return fit::eos::fit_thermal_model(template_model, names.items, parameters.initial, parameters.lower,
                                               parameters.upper, observations, *options, pool.executor());
        });
    });
}

}  // namespace

PyMethodDef fit_rt_eos_native_def = {
    "fit_rt_eos_native", MOLVARINE_FAST(fit_rt_eos_native), METH_FASTCALL | METH_KEYWORDS,
    "fit_rt_eos_native(model, parameter_names, initial, lower, upper, pressure, volume, pressure_sigma, "
    "volume_sigma=None, observation_cholesky=None, loss=\"linear\", f_scale=1.0, max_nfev=None)\n--\n\n"};

PyMethodDef fit_thermal_eos_native_def = {
    "fit_thermal_eos_native", MOLVARINE_FAST(fit_thermal_eos_native), METH_FASTCALL | METH_KEYWORDS,
    "fit_thermal_eos_native(model, parameter_names, initial, lower, upper, pressure, volume, temperature, "
    "pressure_sigma, volume_sigma=None, temperature_sigma=None, observation_cholesky=None, loss=\"linear\", "
    "f_scale=1.0, max_nfev=None)\n--\n\n"};

}  // namespace molvarine::py
