// Small helpers over the CPython C API shared by the extension's sources: an owning
// reference, the guards that release or attach to the interpreter, and the one way
// internal C++ faults (bad_alloc and the like) are turned into Python exceptions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <utility>

namespace molvarine::py {

// An owned (strong) reference; released at the end of its scope.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* p) : p_(p) {}  // steals
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            Py_XDECREF(p_);
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    static Ref borrow(PyObject* p) {
        Py_XINCREF(p);
        return Ref(p);
    }
    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// Detaches the calling thread from the interpreter for the scope (the lock is free
// for other threads, and for pool workers that need to build exceptions).
class Released {
public:
    Released() : state_(PyEval_SaveThread()) {}
    ~Released() { PyEval_RestoreThread(state_); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    PyThreadState* state_;
};

// Attaches any thread (a pool worker, or one that released the lock) for the scope.
class Attached {
public:
    Attached() : state_(PyGILState_Ensure()) {}
    ~Attached() { PyGILState_Release(state_); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    PyGILState_STATE state_;
};

// Raises the currently caught C++ exception into Python: MemoryError for memory
// exhaustion, otherwise the module's internal-fault exception (a BaseException that
// is not an Exception, so `except Exception` does not swallow a broken invariant),
// after a line on standard error. Call it inside a catch block, attached. Returns
// nullptr for the convenience of entry points.
PyObject* raise_internal_fault(std::exception_ptr fault) noexcept;

// Wraps the body of every entry point called by the interpreter: no C++ exception
// may cross into CPython.
template <class F>
PyObject* guarded(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return raise_internal_fault(std::current_exception());
    }
}

// Sets `exc` (an object made by the errors routine, stolen) as the raised exception:
// an exception instance is raised unchanged, an exception class is raised without a
// value, anything else becomes the interpreter's own TypeError for a bad raise.
void raise_object(PyObject* exc) noexcept;

}  // namespace molvarine::py
