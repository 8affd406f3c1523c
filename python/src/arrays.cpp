// The only source that includes NumPy's headers. The C array API is loaded at the
// first array argument or result, so importing the module does not import NumPy; the
// headers (NumPy 2) target the 1.x API as well, so NumPy 1.26 works at run time.
#include "arrays.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_22_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>

#include <new>

namespace molvarine::py {

namespace {

bool numpy_ready() noexcept {
    // Concurrent first uses both import and store the same table: harmless.
    return PyArray_ImportNumPyAPI() == 0;
}

}  // namespace

int as_array(PyObject* obj, ArrayView* out) noexcept {
    if (!numpy_ready()) return -1;
    if (!PyArray_Check(obj)) return 0;
    PyArray_Descr* f64 = PyArray_DescrFromType(NPY_DOUBLE);
    if (f64 == nullptr) return -1;
    const bool accepted = PyArray_EquivTypes(PyArray_DESCR(reinterpret_cast<PyArrayObject*>(obj)), f64);
    Py_DECREF(f64);
    if (!accepted) return 0;
    auto* arr = reinterpret_cast<PyArrayObject*>(obj);
    out->ndim = PyArray_NDIM(arr);
    out->shape = PyArray_DIMS(arr);
    out->strides = PyArray_STRIDES(arr);
    out->data = static_cast<const char*>(PyArray_DATA(arr));
    std::size_t n = 1;
    for (int d = 0; d < out->ndim; ++d) n *= static_cast<std::size_t>(out->shape[d]);
    out->size = n;
    return 1;
}

bool to_array(PyObject* obj, const Signature& sig, Py_ssize_t index, ArrayView* out) noexcept {
    const int accepted = as_array(obj, out);
    if (accepted < 0) return false;
    if (accepted == 0) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a float64 numpy.ndarray, not %.200s",
                     sig.function, sig.names[index], Py_TYPE(obj)->tp_name);
        return false;
    }
    return true;
}

PyTypeObject* ndarray_type() noexcept {
    if (!numpy_ready()) return nullptr;
    return &PyArray_Type;
}

int is_numpy_bool(PyObject* obj, bool* value) noexcept {
    // An object cannot be a NumPy scalar before NumPy is loaded: no import for the test.
    Ref name(PyUnicode_FromString("numpy"));
    if (!name) return -1;
    Ref numpy(PyImport_GetModule(name.get()));
    if (!numpy) return PyErr_Occurred() ? -1 : 0;
    if (!numpy_ready()) return -1;
    if (!PyArray_IsScalar(obj, Bool)) return 0;
    *value = PyArrayScalar_VAL(obj, Bool) != 0;
    return 1;
}

PyObject* new_array(int ndim, const Py_ssize_t* shape, double** data) noexcept {
    if (!numpy_ready()) return nullptr;
    PyObject* arr = PyArray_SimpleNew(ndim, const_cast<npy_intp*>(shape), NPY_DOUBLE);
    if (arr == nullptr) return nullptr;
    *data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr)));
    return arr;
}

PyObject* vector_array(std::vector<double>&& values) noexcept {
    const std::vector<double> owned = std::move(values);
    const Py_ssize_t n = static_cast<Py_ssize_t>(owned.size());
    double* out = nullptr;
    PyObject* arr = new_array(1, &n, &out);
    if (arr == nullptr) return nullptr;
    if (n > 0) std::memcpy(out, owned.data(), owned.size() * sizeof(double));
    return arr;
}

PyObject* copy_array(std::span<const double> values, int ndim, const Py_ssize_t* shape) noexcept {
    std::size_t count = 1;
    for (int d = 0; d < ndim; ++d) count *= static_cast<std::size_t>(shape[d]);
    if (count != values.size()) return raise_validation_error("stored result does not match its shape");
    double* out = nullptr;
    PyObject* arr = new_array(ndim, shape, &out);
    if (arr == nullptr) return nullptr;
    if (count > 0) std::memcpy(out, values.data(), count * sizeof(double));
    return arr;
}

bool same_shape(const ArrayView& a, const ArrayView& b) noexcept {
    if (a.ndim != b.ndim) return false;
    for (int d = 0; d < a.ndim; ++d) {
        if (a.shape[d] != b.shape[d]) return false;
    }
    return true;
}

}  // namespace molvarine::py
