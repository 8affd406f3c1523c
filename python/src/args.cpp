/*
 * Implements the matching and the non-template converters that `parse` in args.hpp calls.
 * `match_arguments` lays the positional arguments and then the keyword arguments into one borrowed
 * slot per signature name. Each `convert` overload then fills a destination of its type, or sets a
 * Python exception and returns false. `wrong_type` and `signature_mismatch` build the shared error
 * messages.
 */
#include "args.hpp"

#include <cstring>

namespace molvarine::py {

bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out) noexcept {
    // Clearing first makes nullptr mean "not given", which the duplicate and missing checks below
    // and the optional converters all rely on.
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
        // The length is compared before memcmp, so a keyword that is a prefix of a name does not
        // match: "val" (3 bytes) against "values" (6 bytes) fails.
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
        // A slot already filled, by position or by an earlier keyword, is a duplicate: with
        // "quantity" first, f(1, quantity=2) ends here.
        if (out[slot] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.function,
                         sig.names[slot]);
            return false;
        }
        // With vectorcall, the keyword values follow the nargs positional ones in args, in the
        // order of kwnames.
        out[slot] = args[nargs + k];
    }
    // Only the leading `required` slots must be filled; a later slot left nullptr reaches its
    // converter as an omitted optional argument.
    for (Py_ssize_t i = 0; i < sig.required; ++i) {
        if (out[i] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", sig.function,
                         sig.names[i], i + 1);
            return false;
        }
    }
    return true;
}

bool convert(PyObject* obj, const Signature&, Py_ssize_t, double* out) {
    const double x = PyFloat_AsDouble(obj);
    // A result of -1.0 is also a valid float, so it is a failure only when an exception is set.
    if (x == -1.0 && PyErr_Occurred()) return false;
    *out = x;
    return true;
}

bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, Text* out) {
    if (!PyUnicode_Check(obj)) return wrong_type(sig, index, "str", obj);
    Py_ssize_t len = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (text != nullptr) {
        // The UTF-8 form is cached in the str object, which the Text holds.
        out->owner_ = Ref::borrow(obj);
        out->bytes_ = std::string_view(text, static_cast<std::size_t>(len));
        return true;
    }
    // Lone surrogates: no strict UTF-8 form, but still a str to keep exactly.
    PyErr_Clear();
    Ref bytes(PyUnicode_AsEncodedString(obj, "utf-8", "surrogatepass"));
    if (!bytes) return false;
    // The view points into the new bytes object, which owner_ then holds, so the buffer outlives
    // this call.
    out->bytes_ = std::string_view(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
    out->owner_ = std::move(bytes);
    return true;
}

bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, bool* out) {
    if (PyBool_Check(obj)) {
        *out = obj == Py_True;
        return true;
    }
    // `is_numpy_bool` returns -1 on an error, 0 for a value that is not a NumPy bool, and 1 after
    // writing *out.
    const int numpy_bool = is_numpy_bool(obj, out);
    if (numpy_bool < 0) return false;
    if (numpy_bool == 0) return wrong_type(sig, index, "bool", obj);
    return true;
}

bool convert(PyObject* obj, const Signature&, Py_ssize_t, std::size_t* out) {
    Ref index(PyNumber_Index(obj));
    if (!index) return false;
    const std::size_t value = PyLong_AsSize_t(index.get());
    // A negative or too large int gives (size_t)-1 together with OverflowError; the same value
    // with no exception set is a real count.
    if (value == static_cast<std::size_t>(-1) && PyErr_Occurred()) return false;
    *out = value;
    return true;
}

bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, TextList* out) {
    // A str is itself a sequence, so it is refused explicitly; otherwise "abc" would become three
    // one-letter items.
    if (PyUnicode_Check(obj) || !PySequence_Check(obj)) return wrong_type(sig, index, "a sequence of str", obj);
    Ref items(PySequence_Tuple(obj));
    if (!items) return false;
    const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
    out->items.clear();
    out->items.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(items.get(), i);
        if (!PyUnicode_Check(item)) {
            PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a sequence of str, not one holding %.200s",
                         sig.function, sig.names[index], Py_TYPE(item)->tp_name);
            return false;
        }
        Text text;
        if (!convert(item, sig, index, &text)) return false;
        // Each item is copied into a std::string, so the list keeps its bytes after the Text and
        // the tuple are released.
        out->items.emplace_back(text.view());
    }
    return true;
}

bool convert(PyObject* obj, const Signature&, Py_ssize_t, Ref* out) {
    *out = Ref::borrow(obj);
    return true;
}

bool wrong_type(const Signature& sig, Py_ssize_t index, const char* what, PyObject* obj) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %.200s", sig.function, sig.names[index], what,
                 Py_TYPE(obj)->tp_name);
    return false;
}

namespace detail {
bool signature_mismatch(const Signature& sig, std::size_t destinations) {
    // A SystemError, because the count mismatch is in the entry point's declaration, not in the
    // Python caller's arguments.
    PyErr_Format(PyExc_SystemError, "%s(): %zd parameters named, %zu converted", sig.function, sig.count,
                 destinations);
    return false;
}
}  // namespace detail

}  // namespace molvarine::py
