// The one argument parser of the extension and its converters.
//
// Every method and function is a METH_FASTCALL | METH_KEYWORDS entry point whose body
// starts with one call of `parse`:
//
//     MOLVARINE_SIGNATURE(sig, "evaluate_array", "quantity", "values");
//     Text quantity;
//     ArrayArg values;
//     if (!parse(sig, args, nargs, kwnames, &quantity, &values)) return nullptr;
//
// `parse` matches positional and keyword arguments to the signature's names (missing,
// surplus, unknown or duplicate arguments: TypeError), then converts every argument
// in signature order by the `convert` overload of its destination's type, before any
// check of a value. A new argument type is one `convert` overload (in the namespace
// of its type, found by argument-dependent lookup):
//
//     bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, T* out);
//
// returning false with the interpreter's exception set (TypeError for a wrong type);
// `obj` is nullptr only for an omitted optional argument. Converters may run Python
// code (`__float__`, `__index__`, a sequence's items, a garbage collection), which can
// change in place an object converted before. So a converter keeps nothing that later
// Python code could invalidate, and a type whose acceptance rests on such state (an
// array's dtype) also supplies
//
//     bool rejudge(const Signature& sig, Py_ssize_t index, const T& converted);
//
// failing as its converter does: `parse` calls it for every such destination, in
// signature order, after the last conversion. An array argument keeps only the array
// object and is judged again so; its shape, strides and data are read by the array map
// (arrays.hpp). From a successful `parse` to the reading of the arguments no Python
// code may run: that is the one rule an entry point keeps.
//
// Converters here: double, Text, bool, std::size_t (a count), TextList, Ref (any
// object), std::optional<T> (None or omitted = no value) and Defaulted<T> /
// DefaultedText for parameters with a default. Elsewhere: ArrayArg (arrays.hpp),
// RtEosArg and ThermalEosArg (classes.hpp).
#pragma once

#include "py.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A float, converted as PyFloat_AsDouble converts (floats, ints, objects with
// __float__ or __index__). TypeError / OverflowError on failure.
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, double* out);

// A str argument, kept exactly as given: the bytes of its UTF-8 form, where a lone
// surrogate is written as the three bytes that UTF-8 would give it (the
// "surrogatepass" form). Such bytes never equal a valid name, and the error routine
// decodes them back unchanged, so a message that quotes the text quotes it exactly.
// TypeError if the object is not a str. Holds the object that owns the bytes.
class Text {
public:
    std::string_view view() const { return bytes_; }

private:
    friend bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, Text* out);
    Ref owner_;
    std::string_view bytes_;
};

bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, Text* out);

// A boolean: a Python bool or a NumPy bool scalar. Anything else, an integer
// included, is a TypeError.
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, bool* out);

// Whether `obj` is a NumPy bool scalar (1, its value in *value) or not (0); -1 with an
// exception set when NumPy cannot be loaded. NumPy is not imported for the test: no
// object is a NumPy scalar before NumPy is. (Beside the NumPy API, arrays.cpp.)
int is_numpy_bool(PyObject* obj, bool* value) noexcept;

// A count: an int (or an object with __index__) gives its value, a negative or too
// large one OverflowError, anything else TypeError.
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, std::size_t* out);

// A sequence of str (a list, a tuple; a str itself is refused), each item kept as
// Text keeps it. The sequence is copied into a tuple before any item is read, so code
// that changes it meanwhile (another thread, an item's own methods) cannot tear it.
struct TextList {
    std::vector<std::string> items;
};
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, TextList* out);

// Any object, held for the call (a callable that is called, not checked).
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, Ref* out);

// An argument that may be None: omitted or None is no value, anything else converts
// as T does.
template <class T>
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, std::optional<T>* out) {
    if (obj == nullptr || obj == Py_None) {
        out->reset();
        return true;
    }
    return convert(obj, sig, index, &out->emplace());
}

// An argument with a default (a parameter after the signature's `required` ones):
// omitted, it keeps the value its caller put there; given, it converts as T does (so
// None is refused where T refuses it).
template <class T>
struct Defaulted {
    T value;
};

template <class T>
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, Defaulted<T>* out) {
    return obj == nullptr || convert(obj, sig, index, &out->value);
}

// A str argument with a default word: `view()` is the given text, or the default.
class DefaultedText {
public:
    explicit DefaultedText(std::string_view default_word) : default_(default_word) {}
    std::string_view view() const { return given_ ? text_.view() : default_; }

private:
    friend bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, DefaultedText* out) {
        if (obj == nullptr) return true;
        out->given_ = true;
        return convert(obj, sig, index, &out->text_);
    }
    std::string_view default_;
    Text text_;
    bool given_ = false;
};

// Sets TypeError "f() argument 'name' must be <what>, not <type>" and returns false.
bool wrong_type(const Signature& sig, Py_ssize_t index, const char* what, PyObject* obj);

namespace detail {
bool signature_mismatch(const Signature& sig, std::size_t destinations);

// A destination judged again after the last conversion: by its type's `rejudge`, by
// that of the value an optional or defaulted argument holds, or, for a type that has
// none, accepted as converted.
template <class T>
bool rejudge_converted(const Signature& sig, Py_ssize_t index, const T& converted);
template <class T>
bool rejudge_converted(const Signature& sig, Py_ssize_t index, const std::optional<T>& converted);
template <class T>
bool rejudge_converted(const Signature& sig, Py_ssize_t index, const Defaulted<T>& converted);

template <class T>
bool rejudge_converted(const Signature& sig, Py_ssize_t index, const T& converted) {
    if constexpr (requires { rejudge(sig, index, converted); }) {
        return rejudge(sig, index, converted);
    } else {
        return true;
    }
}
template <class T>
bool rejudge_converted(const Signature& sig, Py_ssize_t index, const std::optional<T>& converted) {
    return !converted || rejudge_converted(sig, index, *converted);
}
template <class T>
bool rejudge_converted(const Signature& sig, Py_ssize_t index, const Defaulted<T>& converted) {
    return rejudge_converted(sig, index, converted.value);
}
}  // namespace detail

// Matches the arguments, converts each into its destination in signature order, then
// judges again, in the same order, each destination that a later conversion's Python
// code could have made unacceptable; false with the first failure's exception set.
template <class... T>
bool parse(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, T*... out) {
    constexpr std::size_t n = sizeof...(T);
    if (static_cast<std::size_t>(sig.count) != n) return detail::signature_mismatch(sig, n);
    PyObject* objs[n > 0 ? n : 1];
    if (!match_arguments(sig, args, nargs, kwnames, objs)) return false;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (convert(objs[I], sig, static_cast<Py_ssize_t>(I), out) && ...) &&
               (detail::rejudge_converted(sig, static_cast<Py_ssize_t>(I), *out) && ...);
    }(std::index_sequence_for<T...>{});
}

// Declares a signature from its parameter names, all required.
#define MOLVARINE_SIGNATURE(var, fname, ...)                                                              \
    static const char* const var##_names_[] = {__VA_ARGS__};                                            \
    static const ::molvarine::py::Signature var{fname, var##_names_,                                     \
                                                 static_cast<Py_ssize_t>(std::size(var##_names_)),       \
                                                 static_cast<Py_ssize_t>(std::size(var##_names_))}

// The same with only the first `required` parameters required (the rest have
// defaults, shown in the method's text signature).
#define MOLVARINE_SIGNATURE_OPTIONAL(var, fname, required, ...)                                           \
    static const char* const var##_names_[] = {__VA_ARGS__};                                            \
    static const ::molvarine::py::Signature var{fname, var##_names_,                                     \
                                                 static_cast<Py_ssize_t>(std::size(var##_names_)), required}

}  // namespace molvarine::py
