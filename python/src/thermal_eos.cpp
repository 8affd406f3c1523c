// "ThermalEos": one thermal model over an isothermal reference (a ThermalModel held by
// value), built by one static constructor per model and asked for a quantity by name
// on floats or, element by element, on float64 arrays.
//
// The module only converts: the quantity tables, the closed forms and the confined
// volume belong to the library's ThermalModel. The constructors convert their
// arguments, run what the library leaves to its caller (option words, the atom count,
// the kind of reference model) and hand the numbers to the models' validating `create`.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "args.hpp"
#include "arrays.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "rt_model.hpp"
#include "thermal/thermal_model.hpp"

namespace molvarine::py {

namespace {

using error::EosError;
namespace th = thermal;

// Up to this many elements the maps stay on the calling thread: each element is a
// pair of Debye integrals or a root solve, so the pool pays off early.
constexpr std::size_t array_limit = 2047;

// Returns a reference into self's box, valid only while self is alive.
const ThermalModel& model_of(PyObject* self) { return unbox<ThermalModel>(self); }

// The new object of a validated model, or the library's error raised.
template <class Model>
PyObject* built(Result<Model>&& model) {
    // Any create-style result can come here. A failed validation raises the library's error
    // instead of building an object.
    if (!model) return raise_eos_error(model.error());
    // The validated model is moved into a ThermalModel and boxed as a new ThermalEos.
    return box(thermal_eos_type(), ThermalModel(std::move(*model)));
}

// A constructor whose arguments are the reference model and the N numbers of the
// model's validating `create`, in its order, all required.
template <class Model, std::size_t N>
PyObject* construct(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // rt_eos is always the first argument, followed by the N numbers.
    return guarded([&]() -> PyObject* {
        RtEosArg rt;
        double x[N];
        const bool parsed = [&]<std::size_t... I>(std::index_sequence<I...>) {
            // The pack expansion fills x[0] through x[N-1] in signature order, after the RtEos
            // argument.
            return parse(sig, args, nargs, kwnames, &rt, &x[I]...);
        }(std::make_index_sequence<N>{});
        if (!parsed) return nullptr;
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            // The numbers go positionally to create, right after the reference model taken from
            // the parsed RtEos.
            return built(Model::create(*rt.model, x[I]...));
        }(std::make_index_sequence<N>{});
    });
}

// The option selected by a word, compared whole and exactly; nothing for any other.
template <class Option, std::size_t N>
std::optional<Option> option_named(std::string_view word, const std::pair<std::string_view, Option> (&options)[N]) {
    // A linear search over the table, with a case-sensitive exact match. An empty or abbreviated
    // word finds nothing.
    for (const auto& [name, option] : options) {
        if (word == name) return option;
    }
    return std::nullopt;
}

// The signature gets "rt_eos" in front of the listed names, so N is one less than the name count.
// For mie_gruneisen_einstein, six names give N = 5.
#define THERMAL_CONSTRUCTOR(pyname, Model, ...)                                                          \
    MOLVARINE_ENTRY(pyname) {                                                                             \
        (void)self;                                                                                       \
        MOLVARINE_SIGNATURE(sig, #pyname, "rt_eos", __VA_ARGS__);                                          \
        return construct<th::Model<RtModel>, std::size(sig_names_) - 1>(sig, args, nargs, kwnames);        \
    }

// ---- the Mie-Grueneisen family -------------------------------------------------------

MOLVARINE_ENTRY(mie_gruneisen_debye) {
    (void)self;
    // The 6 counts the leading names rt_eos through n. These agree with the names shown without
    // defaults in the methods table.
    MOLVARINE_SIGNATURE_OPTIONAL(sig, "mie_gruneisen_debye", 6, "rt_eos", "tr", "theta0", "gamma0", "q", "n",
                                 "debye_temperature_law", "thermal_pressure_reference", "cvmax");
    return guarded([&]() -> PyObject* {
        RtEosArg rt;
        double x[5];
        // These defaults apply when the words are omitted. They are the same words shown in the
        // text signature.
        DefaultedText law("integrated_gruneisen");
        DefaultedText reference("reference_temperature");
        // cvmax stays empty when not given, and is passed on to create as an optional.
        std::optional<double> cvmax;
        if (!parse(sig, args, nargs, kwnames, &rt, &x[0], &x[1], &x[2], &x[3], &x[4], &law, &reference, &cvmax)) {
            return nullptr;
        }
        // The option words come before every number, the law before the reference.
        const auto debye_law = option_named(law.view(), {
            std::pair{std::string_view("integrated_gruneisen"), th::DebyeTemperatureLaw::IntegratedGruneisen},
            std::pair{std::string_view("variable_exponent"), th::DebyeTemperatureLaw::VariableExponent},
        });
        // An unknown law word raises a validation error before the reference word is looked at.
        if (!debye_law) {
            return raise_validation_error("debye_temperature_law must be 'integrated_gruneisen' or 'variable_exponent'");
        }
        const auto ref = option_named(reference.view(), {
            std::pair{std::string_view("reference_temperature"), th::ThermalPressureReference::ReferenceTemperature},
            std::pair{std::string_view("reference_isentrope"), th::ThermalPressureReference::ReferenceIsentrope},
            std::pair{std::string_view("absolute_zero"), th::ThermalPressureReference::AbsoluteZero},
        });
        if (!ref) {
            return raise_validation_error(
                "thermal_pressure_reference must be 'reference_temperature', 'reference_isentrope', or "
                "'absolute_zero'");
        }
        // x[0] to x[4] are tr, theta0, gamma0, q and n, in create's order.
        return built(th::MieGruneisenDebye<RtModel>::create(*rt.model, x[0], x[1], x[2], x[3], x[4], cvmax,
                                                             *debye_law, *ref));
    });
}

// Each of these takes rt_eos plus only required numbers.
THERMAL_CONSTRUCTOR(mie_gruneisen_einstein, MieGruneisenEinstein, "tr", "theta0", "gamma0", "q", "n")
THERMAL_CONSTRUCTOR(variable_q_mie_gruneisen_debye, VariableQMieGruneisenDebye, "tr", "theta0", "gamma0", "q0",
                    "q1", "n")
THERMAL_CONSTRUCTOR(asymptotic_power_law_mie_gruneisen_debye, AsymptoticPowerLawMieGruneisenDebye, "tr", "theta0",
                    "gamma0", "a", "b", "n")
THERMAL_CONSTRUCTOR(debye_quadratic_thermal_pressure, DebyeQuadraticThermalPressure, "tr", "theta0", "gamma0", "q",
                    "n", "a", "m")
THERMAL_CONSTRUCTOR(debye_anharmonic_helmholtz, DebyeAnharmonicHelmholtz, "tr", "theta0", "gamma0", "q", "b1", "b2",
                    "b3")
THERMAL_CONSTRUCTOR(holland_powell_thermal_pressure, HollandPowellThermalPressure, "tr", "theta", "alpha0", "n")

MOLVARINE_ENTRY(thermal_modified_tait) {
    (void)self;
    // Four numbers follow rt_eos: tr, theta, alpha0 and n.
    MOLVARINE_SIGNATURE(sig, "thermal_modified_tait", "rt_eos", "tr", "theta", "alpha0", "n");
    return guarded([&]() -> PyObject* {
        RtEosArg rt;
        double x[4];
        if (!parse(sig, args, nargs, kwnames, &rt, &x[0], &x[1], &x[2], &x[3])) return nullptr;
        // The kind of reference model is checked before any number.
        const auto* tait = rt.model->get_if<isothermal::ModifiedTait>();
        if (tait == nullptr) {
            // This is a ConfigurationError carrying the code "configuration.invalid", not the
            // validation error the other constructors raise.
            raise_object(molvarine_python_error("ConfigurationError", "ThermalModifiedTait requires a ModifiedTait EOS",
                                                "configuration.invalid", nullptr, nullptr));
            // raise_object sets the exception, so nullptr reports it.
            return nullptr;
        }
        // The Holland-Powell model is built over the ModifiedTait type itself, not over RtModel,
        // and then boxed as a ThermalModel.
        return built(th::HollandPowellThermalPressure<isothermal::ModifiedTait>::create(*tait, x[0], x[1], x[2], x[3]));
    });
}

// ---- the other models ----------------------------------------------------------------

MOLVARINE_ENTRY(dewaele_2006) {
    (void)self;
    // Here 11 counts rt_eos and the ten numbers, which are all required. The two option words
    // default.
    MOLVARINE_SIGNATURE_OPTIONAL(sig, "dewaele_2006", 11, "rt_eos", "tr", "theta0", "gamma0", "gamma_inf", "beta",
                                 "anharmonic_a", "anharmonic_m", "electronic_e", "electronic_g", "n",
                                 "thermal_pressure_reference", "zero_point_pressure");
    return guarded([&]() -> PyObject* {
        RtEosArg rt;
        double x[10];
        DefaultedText reference("reference_temperature");
        DefaultedText zero_point("omitted");
        if (!parse(sig, args, nargs, kwnames, &rt, &x[0], &x[1], &x[2], &x[3], &x[4], &x[5], &x[6], &x[7], &x[8],
                   &x[9], &reference, &zero_point)) {
            return nullptr;
        }
        // The option words are the built-in ValueError, before any number; the
        // isentrope reference has no meaning for this model.
        const auto ref = option_named(reference.view(), {
            std::pair{std::string_view("reference_temperature"), th::ThermalPressureReference::ReferenceTemperature},
            std::pair{std::string_view("absolute_zero"), th::ThermalPressureReference::AbsoluteZero},
        });
        if (!ref) {
            // Only two references are accepted. A call with 'reference_isentrope' ends here.
            PyErr_SetString(PyExc_ValueError, "invalid Dewaele2006 thermal_pressure_reference");
            return nullptr;
        }
        const auto zp = option_named(zero_point.view(), {
            std::pair{std::string_view("omitted"), th::ZeroPointPressure::Omitted},
            std::pair{std::string_view("included"), th::ZeroPointPressure::Included},
        });
        if (!zp) {
            PyErr_SetString(PyExc_ValueError, "invalid zero_point_pressure");
            return nullptr;
        }
        // x[0] to x[9] are tr through n, in signature order.
        auto model = th::Dewaele2006<RtModel>::create(*rt.model, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8],
                                                      x[9]);
        // Numeric validation failures are reported before the option pair is applied.
        if (!model) return raise_eos_error(model.error());
        // The zero-point pressure's need of the absolute-zero reference comes after
        // every numeric check.
        return built(model->with_options(*zp, *ref));
    });
}

// This takes twenty-one required numbers after rt_eos, passed positionally.
THERMAL_CONSTRUCTOR(dorogokupets_oganov_2007, DorogokupetsOganov2007, "tr", "theta_b1", "d_b1", "m_b1", "theta_b2",
                    "d_b2", "m_b2", "theta_e1", "m_e1", "theta_e2", "m_e2", "gamma0", "gamma_inf", "beta",
                    "anharmonic_a", "anharmonic_m", "electronic_e", "electronic_g", "defect_h", "defect_s", "n")

// One body under two method names (the name shows in argument errors).
PyObject* multi_oscillator(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The signature passed in only sets the name shown in argument errors. Parsing and building
    // are identical for both Python names.
    return guarded([&]() -> PyObject* {
        RtEosArg rt;
        double x[11];  // tr .. e_0
        // These defaults mirror those in the text signature, for example qbo=1.0 and mb=0.0.
        Defaulted<double> beta{0.0}, qbo{1.0}, d{1.0}, mb{0.0}, qb1o{1.0}, d1{1.0}, mb1{0.0};
        std::optional<double> n;
        if (!parse(sig, args, nargs, kwnames, &rt, &x[0], &x[1], &x[2], &x[3], &x[4], &x[5], &x[6], &x[7], &x[8],
                   &x[9], &x[10], &beta, &qbo, &d, &mb, &qb1o, &d1, &mb1, &n)) {
            return nullptr;
        }
        // The atom count is settled before any parameter is checked: the given n, else
        // that of a Holzapfel reference.
        if (!n) {
            // With n omitted, only a Holzapfel reference can supply it. A BM3 reference without n
            // raises here.
            const auto* holzapfel = rt.model->get_if<isothermal::Holzapfel>();
            if (holzapfel == nullptr) return raise_validation_error("n is required for the generic multi-oscillator model");
            // The reference's own n is taken as the atom count.
            n = holzapfel->n;
        }
        // The eleven numbers tr to e_0 are followed by the seven defaulted values and n, in
        // create's order.
        return built(th::MultiOscillatorGruneisen<RtModel>::create(
            *rt.model, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], beta.value, qbo.value,
            d.value, mb.value, qb1o.value, d1.value, mb1.value, *n));
    });
}

// The 12 counts rt_eos and the eleven required numbers. The remaining names default, n to None.
#define MULTI_OSCILLATOR(pyname)                                                                            \
    MOLVARINE_ENTRY(pyname) {                                                                               \
        (void)self;                                                                                         \
        MOLVARINE_SIGNATURE_OPTIONAL(sig, #pyname, 12, "rt_eos", "tr", "qe1o", "me1", "qe2o", "me2", "delta", \
                                     "t", "a_0", "m", "g", "e_0", "beta", "qbo", "d", "mb", "qb1o", "d1", "mb1",   \
                                     "n");                                                                   \
        return multi_oscillator(sig, args, nargs, kwnames);                                                  \
    }

// Both Python names reach the same multi_oscillator body.
MULTI_OSCILLATOR(multi_oscillator_gruneisen)
MULTI_OSCILLATOR(sokolova2016)

#undef MULTI_OSCILLATOR

MOLVARINE_ENTRY(thermal_reference_state) {
    (void)self;
    // The 4 counts rt_eos, tr, alpha0 and dk_dt. Everything after them defaults.
    MOLVARINE_SIGNATURE_OPTIONAL(sig, "thermal_reference_state", 4, "rt_eos", "tr", "alpha0", "dk_dt", "alpha1",
                                 "thermal_expansion_law", "reference_volume_law", "bulk_modulus_law", "beta1",
                                 "beta2", "beta3", "kprime_log_coefficient", "dkprime_dt");
    return guarded([&]() -> PyObject* {
        RtEosArg rt;
        double tr, alpha0, dk_dt;
        // Every optional coefficient defaults to zero.
        Defaulted<double> alpha1{0.0}, beta1{0.0}, beta2{0.0}, beta3{0.0}, kprime_log{0.0}, dkprime_dt{0.0};
        DefaultedText expansion("constant");
        DefaultedText volume("integrated_expansivity");
        DefaultedText bulk("linear_temperature");
        if (!parse(sig, args, nargs, kwnames, &rt, &tr, &alpha0, &dk_dt, &alpha1, &expansion, &volume, &bulk, &beta1,
                   &beta2, &beta3, &kprime_log, &dkprime_dt)) {
            return nullptr;
        }
        // The law words in the order bulk modulus, thermal expansion, reference volume.
        th::BulkModulusLaw bulk_law;
        // 'reciprocal_cubic' takes all three betas. 'linear_temperature' is accepted only if every
        // beta is still zero, so linear_temperature with beta1=0.5 raises. Any other word also
        // raises.
        if (bulk.view() == "reciprocal_cubic") {
            bulk_law = th::BulkModulusLaw::reciprocal_cubic(beta1.value, beta2.value, beta3.value);
        } else if (bulk.view() == "linear_temperature" && beta1.value == 0.0 && beta2.value == 0.0 &&
                   beta3.value == 0.0) {
            bulk_law = th::BulkModulusLaw::linear_temperature();
        } else {
            return raise_validation_error("invalid bulk_modulus_law or unused beta coefficients");
        }
        // Checked only after the bulk-modulus law.
        const auto expansion_law = option_named(expansion.view(), {
            std::pair{std::string_view("constant"), th::ThermalExpansionLaw::Constant},
            std::pair{std::string_view("linear_temperature"), th::ThermalExpansionLaw::LinearTemperature},
            std::pair{std::string_view("linear_reference_temperature"), th::ThermalExpansionLaw::LinearReferenceTemperature},
        });
        if (!expansion_law) {
            return raise_validation_error(
                "thermal_expansion_law must be 'constant', 'linear_temperature', or 'linear_reference_temperature'");
        }
        // Checked last of the three words.
        const auto volume_law = option_named(volume.view(), {
            std::pair{std::string_view("integrated_expansivity"), th::ReferenceVolumeLaw::IntegratedExpansivity},
            std::pair{std::string_view("linear_temperature"), th::ReferenceVolumeLaw::LinearTemperature},
            std::pair{std::string_view("berman"), th::ReferenceVolumeLaw::Berman},
        });
        if (!volume_law) {
            return raise_validation_error(
                "reference_volume_law must be 'integrated_expansivity', 'linear_temperature', or 'berman'");
        }
        // The base state is built first. The temperature laws and the linear pressure derivative
        // are then layered on, each step able to fail with its own error.
        auto state = th::ThermalReferenceState<RtModel>::create(*rt.model, tr, alpha0, dk_dt, alpha1.value,
                                                                 *expansion_law, *volume_law);
        if (!state) return raise_eos_error(state.error());
        // kprime_log_coefficient and the chosen bulk law are applied to the validated state.
        auto with_laws = state->with_temperature_laws(kprime_log.value, bulk_law);
        if (!with_laws) return raise_eos_error(with_laws.error());
        // The last step also yields a result, so built either raises its error or boxes the model.
        return built(with_laws->with_linear_pressure_derivative(dkprime_dt.value));
    });
}

// These take only required numbers after rt_eos.
THERMAL_CONSTRUCTOR(linear_thermal_pressure, LinearThermalPressure, "tr", "alpha_kt")
THERMAL_CONSTRUCTOR(log_volume_thermal_pressure, LogVolumeThermalPressure, "tr", "alpha_kt_ref", "dk_dt_v")
THERMAL_CONSTRUCTOR(second_order_taylor_thermal_pressure, SecondOrderTaylorThermalPressure, "tr", "eta0", "c0", "c1",
                    "c2", "c3", "c4", "c5")

#undef THERMAL_CONSTRUCTOR

// ---- evaluation ------------------------------------------------------------------------

// The Python exception of a failed evaluation. Safe on a pool worker: the errors
// routine attaches to the interpreter for it.
PythonError evaluation_error(const th::EvaluationFailure& failure) noexcept {
    // A failure is either a library EOS error or an unsupported quantity. The latter becomes the
    // unsupported error with its message.
    if (const auto* e = std::get_if<EosError>(&failure)) return to_python_error(*e);
    return python_unsupported_error(std::get<th::UnsupportedQuantity>(failure).message());
}

// One quantity name with two numbers, whose meaning depends on the quantity.
MOLVARINE_ENTRY(evaluate_scalar) {
    MOLVARINE_SIGNATURE(sig, "evaluate_scalar", "quantity", "first", "second");
    return guarded([&]() -> PyObject* {
        Text quantity;
        double first, second;
        if (!parse(sig, args, nargs, kwnames, &quantity, &first, &second)) return nullptr;
        // The name is looked up by the ThermalModel. Failures of either kind go through
        // evaluation_error.
        auto r = model_of(self).evaluate(quantity.view(), first, second);
        if (!r) {
            raise_object(evaluation_error(r.error()));
            return nullptr;
        }
        return PyFloat_FromDouble(*r);
    });
}

MOLVARINE_ENTRY(volume_with_dac_confinement_scalar) {
    MOLVARINE_SIGNATURE(sig, "volume_with_dac_confinement_scalar", "cold_pressure", "temperature", "f_dac");
    return guarded([&]() -> PyObject* {
        double pressure, temperature, f_dac;
        if (!parse(sig, args, nargs, kwnames, &pressure, &temperature, &f_dac)) return nullptr;
        // This call can fail only with an EosError, so the plain conversion is used.
        auto r = model_of(self).volume_with_dac_confinement(pressure, temperature, f_dac);
        if (!r) return raise_eos_error(r.error());
        return PyFloat_FromDouble(*r);
    });
}

// In the thermal maps a failing element's exception is built where the element ran,
// on a worker of the pool above the limit (only for the failures that can still be the
// lowest). The work item owns its model and its quantity text: nothing of a Python
// object is read while the lock is released.
MOLVARINE_ENTRY(evaluate_array) {
    // Two arrays are mapped element by element, pairing first[i] with second[i].
    MOLVARINE_SIGNATURE(sig, "evaluate_array", "quantity", "first", "second");
    return guarded([&]() -> PyObject* {
        Text quantity;
        ArrayArg first, second;
        if (!parse(sig, args, nargs, kwnames, &quantity, &first, &second)) return nullptr;
        // A local copy of the model. The quantity is copied into a std::string, so the lambdas
        // capture only locals that outlive map_elements.
        const ThermalModel model = model_of(self);
        const std::string text(quantity.view());
        // BuildOnWorker pairs the element function with the builder that turns its failure into a
        // Python exception.
        return map_elements(array_limit,
                            BuildOnWorker{[&model, &text](double a, double b) { return model.evaluate(text, a, b); },
                                          [](th::EvaluationFailure&& e) { return evaluation_error(e); }},
                            first, second);
    });
}

MOLVARINE_ENTRY(volume_with_dac_confinement_array) {
    MOLVARINE_SIGNATURE(sig, "volume_with_dac_confinement_array", "cold_pressures", "temperatures", "f_dac");
    return guarded([&]() -> PyObject* {
        ArrayArg pressures, temperatures;
        double f_dac;
        if (!parse(sig, args, nargs, kwnames, &pressures, &temperatures, &f_dac)) return nullptr;
        // A local copy, as in evaluate_array. f_dac is captured by value.
        const ThermalModel model = model_of(self);
        return map_elements(
            array_limit,
            BuildOnWorker{[&model, f_dac](double p, double t) { return model.volume_with_dac_confinement(p, t, f_dac); },
                          [](EosError&& e) { return to_python_error(e); }},
            pressures, temperatures);
    });
}

PyObject* get_model_name(PyObject* self, void*) {
    // The name is a string_view, so the explicit length is used rather than a null terminator.
    const std::string_view name = model_of(self).model_name();
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* repr(PyObject* self) {
    // Built in a std::string for the same reason, since the name view may not be null-terminated.
    std::string text = "ThermalEos(model_name='";
    text.append(model_of(self).model_name());
    text.append("')");
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The static constructors come first, then the four evaluation methods. The table ends with a null
// sentinel.
PyMethodDef methods[] = {
    MOLVARINE_STATIC_METHOD(debye_anharmonic_helmholtz, "(rt_eos, tr, theta0, gamma0, q, b1, b2, b3)"),
    MOLVARINE_STATIC_METHOD(debye_quadratic_thermal_pressure, "(rt_eos, tr, theta0, gamma0, q, n, a, m)"),
    MOLVARINE_STATIC_METHOD(mie_gruneisen_debye,
                            "(rt_eos, tr, theta0, gamma0, q, n, debye_temperature_law=\"integrated_gruneisen\", "
                            "thermal_pressure_reference=\"reference_temperature\", cvmax=None)"),
    MOLVARINE_STATIC_METHOD(mie_gruneisen_einstein, "(rt_eos, tr, theta0, gamma0, q, n)"),
    MOLVARINE_STATIC_METHOD(asymptotic_power_law_mie_gruneisen_debye, "(rt_eos, tr, theta0, gamma0, a, b, n)"),
    MOLVARINE_STATIC_METHOD(variable_q_mie_gruneisen_debye, "(rt_eos, tr, theta0, gamma0, q0, q1, n)"),
    MOLVARINE_STATIC_METHOD(dewaele_2006,
                            "(rt_eos, tr, theta0, gamma0, gamma_inf, beta, anharmonic_a, anharmonic_m, electronic_e, "
                            "electronic_g, n, thermal_pressure_reference=\"reference_temperature\", "
                            "zero_point_pressure=\"omitted\")"),
    MOLVARINE_STATIC_METHOD(linear_thermal_pressure, "(rt_eos, tr, alpha_kt)"),
    MOLVARINE_STATIC_METHOD(log_volume_thermal_pressure, "(rt_eos, tr, alpha_kt_ref, dk_dt_v)"),
    MOLVARINE_STATIC_METHOD(second_order_taylor_thermal_pressure, "(rt_eos, tr, eta0, c0, c1, c2, c3, c4, c5)"),
    MOLVARINE_STATIC_METHOD(thermal_reference_state,
                            "(rt_eos, tr, alpha0, dk_dt, alpha1=0.0, thermal_expansion_law=\"constant\", "
                            "reference_volume_law=\"integrated_expansivity\", bulk_modulus_law=\"linear_temperature\", "
                            "beta1=0.0, beta2=0.0, beta3=0.0, kprime_log_coefficient=0.0, dkprime_dt=0.0)"),
    MOLVARINE_STATIC_METHOD(thermal_modified_tait, "(rt_eos, tr, theta, alpha0, n)"),
    MOLVARINE_STATIC_METHOD(holland_powell_thermal_pressure, "(rt_eos, tr, theta, alpha0, n)"),
    MOLVARINE_STATIC_METHOD(dorogokupets_oganov_2007,
                            "(rt_eos, tr, theta_b1, d_b1, m_b1, theta_b2, d_b2, m_b2, theta_e1, m_e1, theta_e2, m_e2, "
                            "gamma0, gamma_inf, beta, anharmonic_a, anharmonic_m, electronic_e, electronic_g, defect_h, "
                            "defect_s, n)"),
    MOLVARINE_STATIC_METHOD(multi_oscillator_gruneisen,
                            "(rt_eos, tr, qe1o, me1, qe2o, me2, delta, t, a_0, m, g, e_0, beta=0.0, qbo=1.0, d=1.0, mb=0.0, "
                            "qb1o=1.0, d1=1.0, mb1=0.0, n=None)"),
    MOLVARINE_STATIC_METHOD(sokolova2016,
                            "(rt_eos, tr, qe1o, me1, qe2o, me2, delta, t, a_0, m, g, e_0, beta=0.0, qbo=1.0, d=1.0, mb=0.0, "
                            "qb1o=1.0, d1=1.0, mb1=0.0, n=None)"),
    MOLVARINE_METHOD(evaluate_scalar, "($self, quantity, first, second)"),
    MOLVARINE_METHOD(evaluate_array, "($self, quantity, first, second)"),
    MOLVARINE_METHOD(volume_with_dac_confinement_scalar, "($self, cold_pressure, temperature, f_dac)"),
    MOLVARINE_METHOD(volume_with_dac_confinement_array, "($self, cold_pressures, temperatures, f_dac)"),
    {nullptr, nullptr, 0, nullptr},
};

// model_name is the only property, and it is read-only.
PyGetSetDef getset[] = {
    {"model_name", get_model_name, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The dealloc slot destroys the ThermalModel held inside the box.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("Private native representation of a built-in thermal EOS.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<ThermalModel>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getset},
    {0, nullptr},
};

// The instance size is that of Boxed<ThermalModel>, with no variable-size items.
PyType_Spec spec = {
    "molvarine._rust.ThermalEos",
    sizeof(Boxed<ThermalModel>),
    0,
    kClassFlags,
    slots,
};

TypeOnce thermal_eos_once;

}  // namespace

// Used by built when boxing and by convert when checking arguments.
PyTypeObject* thermal_eos_type() noexcept { return thermal_eos_once.get(&spec); }

// Accepts an argument only as an instance of this type, for other modules that take a ThermalEos.
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, ThermalEosArg* out) {
    return convert_model(obj, sig, index, thermal_eos_type(), "ThermalEos", out);
}

}  // namespace molvarine::py
