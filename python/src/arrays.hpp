// NumPy float64 arrays in and out, and the element-wise maps of every array method.
//
// Accepted inputs: ndarrays (or subclasses) whose dtype is equivalent to float64 in
// native byte order, of any shape and strides, read-only ones included; everything
// else is a TypeError, never converted. Elements are read in logical row-major order
// at their stride offsets (unaligned memory allowed). Results are new C-ordered
// float64 ndarrays of the input's shape.
//
// At or below a method's limit the map runs on the calling thread with the lock held
// and stops at the first failing element. Above it the inputs are copied, the lock
// released, every element evaluated on the worker pool, and the error of the lowest
// failing index raised. Both paths give the same values to the bit. An element's
// failure is a library error or a ready Python exception (built by the element
// operation, on a worker when the map runs on the pool). NumPy itself is imported at the first array argument.
#pragma once

#include "args.hpp"
#include "errors.hpp"
#include "pool.hpp"

#include <cstring>
#include <expected>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace molvarine::py {

inline constexpr int max_dims = 64;

struct ArrayView {
    int ndim = 0;
    const Py_ssize_t* shape = nullptr;
    const Py_ssize_t* strides = nullptr;
    const char* data = nullptr;
    std::size_t size = 0;  // product of the extents: 1 for 0-d, 0 with a zero extent
};

// Converts an array argument (TypeError when it is not an accepted array).
bool to_array(PyObject* obj, const Signature& sig, Py_ssize_t index, ArrayView* out) noexcept;

// A new C-ordered float64 array of the given shape; *data points at its buffer.
PyObject* new_array(int ndim, const Py_ssize_t* shape, double** data) noexcept;

// A new one-dimensional array holding the vector's values (MemoryError on exhaustion).
PyObject* vector_array(std::vector<double>&& values) noexcept;

bool same_shape(const ArrayView& a, const ArrayView& b) noexcept;

// Row-major order with no gaps: the elements are one block of doubles.
inline bool is_c_contiguous(const ArrayView& a) noexcept {
    Py_ssize_t expected = sizeof(double);
    for (int d = a.ndim - 1; d >= 0; --d) {
        if (a.shape[d] != 1 && a.strides[d] != expected) return false;
        expected *= a.shape[d];
    }
    return true;
}

// Walks the elements of a view in row-major index order.
class Cursor {
public:
    explicit Cursor(const ArrayView& a) : a_(a), p_(a.data) {
        for (int d = 0; d < a.ndim; ++d) index_[d] = 0;
    }
    double next() {
        double x;
        std::memcpy(&x, p_, sizeof x);
        for (int d = a_.ndim - 1; d >= 0; --d) {
            p_ += a_.strides[d];
            if (++index_[d] < a_.shape[d]) break;
            p_ -= a_.strides[d] * a_.shape[d];
            index_[d] = 0;
        }
        return x;
    }

private:
    const ArrayView& a_;
    const char* p_;
    Py_ssize_t index_[max_dims];
};

// Copies the elements of a view into a contiguous buffer on the calling thread, which
// holds the interpreter lock, so no Python code can change the input meanwhile. (Not
// on the pool: a worker of another map may be waiting for that same lock.)
inline void copy_elements(const ArrayView& in, double* out) {
    if (is_c_contiguous(in)) {
        if (in.size != 0) std::memcpy(out, in.data, in.size * sizeof(double));
        return;
    }
    Cursor cursor(in);
    for (std::size_t k = 0; k < in.size; ++k) out[k] = cursor.next();
}

// An element's failure is a library error, converted when it is raised, or a ready
// Python exception (owned), which the element operation built wherever it ran.
inline PyObject* raise_failure(const error::EosError& e) { return raise_eos_error(e); }
inline PyObject* raise_failure(Ref& exc) {
    raise_object(exc.release());
    return nullptr;
}

// Releases a failure that lost to a lower index; a Python object only while attached
// (the parallel path calls this on workers, detached).
inline void drop_failure(error::EosError&) {}
inline void drop_failure(Ref& exc) {
    if (exc) {
        Attached attached;
        exc = Ref();
    }
}

namespace detail {

// The lowest failing index of a parallel map and its failure: only the running
// minimum is kept, so a map whose every element fails holds one failure, not n. Each
// range reports only its own first failure (ranges run in increasing index order).
template <class E>
class FirstFailure {
public:
    ~FirstFailure() {
        if (error_) drop_failure(*error_);
    }
    void report(std::size_t index, E&& error) {
        {
            std::lock_guard lock(m_);
            if (!error_) {
                index_ = index;
                error_.emplace(std::move(error));
                return;
            }
            if (index < index_) {
                index_ = index;
                std::swap(*error_, error);
            }
        }
        drop_failure(error);   // the loser, outside the lock
    }
    std::optional<E>& error() { return error_; }

private:
    std::mutex m_;
    std::size_t index_ = 0;
    std::optional<E> error_;
};

template <class Op, class... X>
using ErrorOf = typename std::remove_cvref_t<std::invoke_result_t<const Op&, X...>>::error_type;

// Evaluates at(k) for every k in [0, n) on the pool, detached from the interpreter;
// at(k) stores element k's value and returns true, or returns its failure. Raises
// the failure of the lowest index, or returns the result.
template <class E, class At>
PyObject* run_parallel(Ref& result, std::size_t n, const At& at) {
    FirstFailure<E> failure;
    {
        Released unlocked;
        pool::parallel_for(n, [&](std::size_t b, std::size_t e) {
            bool failed = false;
            for (std::size_t k = b; k < e; ++k) {
                auto r = at(k);
                if (r) continue;
                if (!failed) {
                    failed = true;
                    failure.report(k, std::move(r.error()));
                } else {
                    drop_failure(r.error());
                }
            }
        });
    }
    if (failure.error()) return raise_failure(*failure.error());
    return result.release();
}

}  // namespace detail

// One input array; `op(double)` returns a std::expected of the value and its failure
// (an error::EosError, or a Ref holding a ready Python exception).
template <class Op>
PyObject* map_array(const ArrayView& in, std::size_t limit, const Op& op) {
    using E = detail::ErrorOf<Op, double>;
    const std::size_t n = in.size;
    double* out = nullptr;
    Ref result(new_array(in.ndim, in.shape, &out));
    if (!result) return nullptr;
    if (n <= limit) {
        Cursor cursor(in);
        for (std::size_t k = 0; k < n; ++k) {
            auto r = op(cursor.next());
            if (!r) return raise_failure(r.error());
            out[k] = *r;
        }
        return result.release();
    }
    // The inputs are copied into the (still private) result buffer while the lock is
    // held; the workers then replace each element by its value in place.
    copy_elements(in, out);
    return detail::run_parallel<E>(result, n, [&](std::size_t k) -> std::expected<void, E> {
        auto r = op(out[k]);
        if (!r) return std::unexpected(std::move(r.error()));
        out[k] = *r;
        return {};
    });
}

// Two input arrays of identical shape; `op(double, double)` as for map_array.
template <class Op>
PyObject* map_array2(const ArrayView& a, const ArrayView& b, std::size_t limit, const Op& op) {
    using E = detail::ErrorOf<Op, double, double>;
    if (!same_shape(a, b)) return raise_validation_error("native array inputs must have matching broadcasted shapes");
    const std::size_t n = a.size;
    double* out = nullptr;
    Ref result(new_array(a.ndim, a.shape, &out));
    if (!result) return nullptr;
    if (n <= limit) {
        Cursor ca(a), cb(b);
        for (std::size_t k = 0; k < n; ++k) {
            const double x = ca.next();
            auto r = op(x, cb.next());
            if (!r) return raise_failure(r.error());
            out[k] = *r;
        }
        return result.release();
    }
    std::vector<double> second(n);
    copy_elements(a, out);
    copy_elements(b, second.data());
    return detail::run_parallel<E>(result, n, [&](std::size_t k) -> std::expected<void, E> {
        auto r = op(out[k], second[k]);
        if (!r) return std::unexpected(std::move(r.error()));
        out[k] = *r;
        return {};
    });
}

}  // namespace molvarine::py
