#include "args.hpp"

#include <cstring>

namespace molvarine::py {

bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out) noexcept {
    for (Py_ssize_t i = 0; i < sig.count; ++i) out[i] = nullptr;
    if (nargs > sig.count) {
        PyErr_Format(PyExc_TypeError, "%s() takes %s %zd positional argument%s (%zd given)", sig.function,
                     sig.required == sig.count ? "exactly" : "at most", sig.count, sig.count == 1 ? "" : "s",
                     nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t len = 0;
        const char* text = PyUnicode_AsUTF8AndSize(key, &len);
        // A name with lone surrogates has no UTF-8 form and names no parameter: it is
        // an unexpected keyword like any other, not an encoding failure.
        if (text == nullptr) PyErr_Clear();
        Py_ssize_t slot = -1;
        for (Py_ssize_t i = 0; text != nullptr && i < sig.count; ++i) {
            if (static_cast<size_t>(len) == std::strlen(sig.names[i]) && std::memcmp(text, sig.names[i], len) == 0) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.function, key);
            return false;
        }
        if (out[slot] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.function,
                         sig.names[slot]);
            return false;
        }
        out[slot] = args[nargs + k];
    }
    for (Py_ssize_t i = 0; i < sig.required; ++i) {
        if (out[i] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", sig.function,
                         sig.names[i], i + 1);
            return false;
        }
    }
    return true;
}

bool to_double(PyObject* obj, double* out) noexcept {
    const double x = PyFloat_AsDouble(obj);
    if (x == -1.0 && PyErr_Occurred()) return false;
    *out = x;
    return true;
}

bool to_str(PyObject* obj, const Signature& sig, Py_ssize_t index, std::string_view* out) noexcept {
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %.200s", sig.function, sig.names[index],
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    Py_ssize_t len = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (text == nullptr) {
        // A str with lone surrogates has no UTF-8 form; it is still a str, and
        // matches no name: a byte that never occurs in UTF-8 stands for it.
        PyErr_Clear();
        *out = std::string_view("\xff", 1);
        return true;
    }
    *out = std::string_view(text, static_cast<size_t>(len));
    return true;
}

bool to_bool(PyObject* obj, const Signature& sig, Py_ssize_t index, bool* out) noexcept {
    if (PyBool_Check(obj)) {
        *out = obj == Py_True;
        return true;
    }
    int numpy_bool = is_numpy_bool(obj, out);
    if (numpy_bool < 0) return false;
    if (numpy_bool == 0) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be bool, not %.200s", sig.function, sig.names[index],
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    return true;
}

bool to_optional_count(PyObject* obj, std::optional<std::size_t>* out) noexcept {
    if (obj == nullptr || obj == Py_None) {
        out->reset();
        return true;
    }
    Ref index(PyNumber_Index(obj));
    if (!index) return false;
    const std::size_t value = PyLong_AsSize_t(index.get());
    if (value == static_cast<std::size_t>(-1) && PyErr_Occurred()) return false;
    *out = value;
    return true;
}

}  // namespace molvarine::py
