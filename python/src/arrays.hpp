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
// failing index raised. Both paths give the same values to the bit. NumPy itself is imported at the first array argument.
#pragma once

#include "args.hpp"
#include "errors.hpp"
#include "pool.hpp"

#include <cstring>
#include <mutex>
#include <cstdint>
#include <optional>
#include <span>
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

// The same test without raising: 1 and the view when `obj` is an accepted array, 0 when
// it is not, -1 with an exception set when NumPy cannot be loaded.
int as_array(PyObject* obj, ArrayView* out) noexcept;

// NumPy's array type (borrowed), or nullptr with an exception set.
PyTypeObject* ndarray_type() noexcept;

// A new C-ordered float64 array of the given shape holding a copy of `values`. A shape
// whose element count differs from the values' is a ValidationError.
PyObject* copy_array(std::span<const double> values, int ndim, const Py_ssize_t* shape) noexcept;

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

// The elements of a view in row-major order, as one span: the array's own buffer when
// that is a single aligned C-contiguous block, a copy otherwise. Valid while the array
// lives and is not resized.
class FlatValues {
public:
    explicit FlatValues(const ArrayView& in) {
        const bool aligned = reinterpret_cast<std::uintptr_t>(in.data) % alignof(double) == 0;
        if (in.size == 0) return;
        if (aligned && is_c_contiguous(in)) {
            values_ = std::span<const double>(reinterpret_cast<const double*>(in.data), in.size);
        } else {
            owned_.resize(in.size);
            copy_elements(in, owned_.data());
            values_ = owned_;
        }
    }
    FlatValues(const FlatValues&) = delete;
    FlatValues& operator=(const FlatValues&) = delete;
    std::span<const double> span() const { return values_; }
    // An owned copy, for values that must outlive the array.
    std::vector<double> vector() const { return std::vector<double>(values_.begin(), values_.end()); }

private:
    std::vector<double> owned_;
    std::span<const double> values_;
};

// A new vector holding the elements of a view in row-major order.
inline std::vector<double> array_values(const ArrayView& in) {
    std::vector<double> out(in.size);
    copy_elements(in, out.data());
    return out;
}

namespace detail {

// The lowest failing index of a parallel map and its error. Each range reports only
// its own first failure (ranges run in increasing index order), so the lock is taken
// at most once per range.
template <class E>
class FirstFailure {
public:
    void report(std::size_t index, const E& error) {
        std::lock_guard lock(m_);
        if (!error_ || index < index_) {
            index_ = index;
            error_ = error;
        }
    }
    const std::optional<E>& error() const { return error_; }

private:
    std::mutex m_;
    std::size_t index_ = 0;
    std::optional<E> error_;
};

template <class Op, class... X>
using ErrorOf = typename std::remove_cvref_t<std::invoke_result_t<const Op&, X...>>::error_type;

}  // namespace detail

// One input array; `op(double)` returns Result<double>.
template <class Op>
PyObject* map_array(const ArrayView& in, std::size_t limit, const Op& op) {
    const std::size_t n = in.size;
    double* out = nullptr;
    Ref result(new_array(in.ndim, in.shape, &out));
    if (!result) return nullptr;
    if (n <= limit) {
        Cursor cursor(in);
        for (std::size_t k = 0; k < n; ++k) {
            auto r = op(cursor.next());
            if (!r) return raise_eos_error(r.error());
            out[k] = *r;
        }
        return result.release();
    }
    // The inputs are copied into the (still private) result buffer while the lock is
    // held; the workers then replace each element by its value in place.
    copy_elements(in, out);
    detail::FirstFailure<detail::ErrorOf<Op, double>> failure;
    {
        Released unlocked;
        pool::parallel_for(n, [&](std::size_t b, std::size_t e) {
            bool failed = false;
            for (std::size_t k = b; k < e; ++k) {
                auto r = op(out[k]);
                if (r) {
                    out[k] = *r;
                } else if (!failed) {
                    failed = true;
                    failure.report(k, r.error());
                }
            }
        });
    }
    if (failure.error()) return raise_eos_error(*failure.error());
    return result.release();
}

// Two input arrays of identical shape; `op(double, double)` returns Result<double>.
template <class Op>
PyObject* map_array2(const ArrayView& a, const ArrayView& b, std::size_t limit, const Op& op) {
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
            if (!r) return raise_eos_error(r.error());
            out[k] = *r;
        }
        return result.release();
    }
    std::vector<double> second(n);
    copy_elements(a, out);
    copy_elements(b, second.data());
    detail::FirstFailure<detail::ErrorOf<Op, double, double>> failure;
    {
        Released unlocked;
        pool::parallel_for(n, [&](std::size_t lo, std::size_t hi) {
            bool failed = false;
            for (std::size_t k = lo; k < hi; ++k) {
                auto r = op(out[k], second[k]);
                if (r) {
                    out[k] = *r;
                } else if (!failed) {
                    failed = true;
                    failure.report(k, r.error());
                }
            }
        });
    }
    if (failure.error()) return raise_eos_error(*failure.error());
    return result.release();
}

}  // namespace molvarine::py
