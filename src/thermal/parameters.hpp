// The fitted parameters of every thermal model and the rebuild of a model from a
// fit's names and values: one row per model, listing its own parameter names in the
// order they are read and passed to its constructor, the field each reads from a
// template, and the constructor that rebuilds it. A model without a row does not
// compile into the thermal model variant's rebuild.
//
// A thermal fit may also name parameters of the isothermal reference model, as
// "rt_eos." followed by the reference model's own name (isothermal/parameters.hpp).
// The reference is rebuilt on every call, and the model is then rebuilt over it
// through its validating constructor, so that every copy of the reference a model
// holds (the Debye part of the Debye-quadratic and anharmonic models keeps its own)
// and every field derived from it (the Holland–Powell coefficient from K0) follows
// the fitted values.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "../error.hpp"
#include "../fit/error.hpp"
#include "../fit/native_fit.hpp"
#include "../rt_model.hpp"
#include "anharmonic_debye.hpp"
#include "debye_quadratic.hpp"
#include "dewaele.hpp"
#include "dorogokupets_oganov.hpp"
#include "holland_powell.hpp"
#include "linear.hpp"
#include "mie_gruneisen.hpp"
#include "multi_oscillator.hpp"
#include "power_law_debye.hpp"
#include "reference_state.hpp"
#include "taylor.hpp"
#include "variable_q.hpp"

namespace molvarine::thermal {

template <class R>
struct Parameter {
    std::string_view name;
    double (*read)(const R&);
};

#define MOLVARINE_PARAMETER(label, expr) \
    Parameter<R> { label, [](const R& r) -> double { return r.expr; } }

// The rows. `build(template, reference, values)` rebuilds the model over a new
// reference from its parameters' values in list order; unless a row says otherwise
// that is the model's `create` with the values in order.
template <class R>
struct Parameters;

template <class R, class E, std::size_t N>
Result<R> create_in_order(E reference, const std::array<double, N>& v) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return R::create(std::move(reference), v[I]...);
    }(std::make_index_sequence<N>{});
}

template <class E>
struct Parameters<AsymptoticPowerLawMieGruneisenDebye<E>> {
    using R = AsymptoticPowerLawMieGruneisenDebye<E>;
    static constexpr Parameter<R> list[] = {MOLVARINE_PARAMETER("Tr", tr),         MOLVARINE_PARAMETER("theta0", theta0),
                                            MOLVARINE_PARAMETER("gamma0", gamma0), MOLVARINE_PARAMETER("a", a),
                                            MOLVARINE_PARAMETER("b", b),           MOLVARINE_PARAMETER("n", n)};
};

template <class E>
struct Parameters<VariableQMieGruneisenDebye<E>> {
    using R = VariableQMieGruneisenDebye<E>;
    static constexpr Parameter<R> list[] = {MOLVARINE_PARAMETER("Tr", tr),         MOLVARINE_PARAMETER("theta0", theta0),
                                            MOLVARINE_PARAMETER("gamma0", gamma0), MOLVARINE_PARAMETER("q0", q0),
                                            MOLVARINE_PARAMETER("q1", q1),         MOLVARINE_PARAMETER("n", n)};
};

template <class E>
struct Parameters<Dewaele2006<E>> {
    using R = Dewaele2006<E>;
    static constexpr Parameter<R> list[] = {
        MOLVARINE_PARAMETER("Tr", tr),
        MOLVARINE_PARAMETER("theta0", theta0),
        MOLVARINE_PARAMETER("gamma0", gamma0),
        MOLVARINE_PARAMETER("gamma_inf", gamma_inf),
        MOLVARINE_PARAMETER("beta", beta),
        MOLVARINE_PARAMETER("anharmonic_a", anharmonic_a),
        MOLVARINE_PARAMETER("anharmonic_m", anharmonic_m),
        MOLVARINE_PARAMETER("electronic_e", electronic_e),
        MOLVARINE_PARAMETER("electronic_g", electronic_g),
        MOLVARINE_PARAMETER("n", n),
    };
    // The template's two options go back through the rule that guards them.
    static Result<R> build(const R& t, E reference, const std::array<double, std::size(list)>& v) {
        MOLVARINE_TRY(model, create_in_order<R>(std::move(reference), v));
        return model.with_options(t.zero_point_pressure, t.thermal_pressure_reference);
    }
};

template <class E>
struct Parameters<DorogokupetsOganov2007<E>> {
    using R = DorogokupetsOganov2007<E>;
    static constexpr Parameter<R> list[] = {
        MOLVARINE_PARAMETER("Tr", tr),
        MOLVARINE_PARAMETER("theta_B1", theta_b1),
        MOLVARINE_PARAMETER("d_B1", d_b1),
        MOLVARINE_PARAMETER("m_B1", m_b1),
        MOLVARINE_PARAMETER("theta_B2", theta_b2),
        MOLVARINE_PARAMETER("d_B2", d_b2),
        MOLVARINE_PARAMETER("m_B2", m_b2),
        MOLVARINE_PARAMETER("theta_E1", theta_e1),
        MOLVARINE_PARAMETER("m_E1", m_e1),
        MOLVARINE_PARAMETER("theta_E2", theta_e2),
        MOLVARINE_PARAMETER("m_E2", m_e2),
        MOLVARINE_PARAMETER("gamma0", gamma0),
        MOLVARINE_PARAMETER("gamma_inf", gamma_inf),
        MOLVARINE_PARAMETER("beta", beta),
        MOLVARINE_PARAMETER("anharmonic_a", anharmonic_a),
        MOLVARINE_PARAMETER("anharmonic_m", anharmonic_m),
        MOLVARINE_PARAMETER("electronic_e", electronic_e),
        MOLVARINE_PARAMETER("electronic_g", electronic_g),
        MOLVARINE_PARAMETER("defect_H", defect_h),
        MOLVARINE_PARAMETER("defect_S", defect_s),
        MOLVARINE_PARAMETER("n", n),
    };
};

template <class E>
struct Parameters<LinearThermalPressure<E>> {
    using R = LinearThermalPressure<E>;
    static constexpr Parameter<R> list[] = {MOLVARINE_PARAMETER("Tr", tr), MOLVARINE_PARAMETER("alpha_KT", alpha_kt)};
};

// Tr, theta0, gamma0, q and n live in the embedded Debye model.
template <class E>
struct Parameters<DebyeQuadraticThermalPressure<E>> {
    using R = DebyeQuadraticThermalPressure<E>;
    static constexpr Parameter<R> list[] = {
        MOLVARINE_PARAMETER("Tr", debye.tr), MOLVARINE_PARAMETER("theta0", debye.theta0),
        MOLVARINE_PARAMETER("gamma0", debye.gamma0), MOLVARINE_PARAMETER("q", debye.q),
        MOLVARINE_PARAMETER("n", debye.n), MOLVARINE_PARAMETER("A", a), MOLVARINE_PARAMETER("m", m)};
};

template <class E>
struct Parameters<DebyeAnharmonicHelmholtz<E>> {
    using R = DebyeAnharmonicHelmholtz<E>;
    static constexpr Parameter<R> list[] = {
        MOLVARINE_PARAMETER("Tr", debye.tr), MOLVARINE_PARAMETER("theta0", debye.theta0),
        MOLVARINE_PARAMETER("gamma0", debye.gamma0), MOLVARINE_PARAMETER("q", debye.q),
        MOLVARINE_PARAMETER("b1", b1), MOLVARINE_PARAMETER("b2", b2), MOLVARINE_PARAMETER("b3", b3)};
};

template <class E>
struct Parameters<LogVolumeThermalPressure<E>> {
    using R = LogVolumeThermalPressure<E>;
    static constexpr Parameter<R> list[] = {MOLVARINE_PARAMETER("Tr", tr),
                                            MOLVARINE_PARAMETER("alpha_KT_ref", alpha_kt_ref),
                                            MOLVARINE_PARAMETER("dK_dT_V", dk_dt_v)};
};

template <class E>
struct Parameters<SecondOrderTaylorThermalPressure<E>> {
    using R = SecondOrderTaylorThermalPressure<E>;
    static constexpr Parameter<R> list[] = {
        MOLVARINE_PARAMETER("Tr", tr), MOLVARINE_PARAMETER("eta0", eta0), MOLVARINE_PARAMETER("c0", c0),
        MOLVARINE_PARAMETER("c1", c1), MOLVARINE_PARAMETER("c2", c2),     MOLVARINE_PARAMETER("c3", c3),
        MOLVARINE_PARAMETER("c4", c4), MOLVARINE_PARAMETER("c5", c5)};
};

// Cvmax is a parameter of its own: naming n does not recompute it. The two options
// are carried over.
template <class E>
struct Parameters<MieGruneisenDebye<E>> {
    using R = MieGruneisenDebye<E>;
    static constexpr Parameter<R> list[] = {MOLVARINE_PARAMETER("Tr", tr),         MOLVARINE_PARAMETER("theta0", theta0),
                                            MOLVARINE_PARAMETER("gamma0", gamma0), MOLVARINE_PARAMETER("q", q),
                                            MOLVARINE_PARAMETER("n", n),           MOLVARINE_PARAMETER("Cvmax", cvmax)};
    static Result<R> build(const R& t, E reference, const std::array<double, std::size(list)>& v) {
        return R::create(std::move(reference), v[0], v[1], v[2], v[3], v[4], v[5], t.debye_temperature_law,
                         t.thermal_pressure_reference);
    }
};

// The Einstein form recomputes Cvmax = 3 n R and takes the first options, which it
// never reads.
template <class E>
struct Parameters<MieGruneisenEinstein<E>> {
    using R = MieGruneisenEinstein<E>;
    static constexpr Parameter<R> list[] = {MOLVARINE_PARAMETER("Tr", tr), MOLVARINE_PARAMETER("theta0", theta0),
                                            MOLVARINE_PARAMETER("gamma0", gamma0), MOLVARINE_PARAMETER("q", q),
                                            MOLVARINE_PARAMETER("n", n)};
};

// Over an RtModel or, as the thermal modified Tait model, over a modified Tait model;
// xi0 and the coefficient (from the reference's K0) are derived afresh.
template <class E>
struct Parameters<HollandPowellThermalPressure<E>> {
    using R = HollandPowellThermalPressure<E>;
    static constexpr Parameter<R> list[] = {MOLVARINE_PARAMETER("Tr", tr), MOLVARINE_PARAMETER("theta", theta),
                                            MOLVARINE_PARAMETER("alpha0", alpha0), MOLVARINE_PARAMETER("n", n)};
};

template <class E>
struct Parameters<MultiOscillatorGruneisen<E>> {
    using R = MultiOscillatorGruneisen<E>;
    static constexpr Parameter<R> list[] = {
        MOLVARINE_PARAMETER("Tr", tr),     MOLVARINE_PARAMETER("QE1o", qe1o), MOLVARINE_PARAMETER("mE1", me1),
        MOLVARINE_PARAMETER("QE2o", qe2o), MOLVARINE_PARAMETER("mE2", me2),   MOLVARINE_PARAMETER("delta", delta),
        MOLVARINE_PARAMETER("t", t),       MOLVARINE_PARAMETER("a_0", a_0),   MOLVARINE_PARAMETER("m", m),
        MOLVARINE_PARAMETER("g", g),       MOLVARINE_PARAMETER("e_0", e_0),   MOLVARINE_PARAMETER("beta", beta),
        MOLVARINE_PARAMETER("QBo", qbo),   MOLVARINE_PARAMETER("d", d),       MOLVARINE_PARAMETER("mb", mb),
        MOLVARINE_PARAMETER("QB1o", qb1o), MOLVARINE_PARAMETER("d1", d1),     MOLVARINE_PARAMETER("mb1", mb1),
        MOLVARINE_PARAMETER("n", n)};
};

// The three laws are carried over (the bulk-modulus law by its kind); the betas are
// read only under the reciprocal cubic law, and under the linear law a non-zero beta
// is refused before any name is looked at.
template <class E>
struct Parameters<ThermalReferenceState<E>> {
    using R = ThermalReferenceState<E>;
    static constexpr Parameter<R> list[] = {
        MOLVARINE_PARAMETER("Tr", tr),
        MOLVARINE_PARAMETER("alpha0", alpha0),
        MOLVARINE_PARAMETER("dK_dT", dk_dt),
        MOLVARINE_PARAMETER("alpha1", alpha1),
        MOLVARINE_PARAMETER("beta1", bulk_modulus_law.beta1),
        MOLVARINE_PARAMETER("beta2", bulk_modulus_law.beta2),
        MOLVARINE_PARAMETER("beta3", bulk_modulus_law.beta3),
        MOLVARINE_PARAMETER("kprime_log_coefficient", kprime_log_coefficient),
        MOLVARINE_PARAMETER("dKprime_dT", dkprime_dt),
    };

    static std::optional<EosError> precheck(const R& t, std::span<const std::string> names,
                                            std::span<const double> values) {
        if (t.bulk_modulus_law.kind != BulkModulusLaw::Kind::LinearTemperature) return std::nullopt;
        for (std::string_view beta : {"beta1", "beta2", "beta3"}) {
            // Absent counts as zero; NaN is not zero.
            if (!(native_fit::value(names, values, beta, 0.0) == 0.0)) {
                return EosError::invalid_parameter("beta coefficients", "require reciprocal cubic compressibility");
            }
        }
        return std::nullopt;
    }

    // The builder's own sequence: the constructor, then the bulk-modulus law with the
    // K' log coefficient, then the linear K' slope, each step probing the reference.
    static Result<R> build(const R& t, E reference, const std::array<double, std::size(list)>& v) {
        MOLVARINE_TRY(base, R::create(std::move(reference), v[0], v[1], v[2], v[3], t.thermal_expansion_law,
                                      t.reference_volume_law));
        const BulkModulusLaw law = t.bulk_modulus_law.kind == BulkModulusLaw::Kind::ReciprocalCubic
                                       ? BulkModulusLaw::reciprocal_cubic(v[4], v[5], v[6])
                                       : BulkModulusLaw::linear_temperature();
        MOLVARINE_TRY(with_laws, base.with_temperature_laws(v[7], law));
        return with_laws.with_linear_pressure_derivative(v[8]);
    }
};

#undef MOLVARINE_PARAMETER

namespace detail {

// The reference model with the reference updates applied, through the isothermal
// rebuild; a modified Tait reference goes through it as the RtModel variant it is.
inline fit::FitResult<RtModel> rebuild_reference(const RtModel& reference, const native_fit::ReferenceUpdates& u) {
    return reference.with_parameters(u.names, u.values);
}

inline fit::FitResult<isothermal::ModifiedTait> rebuild_reference(const isothermal::ModifiedTait& reference,
                                                                  const native_fit::ReferenceUpdates& u) {
    auto rebuilt = RtModel(reference).with_parameters(u.names, u.values);
    if (!rebuilt) return fit::fail(std::move(rebuilt.error()));
    const auto* tait = rebuilt->get_if<isothermal::ModifiedTait>();
    if (tait == nullptr) return fit::fail(fit::FitError::invalid_input("the reference EOS variant cannot change"));
    return *tait;
}

}  // namespace detail

// Model R rebuilt from the template with each named parameter set to its value. In
// order: the length check; (reference state) the beta rule; every name checked, own
// or "rt_eos."-prefixed; the reference rebuilt (an unknown reference name is reported
// without the prefix); the own values read in list order; the model rebuilt over the
// new reference. Errors: list checks as invalid input, a refused value as the
// wrapped model error.
template <class R>
fit::FitResult<R> with_parameters(const R& model, std::span<const std::string> names,
                                  std::span<const double> values) {
    using Row = Parameters<R>;
    constexpr auto& list = Row::list;
    if (auto e = native_fit::check_lengths(names, values)) return fit::fail(std::move(*e));
    const native_fit::ReferenceUpdates updates = native_fit::reference_updates(names, values);
    if constexpr (requires { Row::precheck(model, names, values); }) {
        if (auto e = Row::precheck(model, names, values)) return fit::fail(*e);
    }
    for (const std::string& name : names) {
        if (name.starts_with(native_fit::kReferencePrefix)) continue;
        bool own = false;
        for (const auto& p : list) own = own || p.name == name;
        if (!own) return fit::fail(native_fit::unavailable(name));
    }
    auto reference = detail::rebuild_reference(model.rt_eos, updates);
    if (!reference) return fit::fail(std::move(reference.error()));
    std::array<double, std::size(list)> v;
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = native_fit::value(names, values, list[i].name, list[i].read(model));
    Result<R> rebuilt = [&] {
        if constexpr (requires { Row::build(model, std::move(*reference), v); }) {
            return Row::build(model, std::move(*reference), v);
        } else {
            return create_in_order<R>(std::move(*reference), v);
        }
    }();
    if (!rebuilt) return fit::fail(rebuilt.error());
    return *std::move(rebuilt);
}

// P(V, T) as a fit evaluates it: the thermal pressure, then the reference pressure,
// then their sum (every model's `pressure`, whose own operations keep this order).
template <class R>
Result<double> fitted_pressure(const R& model, double volume, double temperature) {
    return model.pressure(volume, temperature);
}

}  // namespace molvarine::thermal
