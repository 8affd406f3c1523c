// The classes and functions that the module registers, and the once-per-process
// creation of their type objects.
#pragma once

#include "py.hpp"

#include <condition_variable>
#include <mutex>

namespace molvarine::py {

// A type object created from its spec the first time it is needed and kept for the
// process. A thread that finds another one creating it waits detached from the
// interpreter, so the creator (which may need the lock) can finish.
class TypeOnce {
public:
    // Borrowed reference, or nullptr with the creation's error set.
    PyTypeObject* get(PyType_Spec* spec) noexcept;

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool creating_ = false;
    PyTypeObject* type_ = nullptr;
};

PyTypeObject* rt_eos_type() noexcept;
PyTypeObject* hugoniot_eos_type() noexcept;
PyTypeObject* least_squares_result_type() noexcept;
PyTypeObject* linear_propagation_type() noexcept;
PyTypeObject* monte_carlo_summary_type() noexcept;

extern PyMethodDef fit_least_squares_def;
extern PyMethodDef linear_uncertainty_def;
extern PyMethodDef monte_carlo_summary_def;
extern PyMethodDef holzapfel_derivative_analytical_def;

}  // namespace molvarine::py
