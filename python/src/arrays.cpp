// The only source that includes NumPy's headers. The C array API is loaded at the
// first array argument or result, so importing the module does not import NumPy; the
// headers (NumPy 2) target the 1.x API as well, so NumPy 1.26 works at run time.
#include "arrays.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_22_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace molvarine::py {

namespace {

bool numpy_ready() noexcept {
    // Concurrent first uses both import and store the same table: harmless.
    return PyArray_ImportNumPyAPI() == 0;
}

void free_buffer(PyObject* capsule) { std::free(PyCapsule_GetPointer(capsule, nullptr)); }

}  // namespace

int is_accepted_array(PyObject* obj) noexcept {
    if (!numpy_ready()) return -1;
    if (!PyArray_Check(obj)) return 0;
    PyArray_Descr* f64 = PyArray_DescrFromType(NPY_DOUBLE);
    if (f64 == nullptr) return -1;
    const bool accepted = PyArray_EquivTypes(PyArray_DESCR(reinterpret_cast<PyArrayObject*>(obj)), f64);
    Py_DECREF(f64);
    return accepted ? 1 : 0;
}

namespace {

// The TypeError of a refused array argument. An array is refused for its element
// type, which the text names as NumPy writes it ("int64", "<U3", "object"); a float64
// array whose only fault is its byte order is told so: its elements are the right
// kind, read the wrong way round.
bool refuse_array(const Signature& sig, Py_ssize_t index, PyObject* obj) {
    if (!PyArray_Check(obj)) return wrong_type(sig, index, "a float64 numpy.ndarray", obj);
    PyArray_Descr* descr = PyArray_DESCR(reinterpret_cast<PyArrayObject*>(obj));
    if (descr->type_num == NPY_DOUBLE && !PyArray_ISNBO(descr->byteorder)) {
        PyErr_Format(PyExc_TypeError,
                     "%s() argument '%s' must be a float64 numpy.ndarray in native byte order, not a "
                     "non-native (%s) float64 %.200s",
                     sig.function, sig.names[index], descr->byteorder == '>' ? "big-endian" : "little-endian",
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    Ref dtype(PyObject_Str(reinterpret_cast<PyObject*>(descr)));
    if (!dtype) return false;
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a float64 numpy.ndarray, not a %.200s of %.200U",
                 sig.function, sig.names[index], Py_TYPE(obj)->tp_name, dtype.get());
    return false;
}

bool judge_array(PyObject* obj, const Signature& sig, Py_ssize_t index) {
    const int accepted = is_accepted_array(obj);
    if (accepted < 0) return false;
    return accepted == 1 || refuse_array(sig, index, obj);
}

}  // namespace

bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, ArrayArg* out) {
    if (!judge_array(obj, sig, index)) return false;
    out->array_ = Ref::borrow(obj);
    return true;
}

bool rejudge(const Signature& sig, Py_ssize_t index, const ArrayArg& converted) {
    return converted.get() == nullptr || judge_array(converted.get(), sig, index);
}

ArrayView view_of(PyObject* accepted) noexcept {
    auto* arr = reinterpret_cast<PyArrayObject*>(accepted);
    ArrayView v;
    v.ndim = PyArray_NDIM(arr);
    std::size_t n = 1;
    for (int d = 0; d < v.ndim; ++d) {
        v.shape[d] = PyArray_DIMS(arr)[d];
        v.strides[d] = PyArray_STRIDES(arr)[d];
        n *= static_cast<std::size_t>(v.shape[d]);
    }
    v.data = static_cast<const char*>(PyArray_DATA(arr));
    v.size = n;
    return v;
}

ArrayView ArrayArg::view() const { return view_of(array_.get()); }

std::vector<double> values_of(const ArrayView& in) {
    std::vector<double> out(in.size);
    detail::ElementCopier(in, out.data()).copy(0, in.size);
    return out;
}

PyTypeObject* ndarray_type() noexcept {
    if (!numpy_ready()) return nullptr;
    return &PyArray_Type;
}

int is_numpy_bool(PyObject* obj, bool* value) noexcept {
    // No object is a NumPy scalar before NumPy is loaded: no import for the test.
    Ref name(PyUnicode_FromString("numpy"));
    if (!name) return -1;
    Ref numpy(PyImport_GetModule(name.get()));
    if (!numpy) return PyErr_Occurred() ? -1 : 0;
    if (!numpy_ready()) return -1;
    if (!PyArray_IsScalar(obj, Bool)) return 0;
    *value = PyArrayScalar_VAL(obj, Bool) != 0;
    return 1;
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

PyObject* new_array(int ndim, const Py_ssize_t* shape, double** data) noexcept {
    if (!numpy_ready()) return nullptr;
    PyObject* arr = PyArray_SimpleNew(ndim, const_cast<npy_intp*>(shape), NPY_DOUBLE);
    if (arr == nullptr) return nullptr;
    *data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr)));
    return arr;
}

PyObject* vector_array(std::span<const double> values) noexcept {
    const Py_ssize_t n = static_cast<Py_ssize_t>(values.size());
    return copy_array(values, 1, &n);
}

ResultBuffer::ResultBuffer(std::size_t n) {
    if (n == 0) return;
    if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX) / sizeof(double)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(double);
    data_ = static_cast<double*>(std::malloc(bytes));
    if (data_ == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // As NumPy does for its own large buffers: fewer page faults on the first write.
    if (bytes >= (std::size_t{4} << 20)) {
        const auto start = (reinterpret_cast<std::uintptr_t>(data_) + 4095) & ~std::uintptr_t{4095};
        const auto end = reinterpret_cast<std::uintptr_t>(data_) + bytes;
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
}

ResultBuffer::~ResultBuffer() { std::free(data_); }

PyObject* ResultBuffer::adopt(const ArrayView& shape_of) {
    if (data_ == nullptr) {
        double* unused = nullptr;
        return new_array(shape_of.ndim, shape_of.shape, &unused);
    }
    if (!numpy_ready()) return nullptr;
    Ref owner(PyCapsule_New(data_, nullptr, &free_buffer));
    if (!owner) return nullptr;
    double* buffer = std::exchange(data_, nullptr);  // the capsule frees it from here on
    Ref arr(PyArray_SimpleNewFromData(shape_of.ndim, const_cast<npy_intp*>(shape_of.shape), NPY_DOUBLE, buffer));
    if (!arr) return nullptr;
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(arr.get()), owner.release()) < 0) return nullptr;
    return arr.release();
}

namespace detail {

bool same_shape(const ArrayView& a, const ArrayView& b) noexcept {
    if (a.ndim != b.ndim) return false;
    for (int d = 0; d < a.ndim; ++d) {
        if (a.shape[d] != b.shape[d]) return false;
    }
    return true;
}

bool is_c_contiguous(const ArrayView& a) noexcept {
    Py_ssize_t expected = sizeof(double);
    for (int d = a.ndim - 1; d >= 0; --d) {
        if (a.shape[d] != 1 && a.strides[d] != expected) return false;
        expected *= a.shape[d];
    }
    return true;
}

}  // namespace detail

}  // namespace molvarine::py
