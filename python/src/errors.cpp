#include "errors.hpp"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <utility>

namespace molvarine::py {

std::string qualified_name(PyTypeObject* type) {
    // A __qualname__ may be reassigned to any str, lone surrogates included: keep them
    // (the error routine decodes them back) rather than fall back to another name.
    Ref qualname(PyType_GetQualName(type));
    Ref bytes(qualname ? PyUnicode_AsEncodedString(qualname.get(), "utf-8", "surrogatepass") : nullptr);
    if (!bytes) {
        PyErr_Clear();
        return type->tp_name;
    }
    return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

namespace {

// The pending exception as an instance, its traceback attached (new reference, or
// nullptr when none is pending); nothing is left pending.
PyObject* take_raised() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != nullptr && tb != nullptr) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return value;
#endif
}

// Raises an exception instance as it is: no chaining to the exception being handled,
// its own context and traceback kept. Steals the reference.
void set_raised(PyObject* exc) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exc);
#else
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exc))), exc, PyException_GetTraceback(exc));
#endif
}

// Whether the pending exception is one that a request gives way to rather than report
// in its fallback: any that is not an Exception (KeyboardInterrupt, SystemExit, ...).
bool interruption_pending() noexcept { return PyErr_Occurred() != nullptr && !PyErr_ExceptionMatches(PyExc_Exception); }

// "<qualified type name>: <str(exc)>". When str() fails, "<exception str() failed>"
// stands for the text; an interruption raised by it is kept in *interruption if that is
// given and still empty, any other failure cleared.
std::string describe_exception(PyObject* exc, PyObject** interruption) {
    std::string text = exc ? qualified_name(Py_TYPE(exc)) : "?";
    text += ": ";
    Ref str(exc ? PyObject_Str(exc) : PyUnicode_FromString(""));
    if (!str) {
        if (interruption != nullptr && *interruption == nullptr && interruption_pending()) {
            *interruption = take_raised();
        }
        PyErr_Clear();
        return text + "<exception str() failed>";
    }
    // Lone surrogates stay as such (the error routine decodes them back).
    Ref bytes(PyUnicode_AsEncodedString(str.get(), "utf-8", "surrogatepass"));
    if (!bytes) {
        PyErr_Clear();
        return text + "<exception str() failed>";
    }
    text.append(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
    return text;
}

std::string take_exception_text(PyObject** interruption) {
    Ref exc(take_raised());
    std::string text = describe_exception(exc.get(), interruption);
    PyErr_Clear();
    return text;
}

}  // namespace

std::string take_exception_text() { return take_exception_text(nullptr); }

namespace {

// The MemoryError class (new reference): raised without a value, it needs no memory
// of its own. Attached.
PyObject* memory_error() noexcept {
    Py_INCREF(PyExc_MemoryError);
    return PyExc_MemoryError;
}

PyObject* build(const char* cls, const std::string& message, const char* code, const char* operation,
                const char* field) {
    Ref module(PyImport_Import(Ref(PyUnicode_FromString("molvarine.errors")).get()));
    if (!module) return nullptr;
    Ref factory(PyObject_GetAttrString(module.get(), cls));
    if (!factory) return nullptr;
    Ref kwargs(PyDict_New());
    if (!kwargs) return nullptr;
    const char* keys[] = {"code", "operation", "field"};
    const char* values[] = {code, operation, field};
    for (int i = 0; i < 3; ++i) {
        if (values[i] == nullptr) continue;
        Ref v(PyUnicode_FromString(values[i]));
        if (!v || PyDict_SetItemString(kwargs.get(), keys[i], v.get()) < 0) return nullptr;
    }
    // "surrogatepass": a message that quotes a str argument with lone surrogates
    // (kept in that form by the Text converter) gives it back unchanged.
    Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "surrogatepass"));
    if (!text) return nullptr;
    Ref args(PyTuple_Pack(1, text.get()));
    if (!args) return nullptr;
    return PyObject_Call(factory.get(), args.get(), kwargs.get());
}

// The RuntimeError that stands for the library error when building it failed with the
// pending exception, which it consumes (its text goes into the message).
PyObject* fallback(const char* cls, const std::string& message, PyObject** interruption) {
    std::string text =
        message + " (could not construct molvarine.errors." + cls + ": " + take_exception_text(interruption) + ")";
    Ref arg(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
    if (!arg) {
        PyErr_Clear();
        arg = Ref(PyUnicode_FromString("could not construct a molvarine.errors exception"));
    }
    PyObject* exc = arg ? PyObject_CallOneArg(PyExc_RuntimeError, arg.get()) : nullptr;
    if (exc == nullptr) {
        // Out of memory even for the fallback.
        PyErr_Clear();
        exc = memory_error();
    }
    return exc;
}

// The interruption, carrying the library error (an instance; anything else the errors
// class returned cannot be a context, and is dropped) as its __context__. Steals both.
PythonError interrupted(PyObject* interruption, PyObject* library) noexcept {
    if (library != nullptr && PyExceptionInstance_Check(library)) {
        PyException_SetContext(interruption, library);
    } else {
        Py_XDECREF(library);
    }
    return PythonError{interruption, true};
}

}  // namespace

PythonError molvarine_python_error(const char* cls, const std::string& message, const char* code,
                                   const char* operation, const char* field) noexcept {
    Attached attached;
    // A request made while another exception is pending must not lose or chain to it.
    PyObject *saved_type = nullptr, *saved_value = nullptr, *saved_tb = nullptr;
    PyErr_Fetch(&saved_type, &saved_value, &saved_tb);
    PyObject* interruption = nullptr;
    PyObject* exc = nullptr;
    PythonError result;
    try {
        exc = build(cls, message, code, operation, field);
        if (exc == nullptr && interruption_pending()) {
            // Ctrl-C (a signal's handler runs in the errors class's Python code) or an
            // exit: it goes to the caller, not into the fallback's text. The signal has
            // been taken with it, so a second attempt builds the library error that the
            // interruption then carries as its context.
            interruption = take_raised();
            exc = build(cls, message, code, operation, field);
        }
        if (exc == nullptr) exc = fallback(cls, message, &interruption);
        result = interruption != nullptr ? interrupted(std::exchange(interruption, nullptr), std::exchange(exc, nullptr))
                                         : PythonError{std::exchange(exc, nullptr), false};
    } catch (abi::__forced_unwind&) {
        // Python code of the errors module gave up the lock and the interpreter is
        // ending this thread at exit: nothing may run here any more.
        park_thread_forever();
    } catch (const std::bad_alloc&) {
        PyErr_Clear();
        Py_XDECREF(exc);
        result = interruption != nullptr ? PythonError{interruption, true} : PythonError{memory_error(), false};
    }
    PyErr_Restore(saved_type, saved_value, saved_tb);
    return result;
}

PythonError python_validation_error(const std::string& message) noexcept {
    return molvarine_python_error("ValidationError", message, "validation.invalid_input", nullptr, nullptr);
}

PythonError python_unsupported_error(const std::string& message) noexcept {
    return molvarine_python_error("UnsupportedOperationError", message, "operation.unsupported", nullptr, nullptr);
}

PythonError to_python_error(const error::EosError& e) noexcept {
    using Kind = error::EosError::Kind;
    const char* cls = "EosValidationError";
    const char* code = "eos.invalid_parameter";
    const char* field = nullptr;
    std::string message;
    try {
        switch (e.kind) {
            case Kind::InvalidParameter:
                field = e.name;
                message = e.to_string();
                break;
            case Kind::InvalidState:
                code = "eos.invalid_state";
                field = e.name;
                message = e.to_string();
                break;
            case Kind::OutsideInvertibleRange:
                code = "eos.outside_invertible_range";
                message = "pressure is outside the invertible expansion range";
                break;
            case Kind::BracketingFailed:
                code = "eos.bracketing_failed";
                message = e.to_string();
                break;
            case Kind::ConvergenceFailed:
                cls = "EosNumericalError";
                code = "eos.convergence_failed";
                message = e.to_string();
                break;
            case Kind::NonFiniteResult:
                cls = "EosNumericalError";
                code = "eos.non_finite_result";
                message = e.to_string();
                break;
        }
    } catch (const std::bad_alloc&) {
        Attached attached;
        return PythonError{memory_error(), false};
    }
    return molvarine_python_error(cls, message, code, "eos", field);
}

PythonError to_python_fit_error(fit::FitError e) noexcept {
    fit::PythonErrorRequest request;
    try {
        request = fit::python_error_request(e);
    } catch (const std::bad_alloc&) {
        Attached attached;
        return PythonError{memory_error(), false};
    }
    return molvarine_python_error(request.class_name.c_str(), request.message, request.code.c_str(),
                                  request.operation.c_str(), request.field ? request.field->c_str() : nullptr);
}

PyObject* raise_fit_error(fit::FitError e) noexcept {
    raise_object(to_python_fit_error(std::move(e)));
    return nullptr;
}

PyObject* raise_eos_error(const error::EosError& e) noexcept {
    raise_object(to_python_error(e));
    return nullptr;
}

PyObject* raise_validation_error(const std::string& message) noexcept {
    raise_object(python_validation_error(message));
    return nullptr;
}

PyObject* raise_unsupported_error(const std::string& message) noexcept {
    raise_object(python_unsupported_error(message));
    return nullptr;
}

void raise_object(PythonError error) noexcept {
    PyObject* exc = error.object;
    if (error.interruption) {
        // A plain raise would replace the interruption's context by the exception being
        // handled. The library error is chained to that one instead, as raising it would
        // have, and the interruption raised over it as it is.
        if (PyObject* library = PyException_GetContext(exc)) {
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(library)), library);
            PyErr_Clear();
            Py_DECREF(library);
        }
        set_raised(exc);
    } else if (PyExceptionInstance_Check(exc)) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
        Py_DECREF(exc);
    } else if (PyExceptionClass_Check(exc)) {
        PyErr_SetNone(exc);
        Py_DECREF(exc);
    } else {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
        Py_DECREF(exc);
    }
}

namespace {
// The exception type of internal faults, created at the first fault and kept.
PyObject* internal_fault_type() noexcept {
    static PyObject* type = nullptr;  // guarded by the interpreter lock held by callers
    if (type == nullptr) {
        type = PyErr_NewExceptionWithDoc("molvarine._rust.InternalFault",
                                         "An internal fault of the native core (a broken invariant).",
                                         PyExc_BaseException, nullptr);
    }
    return type;
}
}  // namespace

void park_thread_forever() noexcept {
    for (;;) pause();
}

PyObject* raise_internal_fault(std::exception_ptr fault) noexcept {
    const char* what = "unknown exception";
    try {
        std::rethrow_exception(fault);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return nullptr;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "molvarine._rust: internal fault: %s\n", what);
    std::fflush(stderr);
    PyObject* type = internal_fault_type();
    if (type == nullptr) return nullptr;  // the creation's own error is raised
    PyErr_Format(type, "internal fault in the native core: %s", what);
    return nullptr;
}

}  // namespace molvarine::py
