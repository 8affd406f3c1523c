// "HugoniotEos": the linear Us-up shock Hugoniot, asked for one of ten quantities by
// name on a float or element by element on a float64 array. The quantities and their
// dispatch are the library's (hugoniot.hpp); this file only converts.
#include <string>

#include "args.hpp"
#include "arrays.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "hugoniot.hpp"

namespace molvarine::py {

namespace {

using hugoniot::LinearUsUpHugoniot;

// The bound handed to map_elements on every evaluate_array call.
constexpr std::size_t array_limit = 65535;

// Reads the payload in place. It holds only for an instance of this type, which is what the method
// table's instance methods receive as self.
const LinearUsUpHugoniot& model_of(PyObject* self) { return unbox<LinearUsUpHugoniot>(self); }

// Static constructor, so self is unused. A model that the library's create rejects is raised as a
// molvarine.errors EOS exception rather than boxed.
MOLVARINE_ENTRY(linear_us_up) {
    (void)self;
    MOLVARINE_SIGNATURE(sig, "linear_us_up", "v0", "rho0", "c0", "s", "p0");
    return guarded([&]() -> PyObject* {
        // The five parsed doubles, in signature order: v0, rho0, c0, s, p0.
        double x[5];
        if (!parse(sig, args, nargs, kwnames, &x[0], &x[1], &x[2], &x[3], &x[4])) return nullptr;
        auto built = LinearUsUpHugoniot::create(x[0], x[1], x[2], x[3], x[4]);
        if (!built) return raise_eos_error(built.error());
        // Yields nullptr with the error set when the type could not be created. Otherwise the
        // validated model is moved into the new instance's payload.
        return box(hugoniot_eos_type(), *built);
    });
}

MOLVARINE_ENTRY(evaluate_scalar) {
    MOLVARINE_SIGNATURE(sig, "evaluate_scalar", "quantity", "value");
    return guarded([&]() -> PyObject* {
        Text quantity;
        double value;
        if (!parse(sig, args, nargs, kwnames, &quantity, &value)) return nullptr;
        // The name is only resolved here. evaluate decides whether it is valid, and its error is
        // raised like any other EOS error.
        auto r = hugoniot::evaluate(model_of(self), hugoniot::hugoniot_quantity(quantity.view()), value);
        if (!r) return raise_eos_error(r.error());
        return PyFloat_FromDouble(*r);
    });
}

MOLVARINE_ENTRY(evaluate_array) {
    MOLVARINE_SIGNATURE(sig, "evaluate_array", "quantity", "values");
    return guarded([&]() -> PyObject* {
        Text quantity;
        ArrayArg values;
        if (!parse(sig, args, nargs, kwnames, &quantity, &values)) return nullptr;
        const LinearUsUpHugoniot& h = model_of(self);
        // An unknown name is noticed at the first element only: an empty array is no error.
        const auto q = hugoniot::hugoniot_quantity(quantity.view());
        // The lambda holds the model by reference. This is sound because self stays alive for the
        // whole call.
        return map_elements(array_limit, [&h, q](double v) { return hugoniot::evaluate(h, q, v); }, values);
    });
}

PyObject* repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const std::string text = "HugoniotEos(" + model_of(self).debug_string() + ")";
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

PyMethodDef methods[] = {
    MOLVARINE_STATIC_METHOD(linear_us_up, "(v0, rho0, c0, s, p0)"),
    MOLVARINE_METHOD(evaluate_scalar, "($self, quantity, value)"),
    MOLVARINE_METHOD(evaluate_array, "($self, quantity, values)"),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("Private native representation of a built-in shock Hugoniot.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<LinearUsUpHugoniot>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {0, nullptr},
};

// The basic size is the whole Boxed, so tp_alloc leaves room for the payload that box constructs
// in place.
PyType_Spec spec = {
    "molvarine._rust.HugoniotEos",
    sizeof(Boxed<LinearUsUpHugoniot>),
    0,
    kClassFlags,
    slots,
};

TypeOnce hugoniot_eos_once;

}  // namespace

// Borrowed reference, or nullptr with the creation's error set.
PyTypeObject* hugoniot_eos_type() noexcept { return hugoniot_eos_once.get(&spec); }

}  // namespace molvarine::py
