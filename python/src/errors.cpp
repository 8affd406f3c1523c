#include "errors.hpp"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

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

std::string describe_exception(PyObject* type, PyObject* value) {
    std::string text = type ? qualified_name(reinterpret_cast<PyTypeObject*>(type)) : "?";
    text += ": ";
    Ref str(value ? PyObject_Str(value) : PyUnicode_FromString(""));
    if (!str) {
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

}  // namespace

std::string take_exception_text() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text = describe_exception(type, value);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    PyErr_Clear();
    return text;
}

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

PyObject* fallback(const char* cls, const std::string& message) {
    std::string text = message + " (could not construct molvarine.errors." + cls + ": " + take_exception_text() + ")";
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

}  // namespace

PyObject* molvarine_python_error(const char* cls, const std::string& message, const char* code,
                                 const char* operation, const char* field) noexcept {
    Attached attached;
    // A request made while another exception is pending must not lose or chain to it.
    PyObject *saved_type = nullptr, *saved_value = nullptr, *saved_tb = nullptr;
    PyErr_Fetch(&saved_type, &saved_value, &saved_tb);
    PyObject* exc = nullptr;
    try {
        exc = build(cls, message, code, operation, field);
        if (exc == nullptr) exc = fallback(cls, message);
    } catch (abi::__forced_unwind&) {
        // Python code of the errors module gave up the lock and the interpreter is
        // ending this thread at exit: nothing may run here any more.
        park_thread_forever();
    } catch (const std::bad_alloc&) {
        PyErr_Clear();
        Py_XDECREF(exc);
        exc = memory_error();
    }
    PyErr_Restore(saved_type, saved_value, saved_tb);
    return exc;
}

PyObject* python_validation_error(const std::string& message) noexcept {
    return molvarine_python_error("ValidationError", message, "validation.invalid_input", nullptr, nullptr);
}

PyObject* python_unsupported_error(const std::string& message) noexcept {
    return molvarine_python_error("UnsupportedOperationError", message, "operation.unsupported", nullptr, nullptr);
}

PyObject* to_python_error(const error::EosError& e) noexcept {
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
        return memory_error();
    }
    return molvarine_python_error(cls, message, code, "eos", field);
}

PyObject* to_python_fit_error(fit::FitError e) noexcept {
    fit::PythonErrorRequest request;
    try {
        request = fit::python_error_request(e);
    } catch (const std::bad_alloc&) {
        Attached attached;
        return memory_error();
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

void raise_object(PyObject* exc) noexcept {
    if (PyExceptionInstance_Check(exc)) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
    } else if (PyExceptionClass_Check(exc)) {
        PyErr_SetNone(exc);
    } else {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    }
    Py_DECREF(exc);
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
