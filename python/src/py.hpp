// Small helpers over the CPython C API shared by the extension's sources: an owning
// reference, the guards that release or attach to the interpreter, and the one way
// internal C++ faults (bad_alloc and the like) are turned into Python exceptions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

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

// Re-attaching to an interpreter that is shutting down (a daemon thread, or a pool
// worker, at interpreter exit) ends the thread there: CPython (before 3.14) calls
// pthread_exit, whose forced unwind would run the destructors of every frame above,
// dropping Python references without the lock, or hit a noexcept frame and abort.
// The two guards below catch it at the re-attach itself and park the thread for good
// instead, as CPython 3.14 does; it holds no lock then, and the process exits around
// it. Everything else that catches all exceptions rethrows `abi::__forced_unwind`.
[[noreturn]] void park_thread_forever() noexcept;

// Detaches the calling thread from the interpreter for the scope (the lock is free
// for other threads, and for pool workers that need to build exceptions).
class Released {
public:
    Released() : state_(PyEval_SaveThread()) {}
    ~Released() {
        try {
            PyEval_RestoreThread(state_);
        } catch (abi::__forced_unwind&) {
            park_thread_forever();
        }
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    PyThreadState* state_;
};

// Attaches any thread (a pool worker, or one that released the lock) for the scope.
class Attached {
public:
    Attached() {
        try {
            state_ = PyGILState_Ensure();
        } catch (abi::__forced_unwind&) {
            park_thread_forever();
        }
    }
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
// may cross into CPython, except the forced unwind of a thread that the interpreter
// ends at exit (not noexcept, so that it passes).
template <class F>
PyObject* guarded(F&& body) {
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return raise_internal_fault(std::current_exception());
    }
}

}  // namespace molvarine::py
