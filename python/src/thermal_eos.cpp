// "ThermalEos": one thermal model over an isothermal reference (a ThermalModel held by
// value), built by one static constructor per model and asked for a quantity by name
// on floats or, element by element, on float64 arrays.
//
// The module only converts: the quantity tables, the closed forms and the confined
// volume belong to the library's ThermalModel. The constructors convert their
// arguments, run what the library leaves to its caller (option words, the atom count,
// the kind of reference model) and hand the numbers to the models' validating `create`.
#include <expected>
#include <new>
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

struct PyThermalEos {
    PyObject_HEAD
    ThermalModel model;
};

// Up to this many elements the maps stay on the calling thread: each element is a
// pair of Debye integrals or a root solve, so the pool pays off early.
constexpr std::size_t array_limit = 2047;

const ThermalModel& model_of(PyObject* self) { return reinterpret_cast<PyThermalEos*>(self)->model; }

PyObject* wrap(ThermalModel&& model) {
    PyTypeObject* type = thermal_eos_type();
    if (type == nullptr) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    new (&reinterpret_cast<PyThermalEos*>(self)->model) ThermalModel(std::move(model));
    return self;
}

void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<PyThermalEos*>(self)->model.~ThermalModel();
    type->tp_free(self);
    Py_DECREF(type);
}

// The new object of a validated model, or the library's error raised.
template <class Model>
PyObject* wrap_built(Result<Model>&& built) {
    if (!built) return raise_eos_error(built.error());
    return wrap(ThermalModel(std::move(*built)));
}

// ---- arguments ---------------------------------------------------------------------

// Converts the matched arguments in signature order; the first failure stops the
// chain with the interpreter's exception set. An omitted optional argument keeps the
// default its caller put in place.
class Converter {
public:
    Converter(const Signature& sig, PyObject* const* objs) : sig_(sig), objs_(objs) {}

    bool rt_model(Py_ssize_t i, const RtModel** out) { return to_rt_model(objs_[i], sig_, i, out); }
    bool number(Py_ssize_t i, double* out) { return objs_[i] == nullptr || to_double(objs_[i], out); }
    bool numbers(Py_ssize_t first, Py_ssize_t count, double* out) {
        for (Py_ssize_t k = 0; k < count; ++k) {
            if (!number(first + k, &out[k])) return false;
        }
        return true;
    }
    // None counts as omitted.
    bool optional_number(Py_ssize_t i, std::optional<double>* out) {
        return objs_[i] == nullptr || to_optional_double(objs_[i], out);
    }
    bool word(Py_ssize_t i, std::string_view* out) { return objs_[i] == nullptr || to_str(objs_[i], sig_, i, out); }

private:
    const Signature& sig_;
    PyObject* const* objs_;
};

// A constructor whose arguments are the reference model and N numbers, all required;
// `build(reference, x)` returns the library's Result of the model.
template <std::size_t N, class Build>
PyObject* construct(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    const Build& build) {
    return guarded([&]() -> PyObject* {
        PyObject* objs[N + 1];
        if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
        Converter in(sig, objs);
        const RtModel* rt = nullptr;
        double x[N];
        if (!in.rt_model(0, &rt) || !in.numbers(1, N, x)) return nullptr;
        return wrap_built(build(*rt, x));
    });
}

#define THERMAL_CONSTRUCTOR(pyname, count, body, ...)                                                     \
    PyObject* pyname(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {             \
        MOLVARINE_SIGNATURE(sig, #pyname, "rt_eos", __VA_ARGS__);                                          \
        static_assert(std::size(sig_names_) == (count) + 1);                                              \
        return construct<count>(sig, args, nargs, kwnames, [](const RtModel& rt, const double* x) body);  \
    }

// ---- the Mie-Grueneisen family -------------------------------------------------------

PyObject* mie_gruneisen_debye(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"rt_eos", "tr",  "theta0", "gamma0", "q", "n", "debye_temperature_law",
                                        "thermal_pressure_reference", "cvmax"};
    static const Signature sig{"mie_gruneisen_debye", names, 9, 6};
    return guarded([&]() -> PyObject* {
        PyObject* objs[9];
        if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
        Converter in(sig, objs);
        const RtModel* rt = nullptr;
        double x[5];
        std::string_view law = "integrated_gruneisen";
        std::string_view reference = "reference_temperature";
        std::optional<double> cvmax;
        if (!in.rt_model(0, &rt) || !in.numbers(1, 5, x) || !in.word(6, &law) || !in.word(7, &reference) ||
            !in.optional_number(8, &cvmax)) {
            return nullptr;
        }
        th::DebyeTemperatureLaw debye_law;
        if (law == "integrated_gruneisen") {
            debye_law = th::DebyeTemperatureLaw::IntegratedGruneisen;
        } else if (law == "variable_exponent") {
            debye_law = th::DebyeTemperatureLaw::VariableExponent;
        } else {
            return raise_validation_error("debye_temperature_law must be 'integrated_gruneisen' or 'variable_exponent'");
        }
        th::ThermalPressureReference ref;
        if (reference == "reference_temperature") {
            ref = th::ThermalPressureReference::ReferenceTemperature;
        } else if (reference == "reference_isentrope") {
            ref = th::ThermalPressureReference::ReferenceIsentrope;
        } else if (reference == "absolute_zero") {
            ref = th::ThermalPressureReference::AbsoluteZero;
        } else {
            return raise_validation_error(
                "thermal_pressure_reference must be 'reference_temperature', 'reference_isentrope', or "
                "'absolute_zero'");
        }
        return wrap_built(th::MieGruneisenDebye<RtModel>::create(*rt, x[0], x[1], x[2], x[3], x[4], cvmax,
                                                                  debye_law, ref));
    });
}

THERMAL_CONSTRUCTOR(mie_gruneisen_einstein, 5,
                    { return th::MieGruneisenEinstein<RtModel>::create(rt, x[0], x[1], x[2], x[3], x[4]); },
                    "tr", "theta0", "gamma0", "q", "n")
THERMAL_CONSTRUCTOR(variable_q_mie_gruneisen_debye, 6,
                    { return th::VariableQMieGruneisenDebye<RtModel>::create(rt, x[0], x[1], x[2], x[3], x[4], x[5]); },
                    "tr", "theta0", "gamma0", "q0", "q1", "n")
THERMAL_CONSTRUCTOR(asymptotic_power_law_mie_gruneisen_debye, 6,
                    {
                        return th::AsymptoticPowerLawMieGruneisenDebye<RtModel>::create(rt, x[0], x[1], x[2], x[3],
                                                                                        x[4], x[5]);
                    },
                    "tr", "theta0", "gamma0", "a", "b", "n")
THERMAL_CONSTRUCTOR(debye_quadratic_thermal_pressure, 7,
                    {
                        return th::DebyeQuadraticThermalPressure<RtModel>::create(rt, x[0], x[1], x[2], x[3], x[4],
                                                                                  x[5], x[6]);
                    },
                    "tr", "theta0", "gamma0", "q", "n", "a", "m")
THERMAL_CONSTRUCTOR(debye_anharmonic_helmholtz, 7,
                    {
                        return th::DebyeAnharmonicHelmholtz<RtModel>::create(rt, x[0], x[1], x[2], x[3], x[4], x[5],
                                                                             x[6]);
                    },
                    "tr", "theta0", "gamma0", "q", "b1", "b2", "b3")
THERMAL_CONSTRUCTOR(holland_powell_thermal_pressure, 4,
                    { return th::HollandPowellThermalPressure<RtModel>::create(rt, x[0], x[1], x[2], x[3]); },
                    "tr", "theta", "alpha0", "n")

PyObject* thermal_modified_tait(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    MOLVARINE_SIGNATURE(sig, "thermal_modified_tait", "rt_eos", "tr", "theta", "alpha0", "n");
    return guarded([&]() -> PyObject* {
        PyObject* objs[5];
        if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
        Converter in(sig, objs);
        const RtModel* rt = nullptr;
        double x[4];
        if (!in.rt_model(0, &rt) || !in.numbers(1, 4, x)) return nullptr;
        // The kind of reference is checked before any number.
        const auto* tait = rt->get_if<isothermal::ModifiedTait>();
        if (tait == nullptr) {
            raise_object(molvarine_python_error("ConfigurationError", "ThermalModifiedTait requires a ModifiedTait EOS",
                                                    "configuration.invalid", nullptr, nullptr));
            return nullptr;
        }
        return wrap_built(th::HollandPowellThermalPressure<isothermal::ModifiedTait>::create(*tait, x[0], x[1], x[2], x[3]));
    });
}

// ---- the other models ----------------------------------------------------------------

PyObject* dewaele_2006(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"rt_eos",       "tr",           "theta0",       "gamma0",
                                        "gamma_inf",    "beta",         "anharmonic_a", "anharmonic_m",
                                        "electronic_e", "electronic_g", "n",            "thermal_pressure_reference",
                                        "zero_point_pressure"};
    static const Signature sig{"dewaele_2006", names, 13, 11};
    return guarded([&]() -> PyObject* {
        PyObject* objs[13];
        if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
        Converter in(sig, objs);
        const RtModel* rt = nullptr;
        double x[10];
        std::string_view reference = "reference_temperature";
        std::string_view zero_point = "omitted";
        if (!in.rt_model(0, &rt) || !in.numbers(1, 10, x) || !in.word(11, &reference) || !in.word(12, &zero_point)) {
            return nullptr;
        }
        // The two option words are plain ValueErrors, before any number; the isentrope
        // reference has no meaning for this model.
        th::ThermalPressureReference ref;
        if (reference == "reference_temperature") {
            ref = th::ThermalPressureReference::ReferenceTemperature;
        } else if (reference == "absolute_zero") {
            ref = th::ThermalPressureReference::AbsoluteZero;
        } else {
            PyErr_SetString(PyExc_ValueError, "invalid Dewaele2006 thermal_pressure_reference");
            return nullptr;
        }
        th::ZeroPointPressure zp;
        if (zero_point == "omitted") {
            zp = th::ZeroPointPressure::Omitted;
        } else if (zero_point == "included") {
            zp = th::ZeroPointPressure::Included;
        } else {
            PyErr_SetString(PyExc_ValueError, "invalid zero_point_pressure");
            return nullptr;
        }
        auto built = th::Dewaele2006<RtModel>::create(*rt, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9]);
        if (!built) return raise_eos_error(built.error());
        // The inclusion rule comes after every numeric check.
        return wrap_built(built->with_options(zp, ref));
    });
}

THERMAL_CONSTRUCTOR(dorogokupets_oganov_2007, 21,
                    {
                        return th::DorogokupetsOganov2007<RtModel>::create(
                            rt, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12], x[13],
                            x[14], x[15], x[16], x[17], x[18], x[19], x[20]);
                    },
                    "tr", "theta_b1", "d_b1", "m_b1", "theta_b2", "d_b2", "m_b2", "theta_e1", "m_e1", "theta_e2",
                    "m_e2", "gamma0", "gamma_inf", "beta", "anharmonic_a", "anharmonic_m", "electronic_e",
                    "electronic_g", "defect_h", "defect_s", "n")

// One body under two method names.
PyObject* multi_oscillator(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"rt_eos", "tr", "qe1o", "me1", "qe2o", "me2", "delta", "t",   "a_0", "m",
                                        "g",      "e_0", "beta", "qbo", "d",   "mb",  "qb1o",  "d1", "mb1", "n"};
    const Signature sig{function, names, 20, 12};
    return guarded([&]() -> PyObject* {
        PyObject* objs[20];
        if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
        Converter in(sig, objs);
        const RtModel* rt = nullptr;
        // tr .. e_0 required; beta, qbo, d, mb, qb1o, d1, mb1 with their defaults.
        double x[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0};
        std::optional<double> n;
        if (!in.rt_model(0, &rt) || !in.numbers(1, 18, x) || !in.optional_number(19, &n)) return nullptr;
        // The atom count is settled before any parameter is checked: the given n, else
        // that of a Holzapfel reference.
        if (!n) {
            const auto* holzapfel = rt->get_if<isothermal::Holzapfel>();
            if (holzapfel == nullptr) return raise_validation_error("n is required for the generic multi-oscillator model");
            n = holzapfel->n;
        }
        return wrap_built(th::MultiOscillatorGruneisen<RtModel>::create(
            *rt, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12], x[13], x[14], x[15],
            x[16], x[17], *n));
    });
}

PyObject* multi_oscillator_gruneisen(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return multi_oscillator("multi_oscillator_gruneisen", args, nargs, kwnames);
}

PyObject* sokolova2016(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return multi_oscillator("sokolova2016", args, nargs, kwnames);
}

PyObject* thermal_reference_state(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"rt_eos", "tr",    "alpha0", "dk_dt", "alpha1", "thermal_expansion_law",
                                        "reference_volume_law", "bulk_modulus_law", "beta1", "beta2", "beta3",
                                        "kprime_log_coefficient", "dkprime_dt"};
    static const Signature sig{"thermal_reference_state", names, 13, 4};
    return guarded([&]() -> PyObject* {
        PyObject* objs[13];
        if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
        Converter in(sig, objs);
        const RtModel* rt = nullptr;
        double x[4] = {0, 0, 0, 0.0};                 // tr, alpha0, dk_dt, alpha1
        double betas[3] = {0.0, 0.0, 0.0};
        double shifts[2] = {0.0, 0.0};                // kprime_log_coefficient, dkprime_dt
        std::string_view expansion = "constant";
        std::string_view volume = "integrated_expansivity";
        std::string_view bulk = "linear_temperature";
        if (!in.rt_model(0, &rt) || !in.numbers(1, 4, x) || !in.word(5, &expansion) || !in.word(6, &volume) ||
            !in.word(7, &bulk) || !in.numbers(8, 3, betas) || !in.numbers(11, 2, shifts)) {
            return nullptr;
        }
        // The law words in the order bulk modulus, thermal expansion, reference volume.
        th::BulkModulusLaw bulk_law;
        if (bulk == "reciprocal_cubic") {
            bulk_law = th::BulkModulusLaw::reciprocal_cubic(betas[0], betas[1], betas[2]);
        } else if (bulk == "linear_temperature" && betas[0] == 0.0 && betas[1] == 0.0 && betas[2] == 0.0) {
            bulk_law = th::BulkModulusLaw::linear_temperature();
        } else {
            return raise_validation_error("invalid bulk_modulus_law or unused beta coefficients");
        }
        th::ThermalExpansionLaw expansion_law;
        if (expansion == "constant") {
            expansion_law = th::ThermalExpansionLaw::Constant;
        } else if (expansion == "linear_temperature") {
            expansion_law = th::ThermalExpansionLaw::LinearTemperature;
        } else if (expansion == "linear_reference_temperature") {
            expansion_law = th::ThermalExpansionLaw::LinearReferenceTemperature;
        } else {
            return raise_validation_error(
                "thermal_expansion_law must be 'constant', 'linear_temperature', or 'linear_reference_temperature'");
        }
        th::ReferenceVolumeLaw volume_law;
        if (volume == "integrated_expansivity") {
            volume_law = th::ReferenceVolumeLaw::IntegratedExpansivity;
        } else if (volume == "linear_temperature") {
            volume_law = th::ReferenceVolumeLaw::LinearTemperature;
        } else if (volume == "berman") {
            volume_law = th::ReferenceVolumeLaw::Berman;
        } else {
            return raise_validation_error(
                "reference_volume_law must be 'integrated_expansivity', 'linear_temperature', or 'berman'");
        }
        auto state = th::ThermalReferenceState<RtModel>::create(*rt, x[0], x[1], x[2], x[3], expansion_law, volume_law);
        if (!state) return raise_eos_error(state.error());
        auto with_laws = state->with_temperature_laws(shifts[0], bulk_law);
        if (!with_laws) return raise_eos_error(with_laws.error());
        return wrap_built(with_laws->with_linear_pressure_derivative(shifts[1]));
    });
}

THERMAL_CONSTRUCTOR(linear_thermal_pressure, 2,
                    { return th::LinearThermalPressure<RtModel>::create(rt, x[0], x[1]); }, "tr", "alpha_kt")
THERMAL_CONSTRUCTOR(log_volume_thermal_pressure, 3,
                    { return th::LogVolumeThermalPressure<RtModel>::create(rt, x[0], x[1], x[2]); }, "tr",
                    "alpha_kt_ref", "dk_dt_v")
THERMAL_CONSTRUCTOR(second_order_taylor_thermal_pressure, 8,
                    {
                        return th::SecondOrderTaylorThermalPressure<RtModel>::create(rt, x[0], x[1], x[2], x[3], x[4],
                                                                                     x[5], x[6], x[7]);
                    },
                    "tr", "eta0", "c0", "c1", "c2", "c3", "c4", "c5")

#undef THERMAL_CONSTRUCTOR

// ---- evaluation ------------------------------------------------------------------------

// The Python exception of a failed evaluation (new reference). Safe on a pool worker:
// the errors routine attaches to the interpreter for it.
PyObject* evaluation_error(const th::EvaluationFailure& failure) noexcept {
    if (const auto* e = std::get_if<EosError>(&failure)) return to_python_error(*e);
    return python_unsupported_error(std::get<th::UnsupportedQuantity>(failure).message());
}

PyObject* evaluate_scalar(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    MOLVARINE_SIGNATURE(sig, "evaluate_scalar", "quantity", "first", "second");
    return guarded([&]() -> PyObject* {
        PyObject* objs[3];
        std::string quantity;
        double first, second;
        if (!match_arguments(sig, args, nargs, kwnames, objs) || !to_text(objs[0], sig, 0, &quantity) ||
            !to_double(objs[1], &first) || !to_double(objs[2], &second)) {
            return nullptr;
        }
        auto r = model_of(self).evaluate(quantity, first, second);
        if (!r) {
            raise_object(evaluation_error(r.error()));
            return nullptr;
        }
        return PyFloat_FromDouble(*r);
    });
}

PyObject* volume_with_dac_confinement_scalar(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                             PyObject* kwnames) {
    MOLVARINE_SIGNATURE(sig, "volume_with_dac_confinement_scalar", "cold_pressure", "temperature", "f_dac");
    return guarded([&]() -> PyObject* {
        PyObject* objs[3];
        double x[3];
        if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
        for (int i = 0; i < 3; ++i) {
            if (!to_double(objs[i], &x[i])) return nullptr;
        }
        auto r = model_of(self).volume_with_dac_confinement(x[0], x[1], x[2]);
        if (!r) return raise_eos_error(r.error());
        return PyFloat_FromDouble(*r);
    });
}

PyObject* evaluate_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    MOLVARINE_SIGNATURE(sig, "evaluate_array", "quantity", "first", "second");
    return guarded([&]() -> PyObject* {
        PyObject* objs[3];
        std::string quantity;
        ArrayView first, second;
        if (!match_arguments(sig, args, nargs, kwnames, objs) || !to_text(objs[0], sig, 0, &quantity) ||
            !to_array(objs[1], sig, 1, &first) || !to_array(objs[2], sig, 2, &second)) {
            return nullptr;
        }
        // The work item owns its model and its quantity text: nothing of the Python
        // objects is read while the lock is released. A failing element's exception is
        // built where the element ran.
        const ThermalModel model = model_of(self);
        return map_array2(first, second, array_limit, [&model, &quantity](double a, double b) -> std::expected<double, Ref> {
            auto r = model.evaluate(quantity, a, b);
            if (!r) return std::unexpected(Ref(evaluation_error(r.error())));
            return *r;
        });
    });
}

PyObject* volume_with_dac_confinement_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames) {
    MOLVARINE_SIGNATURE(sig, "volume_with_dac_confinement_array", "cold_pressures", "temperatures", "f_dac");
    return guarded([&]() -> PyObject* {
        PyObject* objs[3];
        ArrayView pressures, temperatures;
        double f_dac;
        if (!match_arguments(sig, args, nargs, kwnames, objs) || !to_array(objs[0], sig, 0, &pressures) ||
            !to_array(objs[1], sig, 1, &temperatures) || !to_double(objs[2], &f_dac)) {
            return nullptr;
        }
        const ThermalModel model = model_of(self);
        return map_array2(pressures, temperatures, array_limit, [&model, f_dac](double p, double t) -> std::expected<double, Ref> {
            auto r = model.volume_with_dac_confinement(p, t, f_dac);
            if (!r) return std::unexpected(Ref(to_python_error(r.error())));
            return *r;
        });
    });
}

PyObject* get_model_name(PyObject* self, void*) {
    const std::string_view name = model_of(self).model_name();
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* repr(PyObject* self) {
    std::string text = "ThermalEos(model_name='";
    text.append(model_of(self).model_name());
    text.append("')");
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

#define FAST(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))
#define STATIC_METHOD(name, sig) \
    {#name, FAST(name), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, #name sig "\n--\n\n"}
#define METHOD(name, sig) {#name, FAST(name), METH_FASTCALL | METH_KEYWORDS, #name sig "\n--\n\n"}

PyMethodDef methods[] = {
    STATIC_METHOD(debye_anharmonic_helmholtz, "(rt_eos, tr, theta0, gamma0, q, b1, b2, b3)"),
    STATIC_METHOD(debye_quadratic_thermal_pressure, "(rt_eos, tr, theta0, gamma0, q, n, a, m)"),
    STATIC_METHOD(mie_gruneisen_debye,
                  "(rt_eos, tr, theta0, gamma0, q, n, debye_temperature_law=\"integrated_gruneisen\", "
                  "thermal_pressure_reference=\"reference_temperature\", cvmax=None)"),
    STATIC_METHOD(mie_gruneisen_einstein, "(rt_eos, tr, theta0, gamma0, q, n)"),
    STATIC_METHOD(asymptotic_power_law_mie_gruneisen_debye, "(rt_eos, tr, theta0, gamma0, a, b, n)"),
    STATIC_METHOD(variable_q_mie_gruneisen_debye, "(rt_eos, tr, theta0, gamma0, q0, q1, n)"),
    STATIC_METHOD(dewaele_2006,
                  "(rt_eos, tr, theta0, gamma0, gamma_inf, beta, anharmonic_a, anharmonic_m, electronic_e, "
                  "electronic_g, n, thermal_pressure_reference=\"reference_temperature\", "
                  "zero_point_pressure=\"omitted\")"),
    STATIC_METHOD(linear_thermal_pressure, "(rt_eos, tr, alpha_kt)"),
    STATIC_METHOD(log_volume_thermal_pressure, "(rt_eos, tr, alpha_kt_ref, dk_dt_v)"),
    STATIC_METHOD(second_order_taylor_thermal_pressure, "(rt_eos, tr, eta0, c0, c1, c2, c3, c4, c5)"),
    STATIC_METHOD(thermal_reference_state,
                  "(rt_eos, tr, alpha0, dk_dt, alpha1=0.0, thermal_expansion_law=\"constant\", "
                  "reference_volume_law=\"integrated_expansivity\", bulk_modulus_law=\"linear_temperature\", "
                  "beta1=0.0, beta2=0.0, beta3=0.0, kprime_log_coefficient=0.0, dkprime_dt=0.0)"),
    STATIC_METHOD(thermal_modified_tait, "(rt_eos, tr, theta, alpha0, n)"),
    STATIC_METHOD(holland_powell_thermal_pressure, "(rt_eos, tr, theta, alpha0, n)"),
    STATIC_METHOD(dorogokupets_oganov_2007,
                  "(rt_eos, tr, theta_b1, d_b1, m_b1, theta_b2, d_b2, m_b2, theta_e1, m_e1, theta_e2, m_e2, "
                  "gamma0, gamma_inf, beta, anharmonic_a, anharmonic_m, electronic_e, electronic_g, defect_h, "
                  "defect_s, n)"),
    STATIC_METHOD(multi_oscillator_gruneisen,
                  "(rt_eos, tr, qe1o, me1, qe2o, me2, delta, t, a_0, m, g, e_0, beta=0.0, qbo=1.0, d=1.0, mb=0.0, "
                  "qb1o=1.0, d1=1.0, mb1=0.0, n=None)"),
    STATIC_METHOD(sokolova2016,
                  "(rt_eos, tr, qe1o, me1, qe2o, me2, delta, t, a_0, m, g, e_0, beta=0.0, qbo=1.0, d=1.0, mb=0.0, "
                  "qb1o=1.0, d1=1.0, mb1=0.0, n=None)"),
    METHOD(evaluate_scalar, "($self, quantity, first, second)"),
    METHOD(evaluate_array, "($self, quantity, first, second)"),
    METHOD(volume_with_dac_confinement_scalar, "($self, cold_pressure, temperature, f_dac)"),
    METHOD(volume_with_dac_confinement_array, "($self, cold_pressures, temperatures, f_dac)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"model_name", get_model_name, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("Private native representation of a built-in thermal EOS.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getset},
    {0, nullptr},
};

PyType_Spec spec = {
    "molvarine._rust.ThermalEos",
    sizeof(PyThermalEos),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

TypeOnce thermal_eos_once;

}  // namespace

PyTypeObject* thermal_eos_type() noexcept { return thermal_eos_once.get(&spec); }

}  // namespace molvarine::py
