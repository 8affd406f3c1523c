// The only source that includes NumPy's headers. The C array API is loaded at the
// first array argument or result, so importing the module does not import NumPy; the
// headers (NumPy 2) target the 1.x API as well, so NumPy 1.26 works at run time.
#include "arrays.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_22_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#include <numpy/arrayobject.h>

#include <new>

namespace molvarine::py {

namespace {

bool numpy_ready() noexcept {
    // Concurrent first uses both import and store the same table: harmless.
    return PyArray_ImportNumPyAPI() == 0;
}

}  // namespace

bool to_array(PyObject* obj, const Signature& sig, Py_ssize_t index, ArrayView* out) noexcept {
    if (!numpy_ready()) return false;
    bool accepted = false;
    if (PyArray_Check(obj)) {
        PyArray_Descr* f64 = PyArray_DescrFromType(NPY_DOUBLE);
        if (f64 == nullptr) return false;
        accepted = PyArray_EquivTypes(PyArray_DESCR(reinterpret_cast<PyArrayObject*>(obj)), f64);
        Py_DECREF(f64);
    }
    if (!accepted) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a float64 numpy.ndarray, not %.200s",
                     sig.function, sig.names[index], Py_TYPE(obj)->tp_name);
        return false;
    }
    auto* arr = reinterpret_cast<PyArrayObject*>(obj);
    out->ndim = PyArray_NDIM(arr);
    out->shape = PyArray_DIMS(arr);
    out->strides = PyArray_STRIDES(arr);
    out->data = static_cast<const char*>(PyArray_DATA(arr));
    std::size_t n = 1;
    for (int d = 0; d < out->ndim; ++d) n *= static_cast<std::size_t>(out->shape[d]);
    out->size = n;
    return true;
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

bool same_shape(const ArrayView& a, const ArrayView& b) noexcept {
    if (a.ndim != b.ndim) return false;
    for (int d = 0; d < a.ndim; ++d) {
        if (a.shape[d] != b.shape[d]) return false;
    }
    return true;
}

}  // namespace molvarine::py
