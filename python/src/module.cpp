// Entry point of molvarine._rust: a multi-phase module definition whose execution
// step registers the classes and functions in their fixed order, appending each name
// to __all__.
#include "classes.hpp"

namespace molvarine::py {

PyTypeObject* TypeOnce::get(PyType_Spec* spec) noexcept {
    std::unique_lock lock(m_);
    while (type_ == nullptr && creating_) {
        lock.unlock();
        {
            Released unlocked;
            std::unique_lock wait_lock(m_);
            cv_.wait(wait_lock, [this] { return !creating_; });
        }
        lock.lock();
    }
    if (type_ != nullptr) return type_;
    creating_ = true;
    lock.unlock();
    PyObject* type = PyType_FromSpec(spec);  // may run Python code and switch threads
    lock.lock();
    type_ = reinterpret_cast<PyTypeObject*>(type);  // kept for the process; nullptr on failure
    creating_ = false;
    cv_.notify_all();
    return type_;
}

namespace {

// Appends `name` to __all__ (created by the first addition), then binds it.
int add_name(PyObject* module, const char* name, PyObject* value) {
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
    if (all == nullptr) {
        Ref list(PyList_New(0));
        if (!list || PyDict_SetItemString(dict, "__all__", list.get()) < 0) return -1;
        all = list.get();
    } else if (!PyList_Check(all)) {
        PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
        return -1;
    }
    Ref text(PyUnicode_FromString(name));
    if (!text || PyList_Append(all, text.get()) < 0) return -1;
    return PyModule_AddObjectRef(module, name, value);
}

int add_class(PyObject* module, const char* name, PyTypeObject* type) {
    if (type == nullptr) return -1;
    return add_name(module, name, reinterpret_cast<PyObject*>(type));
}

int add_function(PyObject* module, PyMethodDef* def) {
    Ref modname(PyModule_GetNameObject(module));
    if (!modname) return -1;
    Ref fn(PyCFunction_NewEx(def, module, modname.get()));
    if (!fn) return -1;
    return add_name(module, def->ml_name, fn.get());
}

int exec_module(PyObject* module) noexcept {
    if (!PyModule_Check(module)) {
        PyErr_SetString(PyExc_TypeError, "molvarine._rust must be executed on a module object");
        return -1;
    }
    // The type objects and the worker pool are process-wide and belong to the main
    // interpreter; another interpreter must not share them.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError, "molvarine._rust does not support sub-interpreters");
        return -1;
    }
    // Registration order is part of the interface: later classes slot in between.
    if (add_class(module, "RtEos", rt_eos_type()) < 0) return -1;
    if (add_class(module, "HugoniotEos", hugoniot_eos_type()) < 0) return -1;
    if (add_class(module, "ThermalEos", thermal_eos_type()) < 0) return -1;
    if (add_class(module, "LeastSquaresResult", least_squares_result_type()) < 0) return -1;
    if (add_class(module, "LinearPropagation", linear_propagation_type()) < 0) return -1;
    if (add_class(module, "MonteCarloSummary", monte_carlo_summary_type()) < 0) return -1;
    if (add_function(module, &fit_least_squares_def) < 0) return -1;
    if (add_function(module, &fit_rt_eos_native_def) < 0) return -1;
    if (add_function(module, &fit_thermal_eos_native_def) < 0) return -1;
    if (add_function(module, &linear_uncertainty_def) < 0) return -1;
    if (add_function(module, &monte_carlo_summary_def) < 0) return -1;
    if (add_function(module, &holzapfel_derivative_analytical_def) < 0) return -1;
    return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_rust",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace molvarine::py

PyMODINIT_FUNC PyInit__rust(void) { return PyModuleDef_Init(&molvarine::py::module_def); }
