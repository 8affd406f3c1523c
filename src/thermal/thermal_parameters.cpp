// ThermalModel's parameter-vector rebuild and fitted pressure: the held model's row of
// thermal/parameters.hpp, by dispatch.
#include "thermal/parameters.hpp"
#include "thermal/thermal_model.hpp"

namespace molvarine {

// Visits the held variant alternative, rebuilds that concrete model from the name/value pairs, and
// wraps the result back into a ThermalModel, so the alternative kind never changes.
fit::FitResult<ThermalModel> ThermalModel::with_parameters(std::span<const std::string> names,
                                                           std::span<const double> values) const {
    return std::visit(
        [&](const auto& m) -> fit::FitResult<ThermalModel> {
            auto rebuilt = thermal::with_parameters(m, names, values);
            // The error is moved out because the failed rebuild is discarded right after.
            if (!rebuilt) return fit::fail(std::move(rebuilt.error()));
            return ThermalModel(*std::move(rebuilt));
        },
        model_);
}

Result<double> ThermalModel::pressure(double volume, double temperature) const {
    // Forwards to the held alternative's fitted_pressure, returning its value or error unchanged.
    return std::visit([&](const auto& m) { return thermal::fitted_pressure(m, volume, temperature); }, model_);
}

}  // namespace molvarine
