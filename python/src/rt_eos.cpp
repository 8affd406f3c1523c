// "RtEos": one isothermal model (an RtModel held by value), built by one static
// constructor per model and evaluated on floats or float64 arrays.
#include <string>
#include <utility>

#include "args.hpp"
#include "arrays.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "rt_model.hpp"

namespace molvarine::py {

namespace {

// By tag: the variant names of RtModel.
constexpr const char* model_names[] = {
    "Baonza",         "DensityPolynomial3", "BM2",           "BM3",       "BM4",       "Morse3",
    "Murnaghan",      "SecondOrderMurnaghan", "ModifiedTait", "NaturalStrain2", "NaturalStrain3",
    "NaturalStrain4", "RydbergStacey",      "SunMorse3",     "SunMorse4", "Vinet",     "Holzapfel",
};
// The model_name lookup indexes this list by the variant's tag, so it must follow the variant's
// order. The assert checks only that the two counts match.
static_assert(std::size(model_names) == std::variant_size_v<RtModel::Variant>);

// Array limits: at or below them the map stays on the calling thread. Root solves are
// costly per element, so the volume map goes parallel much earlier.
constexpr std::size_t volume_limit = 511;
// An array of 1000 elements stays on the calling thread for pressure and bulk modulus, because
// 1000 is at most 65535. It goes past the limit for volume, because 1000 is above 511.
constexpr std::size_t closed_form_limit = 65535;

// Returns a reference into the boxed object itself, so it stays valid only while self is alive.
const RtModel& model_of(PyObject* self) { return unbox<RtModel>(self); }

// Convert every argument, then validate through the model's one validator, then build.
template <class Model, std::size_t N>
PyObject* construct(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Every failure path returns nullptr, with a Python exception already set by parse, by
    // raise_eos_error or by guarded.
    return guarded([&]() -> PyObject* {
        double x[N];
        // The pack expansion hands parse &x[0] through &x[N-1] in the order of the signature
        // names. For BM3 (N = 3), v0, k0 and k0_prime land in x[0], x[1] and x[2].
        const bool parsed = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return parse(sig, args, nargs, kwnames, &x[I]...);
        }(std::make_index_sequence<N>{});
        // On a failed parse, parse's own exception is left in place and no model is built.
        if (!parsed) return nullptr;
        auto built = [&]<std::size_t... I>(std::index_sequence<I...>) {
            // The same index order passes the numbers positionally to the model's create. The
            // names in the signature must therefore follow create's parameter order.
            return Model::create(x[I]...);
        }(std::make_index_sequence<N>{});
        // The model's validator rejected the numbers, and its error becomes the Python exception.
        if (!built) return raise_eos_error(built.error());
        // The validated model is wrapped in an RtModel and boxed into a new RtEos instance.
        return box(rt_eos_type(), RtModel(*built));
    });
}

// The constructors are static methods, so self is unused. N is taken from the names given to
// MOLVARINE_SIGNATURE, so the count of numbers always matches the listed argument names.
#define RT_CONSTRUCTOR(pyname, Model, ...)                                                                 \
    MOLVARINE_ENTRY(pyname) {                                                                              \
        (void)self;                                                                                        \
        MOLVARINE_SIGNATURE(sig, #pyname, __VA_ARGS__);                                                     \
        return construct<isothermal::Model, std::size(sig_names_)>(sig, args, nargs, kwnames);              \
    }

// Each line pairs a Python name, the isothermal model type and its argument names, in create's
// order.
RT_CONSTRUCTOR(density_polynomial_3, DensityPolynomial3, "v0", "rho0", "c0", "c1", "c2", "c3")
RT_CONSTRUCTOR(baonza, Baonza, "v0", "k0", "k0_prime")
RT_CONSTRUCTOR(bm2, BM2, "v0", "k0")
RT_CONSTRUCTOR(bm3, BM3, "v0", "k0", "k0_prime")
RT_CONSTRUCTOR(bm4, BM4, "v0", "k0", "k0_prime", "k0_double_prime")
RT_CONSTRUCTOR(murnaghan, Murnaghan, "v0", "k0", "k0_prime")
RT_CONSTRUCTOR(morse3, Morse3, "v0", "k0", "k0_prime")
RT_CONSTRUCTOR(modified_tait, ModifiedTait, "v0", "k0", "k0_prime", "k0_double_prime")
RT_CONSTRUCTOR(natural_strain2, NaturalStrain2, "v0", "k0")
RT_CONSTRUCTOR(natural_strain3, NaturalStrain3, "v0", "k0", "k0_prime")
RT_CONSTRUCTOR(natural_strain4, NaturalStrain4, "v0", "k0", "k0_prime", "k0_double_prime")
RT_CONSTRUCTOR(rydberg_stacey, RydbergStacey, "v0", "k0", "k0_prime", "k_infinity_prime")
RT_CONSTRUCTOR(sun_morse3, SunMorse3, "v0", "k0", "k0_prime")
RT_CONSTRUCTOR(sun_morse4, SunMorse4, "v0", "k0", "k0_prime")
RT_CONSTRUCTOR(second_order_murnaghan, SecondOrderMurnaghan, "v0", "k0", "k0_prime", "k0_double_prime", "p0")
RT_CONSTRUCTOR(vinet, Vinet, "v0", "k0", "k0_prime")
RT_CONSTRUCTOR(holzapfel, Holzapfel, "v0", "k0", "k0_prime", "n", "z")

#undef RT_CONSTRUCTOR

// A scalar method of one float argument.
template <class Op>
PyObject* scalar1(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Op op) {
    // op returns a result object. A failure raises the library's EOS error; success becomes a new
    // Python float.
    return guarded([&]() -> PyObject* {
        double x;
        if (!parse(sig, args, nargs, kwnames, &x)) return nullptr;
        auto r = op(x);
        if (!r) return raise_eos_error(r.error());
        return PyFloat_FromDouble(*r);
    });
}

// An array method of one array argument.
template <class Op>
PyObject* array1(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 std::size_t limit, Op op) {
    // Only one array is parsed. map_elements applies op per element and stays on the calling
    // thread at or below limit.
    return guarded([&]() -> PyObject* {
        ArrayArg in;
        if (!parse(sig, args, nargs, kwnames, &in)) return nullptr;
        return map_elements(limit, op, in);
    });
}

// The lambda captures the model by reference. This holds only because the call finishes before
// self can go away.
MOLVARINE_ENTRY(pressure_scalar) {
    MOLVARINE_SIGNATURE(sig, "pressure_scalar", "volume");
    const RtModel& m = model_of(self);
    return scalar1(sig, args, nargs, kwnames, [&](double v) { return m.pressure(v); });
}

MOLVARINE_ENTRY(bulk_modulus_scalar) {
    MOLVARINE_SIGNATURE(sig, "bulk_modulus_scalar", "volume");
    const RtModel& m = model_of(self);
    return scalar1(sig, args, nargs, kwnames, [&](double v) { return m.bulk_modulus(v); });
}

// Solves for volume from pressure. Only the array form uses the lower volume_limit.
MOLVARINE_ENTRY(volume_scalar) {
    MOLVARINE_SIGNATURE(sig, "volume_scalar", "pressure");
    const RtModel& m = model_of(self);
    return scalar1(sig, args, nargs, kwnames, [&](double p) { return m.volume(p); });
}

// This message is shared by the scalar and array derivative methods.
constexpr const char* holzapfel_only = "bulk-modulus derivative is only defined for Holzapfel";

// Both arguments are parsed before the model kind is checked. A bad argument is therefore reported
// ahead of the unsupported-model error.
MOLVARINE_ENTRY(bulk_modulus_derivative_scalar) {
    MOLVARINE_SIGNATURE(sig, "bulk_modulus_derivative_scalar", "volume", "epsilon");
    return guarded([&]() -> PyObject* {
        double volume, epsilon;
        if (!parse(sig, args, nargs, kwnames, &volume, &epsilon)) return nullptr;
        // get_if yields null for every variant other than Holzapfel.
        const auto* h = model_of(self).get_if<isothermal::Holzapfel>();
        if (h == nullptr) return raise_unsupported_error(holzapfel_only);
        auto r = h->bulk_modulus_derivative(volume, epsilon);
        if (!r) return raise_eos_error(r.error());
        return PyFloat_FromDouble(*r);
    });
}

// Only this method visits the variant outside the element loop. The other array methods call
// through RtModel for each element.
MOLVARINE_ENTRY(pressure_array) {
    MOLVARINE_SIGNATURE(sig, "pressure_array", "volumes");
    const RtModel& m = model_of(self);
    // The held model is chosen once per array, not once per element.
    return std::visit(
        [&](const auto& model) {
            // The lambda is instantiated once per concrete model type. Each element's pressure
            // call therefore goes straight to that type.
            return array1(sig, args, nargs, kwnames, closed_form_limit,
                          [&model](double v) { return model.pressure(v); });
        },
        m.model());
}

MOLVARINE_ENTRY(bulk_modulus_array) {
    MOLVARINE_SIGNATURE(sig, "bulk_modulus_array", "volumes");
    const RtModel& m = model_of(self);
    return array1(sig, args, nargs, kwnames, closed_form_limit, [&](double v) { return m.bulk_modulus(v); });
}

MOLVARINE_ENTRY(volume_array) {
    MOLVARINE_SIGNATURE(sig, "volume_array", "pressures");
    const RtModel& m = model_of(self);
    // volume_limit, not closed_form_limit, because each element is a root solve.
    return array1(sig, args, nargs, kwnames, volume_limit, [&](double p) { return m.volume(p); });
}

MOLVARINE_ENTRY(bulk_modulus_derivative_array) {
    MOLVARINE_SIGNATURE(sig, "bulk_modulus_derivative_array", "volumes", "epsilon");
    return guarded([&]() -> PyObject* {
        ArrayArg volumes;
        double epsilon;
        if (!parse(sig, args, nargs, kwnames, &volumes, &epsilon)) return nullptr;
        const auto* h = model_of(self).get_if<isothermal::Holzapfel>();
        if (h == nullptr) return raise_unsupported_error(holzapfel_only);
        // The element lambda holds h and epsilon by value. h points into self's model.
        return map_elements(closed_form_limit, [h, epsilon](double v) { return h->bulk_modulus_derivative(v, epsilon); },
                            volumes);
    });
}

// The tag is converted to an index into model_names, which the static_assert keeps the same length
// as the variant.
const char* model_name(PyObject* self) { return model_names[static_cast<std::size_t>(model_of(self).tag())]; }

PyObject* get_model_name(PyObject* self, void*) { return PyUnicode_FromString(model_name(self)); }

PyObject* get_reference_volume(PyObject* self, void*) { return PyFloat_FromDouble(model_of(self).reference_volume()); }

// model_name returns one of the literal names, which is null-terminated as %s requires.
PyObject* repr(PyObject* self) { return PyUnicode_FromFormat("RtEos(model_name='%s')", model_name(self)); }

// The table ends with a null sentinel entry. The text after each name is the signature Python
// shows for it.
PyMethodDef methods[] = {
    MOLVARINE_STATIC_METHOD(density_polynomial_3, "(v0, rho0, c0, c1, c2, c3)"),
    MOLVARINE_STATIC_METHOD(baonza, "(v0, k0, k0_prime)"),
    MOLVARINE_STATIC_METHOD(bm2, "(v0, k0)"),
    MOLVARINE_STATIC_METHOD(bm3, "(v0, k0, k0_prime)"),
    MOLVARINE_STATIC_METHOD(bm4, "(v0, k0, k0_prime, k0_double_prime)"),
    MOLVARINE_STATIC_METHOD(murnaghan, "(v0, k0, k0_prime)"),
    MOLVARINE_STATIC_METHOD(morse3, "(v0, k0, k0_prime)"),
    MOLVARINE_STATIC_METHOD(modified_tait, "(v0, k0, k0_prime, k0_double_prime)"),
    MOLVARINE_STATIC_METHOD(natural_strain2, "(v0, k0)"),
    MOLVARINE_STATIC_METHOD(natural_strain3, "(v0, k0, k0_prime)"),
    MOLVARINE_STATIC_METHOD(natural_strain4, "(v0, k0, k0_prime, k0_double_prime)"),
    MOLVARINE_STATIC_METHOD(rydberg_stacey, "(v0, k0, k0_prime, k_infinity_prime)"),
    MOLVARINE_STATIC_METHOD(sun_morse3, "(v0, k0, k0_prime)"),
    MOLVARINE_STATIC_METHOD(sun_morse4, "(v0, k0, k0_prime)"),
    MOLVARINE_STATIC_METHOD(second_order_murnaghan, "(v0, k0, k0_prime, k0_double_prime, p0)"),
    MOLVARINE_STATIC_METHOD(vinet, "(v0, k0, k0_prime)"),
    MOLVARINE_STATIC_METHOD(holzapfel, "(v0, k0, k0_prime, n, z)"),
    MOLVARINE_METHOD(pressure_scalar, "($self, volume)"),
    MOLVARINE_METHOD(bulk_modulus_scalar, "($self, volume)"),
    MOLVARINE_METHOD(bulk_modulus_derivative_scalar, "($self, volume, epsilon)"),
    MOLVARINE_METHOD(volume_scalar, "($self, pressure)"),
    MOLVARINE_METHOD(pressure_array, "($self, volumes)"),
    MOLVARINE_METHOD(bulk_modulus_array, "($self, volumes)"),
    MOLVARINE_METHOD(bulk_modulus_derivative_array, "($self, volumes, epsilon)"),
    MOLVARINE_METHOD(volume_array, "($self, pressures)"),
    {nullptr, nullptr, 0, nullptr},
};

// Both properties are read-only, since no setter is given.
PyGetSetDef getset[] = {
    {"model_name", get_model_name, nullptr, nullptr, nullptr},
    {"reference_volume", get_reference_volume, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The dealloc slot destroys the RtModel held inside the Boxed object.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("Private native representation of a built-in isothermal EOS.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<RtModel>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getset},
    {0, nullptr},
};

// The instance size is that of Boxed<RtModel>, with no variable-size items.
PyType_Spec spec = {
    "molvarine._rust.RtEos",
    sizeof(Boxed<RtModel>),
    0,
    kClassFlags,
    slots,
};

TypeOnce rt_eos_once;

MOLVARINE_ENTRY(holzapfel_derivative_analytical) {
    (void)self;
    MOLVARINE_SIGNATURE(sig, "holzapfel_derivative_analytical", "v0", "volume", "bulk_modulus", "k0", "c0", "c2");
    return guarded([&]() -> PyObject* {
        double x[6];
        if (!parse(sig, args, nargs, kwnames, &x[0], &x[1], &x[2], &x[3], &x[4], &x[5])) return nullptr;
        auto r = isothermal::holzapfel_bulk_modulus_derivative_analytical(x[0], x[1], x[2], x[3], x[4], x[5]);
        if (!r) return raise_eos_error(r.error());
        return PyFloat_FromDouble(*r);
    });
}

}  // namespace

// Both box in construct and convert below go through this one type.
PyTypeObject* rt_eos_type() noexcept { return rt_eos_once.get(&spec); }

// Lets other modules parse an RtEos argument, as the thermal constructors do for rt_eos. The
// argument is accepted only if it is an instance of this type.
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, RtEosArg* out) {
    return convert_model(obj, sig, index, rt_eos_type(), "RtEos", out);
}

// The first docstring line followed by "--" and a blank line is CPython's text-signature form.
PyMethodDef holzapfel_derivative_analytical_def = {
    "holzapfel_derivative_analytical", MOLVARINE_FAST(holzapfel_derivative_analytical), METH_FASTCALL | METH_KEYWORDS,
    "holzapfel_derivative_analytical(v0, volume, bulk_modulus, k0, c0, c2)\n--\n\n"};

}  // namespace molvarine::py
