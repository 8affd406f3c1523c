// The classes and functions that the module registers, the once-per-process creation
// of their type objects, and what every class shares.
//
// A class is one source file (rt_eos.cpp, hugoniot_eos.cpp, ...) that holds its
// payload by value in a `Boxed<Payload>` and supplies:
//   1. its entry points, each `MOLVARINE_ENTRY(name)` whose body is
//      `guarded([&]() -> PyObject* { ...parse (args.hpp)...; ...; })`; instance methods
//      read the payload with `unbox<Payload>(self)`, static constructors return
//      `box(the_type(), payload)`;
//   2. its method table of MOLVARINE_STATIC_METHOD / MOLVARINE_METHOD entries, whose
//      text signature (the docstring "name(args)\n--\n\n") is given beside the name;
//   3. its slots, with `dealloc<Payload>` as Py_tp_dealloc, and a PyType_Spec with
//      `kClassFlags`;
//   4. `PyTypeObject* the_type() noexcept` returning `TypeOnce::get(&spec)`, declared
//      below, and its line in the registration order of module.cpp.
// A new method is one entry point plus one line in its class's method table.
#pragma once

#include "args.hpp"
#include "py.hpp"

#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "rt_model.hpp"

namespace molvarine {
class ThermalModel;
}  // namespace molvarine

namespace molvarine::py {

// A type object created from its spec the first time it is needed and kept for the
// process. A thread that finds another one creating it waits detached from the
// interpreter, so the creator (which may need the lock) can finish.
class TypeOnce {
public:
    // Borrowed reference, or nullptr with the creation's error set.
    PyTypeObject* get(PyType_Spec* spec) noexcept;

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool creating_ = false;
    PyTypeObject* type_ = nullptr;
};

// The flags of every class: no instantiation from Python, no subclasses, immutable.
inline constexpr unsigned long kClassFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE;

// An instance: the object header and the payload, owned by value.
template <class Payload>
struct Boxed {
    PyObject_HEAD
    Payload value;
};

template <class Payload>
const Payload& unbox(PyObject* self) {
    return reinterpret_cast<Boxed<Payload>*>(self)->value;
}

// A new instance of `type` (nullptr: its creation failed, error set) holding `value`.
template <class Payload>
PyObject* box(PyTypeObject* type, Payload value) {
    if (type == nullptr) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    new (&reinterpret_cast<Boxed<Payload>*>(self)->value) Payload(std::move(value));
    return self;
}

template <class Payload>
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<Boxed<Payload>*>(self)->value.~Payload();
    type->tp_free(self);
    Py_DECREF(type);
}

// The fast-call signature of every entry point.
#define MOLVARINE_ENTRY(name) PyObject* name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

#define MOLVARINE_FAST(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))
// Method-table entries; `sig` is the text signature, "(v0, k0)" or "($self, volume)".
#define MOLVARINE_STATIC_METHOD(name, sig) \
    {#name, MOLVARINE_FAST(name), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, #name sig "\n--\n\n"}
#define MOLVARINE_METHOD(name, sig) {#name, MOLVARINE_FAST(name), METH_FASTCALL | METH_KEYWORDS, #name sig "\n--\n\n"}

PyTypeObject* rt_eos_type() noexcept;
PyTypeObject* hugoniot_eos_type() noexcept;
PyTypeObject* thermal_eos_type() noexcept;
PyTypeObject* least_squares_result_type() noexcept;
PyTypeObject* linear_propagation_type() noexcept;
PyTypeObject* monte_carlo_summary_type() noexcept;

// An argument that must be an instance of one of the module's model classes: the
// object, held for the call, and its model. Any other object is a TypeError.
template <class Model>
struct ModelArg {
    Ref object;
    const Model* model = nullptr;
};

// An "RtEos" (a thermal model's reference isotherm, a fit's model) and a "ThermalEos"
// (a thermal fit's model).
using RtEosArg = ModelArg<RtModel>;
using ThermalEosArg = ModelArg<ThermalModel>;
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, RtEosArg* out);
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, ThermalEosArg* out);

// The conversion of both: `type` is the class (nullptr: its creation failed, error
// set), `name` its name in the TypeError.
template <class Model>
bool convert_model(PyObject* obj, const Signature& sig, Py_ssize_t index, PyTypeObject* type, const char* name,
                   ModelArg<Model>* out) {
    if (type == nullptr) return false;
    if (Py_TYPE(obj) != type) return wrong_type(sig, index, name, obj);
    out->object = Ref::borrow(obj);
    out->model = &unbox<Model>(obj);
    return true;
}

extern PyMethodDef fit_least_squares_def;
extern PyMethodDef fit_rt_eos_native_def;
extern PyMethodDef fit_thermal_eos_native_def;
extern PyMethodDef linear_uncertainty_def;
extern PyMethodDef monte_carlo_summary_def;
extern PyMethodDef holzapfel_derivative_analytical_def;

}  // namespace molvarine::py
