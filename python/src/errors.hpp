// Every exception the module raises of its own is built here, as an instance of a
// class of the Python module molvarine.errors, looked up by name at each request.
#pragma once

#include "py.hpp"

#include <string>

#include "error.hpp"
#include "fit/error.hpp"

namespace molvarine::py {

// Builds the exception object of a request: molvarine.errors.<cls>(message, code=...,
// operation=..., field=...), absent keywords left out. Never fails: when the errors
// module cannot be used the result is a RuntimeError carrying the message and the
// reason. Callable from any thread, attached to the interpreter or not. New reference.
PyObject* molvarine_python_error(const char* cls, const std::string& message, const char* code,
                                 const char* operation, const char* field) noexcept;

PyObject* python_validation_error(const std::string& message) noexcept;
PyObject* python_unsupported_error(const std::string& message) noexcept;
PyObject* to_python_error(const error::EosError& e) noexcept;

// A fitting error as its request says (class, code, message, operation "fit", field),
// through the same routine. Consumes the error.
PyObject* to_python_fit_error(fit::FitError e) noexcept;

// The type's __qualname__, lone surrogates kept in the "surrogatepass" form. Attached;
// leaves no exception set.
std::string qualified_name(PyTypeObject* type);

// The pending exception as "<qualified type name>: <str(value)>" ("<qualified type
// name>: <exception str() failed>" when the text cannot be had), then cleared
// (released, not raised). Attached; leaves no exception set.
std::string take_exception_text();

// The same, raised at once; each returns nullptr for the entry point to return.
PyObject* raise_eos_error(const error::EosError& e) noexcept;
PyObject* raise_validation_error(const std::string& message) noexcept;
PyObject* raise_unsupported_error(const std::string& message) noexcept;
PyObject* raise_fit_error(fit::FitError e) noexcept;

}  // namespace molvarine::py
