#include "rt_model.hpp"

#include <cmath>
#include <type_traits>

#include "fit/native_fit.hpp"
#include "isothermal/parameters.hpp"

namespace molvarine {

namespace {

using error::EosError;
namespace reason = error::reason;
namespace iso = isothermal;

template <class T, class... U>
inline constexpr bool is_one_of = (std::is_same_v<T, U> || ...);

// The models whose K0' can be shifted: the common rule (BM3, Murnaghan, natural
// strain 3, Vinet) and the models with a rule of their own.
template <class M>
inline constexpr bool is_shiftable = is_one_of<M, iso::Baonza, iso::BM3, iso::Murnaghan, iso::NaturalStrain3,
                                               iso::Vinet, iso::Morse3, iso::SunMorse3, iso::SunMorse4>;

// A rebuilt or shifted model goes back into the variant it came from.
template <class M>
Result<RtModel> wrap(const Result<M>& built) {
    if (!built) return fail(built.error());
    return RtModel(*built);
}

}  // namespace

Result<double> RtModel::pressure(double volume) const {
    return std::visit([volume](const auto& m) -> Result<double> { return m.pressure(volume); }, model_);
}

Result<double> RtModel::bulk_modulus(double volume) const {
    return std::visit(
        [volume](const auto& m) -> Result<double> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, iso::Murnaghan>) {
                // K = K0 (V0/V)^K0', as exp(K0' ln(V0/V)) K0: exactly K0 at V0.
                MOLVARINE_CHECK(check_volume(volume));
                const double k = std::exp(m.k0_prime * std::log(m.v0 / volume)) * m.k0;
                return finite_result(k);
            } else {
                return m.bulk_modulus(volume);
            }
        },
        model_);
}

Result<double> RtModel::volume(double pressure) const {
    const Result<double> v = std::visit(
        [pressure](const auto& m) -> Result<double> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (is_one_of<M, iso::SecondOrderMurnaghan, iso::DensityPolynomial3>) {
                return m.volume(pressure);
            } else {
                return root::solve_volume_function([&m](double v) { return m.pressure(v); }, pressure, m.v0);
            }
        },
        model_);
    // A volume that is not positive and finite (a bisection in density that ran to
    // an infinite density, a bracket end underflowed to zero) is no state of the
    // model: the pressure lies beyond what it can invert.
    if (v && !is_positive_finite(*v)) return fail(EosError::outside_invertible_range());
    return v;
}

double RtModel::reference_volume() const {
    return std::visit([](const auto& m) { return m.v0; }, model_);
}

double RtModel::reference_bulk_modulus() const {
    return std::visit(
        [](const auto& m) -> double {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, iso::DensityPolynomial3>) {
                return m.reference_bulk_modulus();
            } else {
                return m.k0;
            }
        },
        model_);
}

Result<RtModel> RtModel::with_reference_state(double v0, double k0) const {
    return std::visit(
        [v0, k0](const auto& m) -> Result<RtModel> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, iso::DensityPolynomial3>) {
                // Its reference state is fixed by rho0 and the coefficients together.
                return fail(EosError::invalid_parameter("rt_eos", reason::density_polynomial_no_reference_state));
            } else if constexpr (is_one_of<M, iso::BM2, iso::NaturalStrain2>) {
                return wrap(M::create(v0, k0));
            } else if constexpr (is_one_of<M, iso::Baonza, iso::BM3, iso::Murnaghan, iso::NaturalStrain3, iso::Vinet,
                                           iso::Morse3, iso::SunMorse3, iso::SunMorse4>) {
                return wrap(M::create(v0, k0, m.k0_prime));
            } else if constexpr (is_one_of<M, iso::BM4, iso::NaturalStrain4, iso::ModifiedTait>) {
                // The modified Tait constructor derives a, b, c afresh from the new V0, K0.
                return wrap(M::create(v0, k0, m.k0_prime, m.k0_double_prime));
            } else if constexpr (std::is_same_v<M, iso::RydbergStacey>) {
                return wrap(M::create(v0, k0, m.k0_prime, m.k_infinity_prime));
            } else if constexpr (std::is_same_v<M, iso::SecondOrderMurnaghan>) {
                return wrap(M::create(v0, k0, m.k0_prime, m.k0_double_prime, m.p0));
            } else {
                static_assert(std::is_same_v<M, iso::Holzapfel>);
                // c0 and c2 follow from the new V0 and K0.
                return wrap(M::create(v0, k0, m.k0_prime, m.n, m.z));
            }
        },
        model_);
}

Result<RtModel> RtModel::with_pressure_derivative_shift(double shift) const {
    // A zero shift (either sign) leaves every model as it is, shiftable or not.
    if (shift == 0.0) return *this;
    return std::visit(
        [shift](const auto& m) -> Result<RtModel> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (is_shiftable<M>) {
                return wrap(m.with_pressure_derivative_shift(shift));
            } else {
                return fail(EosError::invalid_parameter("kprime_log_coefficient", reason::no_pressure_derivative_shift));
            }
        },
        model_);
}

fit::FitResult<RtModel> RtModel::with_parameters(std::span<const std::string> names,
                                                              std::span<const double> values) const {
    if (auto e = native_fit::check_lengths(names, values)) return fit::fail(std::move(*e));
    return std::visit(
        [&](const auto& m) -> fit::FitResult<RtModel> {
            using M = std::decay_t<decltype(m)>;
            for (const auto& name : names) {
                if (!iso::accepts_parameter<M>(name)) return fit::fail(native_fit::unavailable(name));
            }
            auto rebuilt = iso::rebuild_with(
                m, [&](std::string_view name, double current) { return native_fit::value(names, values, name, current); });
            if (!rebuilt) return fit::fail(rebuilt.error());
            return RtModel(*rebuilt);
        },
        model_);
}

}  // namespace molvarine
