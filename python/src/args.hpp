// The one argument parser of the extension. Every method and function is a
// METH_FASTCALL | METH_KEYWORDS entry point: positional and keyword arguments are
// matched to the signature's names first (missing, surplus, unknown or duplicate
// arguments: TypeError), then converted in signature order by the converters below,
// before any check of their values.
#pragma once

#include "py.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace molvarine::py {

struct Signature {
    const char* function;        // for messages: "bm3"
    const char* const* names;    // parameter names in order
    Py_ssize_t count;            // number of parameters
    Py_ssize_t required;         // the leading `required` ones must be given
};

// Fills out[0..count) with borrowed references (nullptr for an omitted optional
// argument). Returns false with TypeError set on a mismatch.
bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out) noexcept;

// A float argument, converted as PyFloat_AsDouble converts (floats, ints, objects with
// __float__ or __index__). TypeError / OverflowError set on failure.
bool to_double(PyObject* obj, double* out) noexcept;

// A str argument, used exactly as given (bytes of its UTF-8 form). TypeError if `obj`
// is not a str.
bool to_str(PyObject* obj, const Signature& sig, Py_ssize_t index, std::string_view* out) noexcept;

// A boolean argument: a Python bool or a NumPy bool scalar. Anything else, an integer
// included, is a TypeError.
bool to_bool(PyObject* obj, const Signature& sig, Py_ssize_t index, bool* out) noexcept;

// Whether `obj` is a NumPy bool scalar (1, its value in *value), or not (0); -1 with an
// exception set when NumPy cannot be loaded. NumPy is not imported for it: an object
// cannot be a NumPy scalar before NumPy is. (Defined beside the NumPy API, arrays.cpp.)
int is_numpy_bool(PyObject* obj, bool* value) noexcept;

// A count that may be None: None gives nothing; an int (or an object with __index__)
// gives its value; a negative or too large one is an OverflowError, anything else a
// TypeError.
bool to_optional_count(PyObject* obj, std::optional<std::size_t>* out) noexcept;

// Declares a signature from its parameter names (all required).
#define MOLVARINE_SIGNATURE(var, fname, ...)                                                              \
    static const char* const var##_names_[] = {__VA_ARGS__};                                            \
    static const ::molvarine::py::Signature var{fname, var##_names_,                                     \
                                                 static_cast<Py_ssize_t>(std::size(var##_names_)),       \
                                                 static_cast<Py_ssize_t>(std::size(var##_names_))}

}  // namespace molvarine::py
