// Every exception the module raises of its own is built here, as an instance of a
// class of the Python module molvarine.errors, looked up by name at each request.
#pragma once

#include "py.hpp"

#include <string>

#include "error.hpp"
#include "fit/error.hpp"

namespace molvarine::py {

// The exception a request made (an owned reference), as `raise_object` raises it.
// Normally the library error: what molvarine.errors.<cls> returned, or the fallback
// RuntimeError. When an exception that is not an Exception (KeyboardInterrupt from
// Ctrl-C, SystemExit, any BaseException-only class) struck while that error was being
// built, the caller gets it instead: `object` is that exception, carrying the library
// error as its __context__, and `interruption` is set.
struct PythonError {
    PyObject* object = nullptr;
    bool interruption = false;
};

// Builds the exception of a request: molvarine.errors.<cls>(message, code=...,
// operation=..., field=...), absent keywords left out. Never fails: when the errors
// module cannot be used the result is a RuntimeError carrying the message and the
// reason; an interruption while building is kept as above. Callable from any thread,
// attached to the interpreter or not. An exception pending on entry stays pending.
PythonError molvarine_python_error(const char* cls, const std::string& message, const char* code,
                                   const char* operation, const char* field) noexcept;

PythonError python_validation_error(const std::string& message) noexcept;
PythonError python_unsupported_error(const std::string& message) noexcept;
PythonError to_python_error(const error::EosError& e) noexcept;

// A fitting error as its request says (class, code, message, operation "fit", field),
// through the same routine. Consumes the error.
PythonError to_python_fit_error(fit::FitError e) noexcept;

// Sets the exception of a request as the raised one (the reference is stolen). An
// exception instance is raised unchanged, chained to the exception being handled as
// any raise is; an exception class is raised without a value; anything else becomes
// the interpreter's own TypeError for a bad raise. An interruption is raised with its
// context kept: the library error, which is chained to the exception being handled in
// its place. Attached.
void raise_object(PythonError error) noexcept;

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
