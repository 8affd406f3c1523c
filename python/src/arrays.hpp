// NumPy float64 arrays in and out, and the one element-map engine of every array
// method.
//
// Accepted inputs: ndarrays (or subclasses) whose dtype is equivalent to float64 in
// native byte order, of any shape and strides, read-only ones included; everything
// else is a TypeError, never converted. Elements are read in logical row-major order
// at their stride offsets (unaligned memory allowed). Results are new C-ordered
// float64 ndarrays of the input's shape that own their buffer. NumPy itself is
// imported at the first array argument.
//
// The engine, `map_elements(limit, op, arrays...)`: `op` takes one double per input
// array (the elements of one index) and returns std::expected<double, E>, where the
// failure E is either
//   - `error::EosError` (a library error), raised through `to_python_error` after the
//     map, or
//   - any failure of a `BuildOnWorker` operation, whose Python exception is built on
//     the thread that evaluated the element (the error routine attaches to the
//     interpreter for that) and raised after the map.
// At or below `limit` elements the map runs on the calling thread with the
// interpreter lock held and stops at the first failing element. Above it the inputs
// are copied, the lock released and the elements evaluated on the worker pool, which
// keep the lowest failing index found so far: an element above it is not evaluated,
// and a failure's exception is built only while its index is below it (a dropped
// Python exception is released while attached). The failure of the lowest index is
// raised. Both paths give the same values to the bit and the same exception. Inputs of
// several arrays must have identical shapes (ValidationError otherwise, before any
// element is read).
//
// An array method is then: parse its arguments (args.hpp), check what the method
// checks before the elements, and return map_elements(...) with its element
// operation.
#pragma once

#include "args.hpp"
#include "errors.hpp"
#include "pool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <expected>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace molvarine::py {

inline constexpr int max_dims = 64;

// The layout of an array at one moment. `data` stays valid only while no Python code
// runs (another `__float__` or a garbage collection may resize the array).
struct ArrayView {
    int ndim = 0;
    Py_ssize_t shape[max_dims];
    Py_ssize_t strides[max_dims];
    const char* data = nullptr;
    std::size_t size = 0;  // product of the extents: 1 for 0-d, 0 with a zero extent
};

// An accepted array argument, held for the whole call. It is judged when converted
// (so that the first refused argument is the one reported) and judged again by `parse`
// after the last conversion, whose Python code may have set its dtype in place. Neither
// reads its layout: that is taken by `view()`, which the engine calls just before it
// reads the elements, with no Python code run since `parse` returned.
class ArrayArg {
public:
    PyObject* get() const { return array_.get(); }
    ArrayView view() const;

private:
    friend bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, ArrayArg* out);
    Ref array_;
};

// TypeError when the object is not an accepted array; `rejudge` gives the same error
// when it no longer is one.
bool convert(PyObject* obj, const Signature& sig, Py_ssize_t index, ArrayArg* out);
bool rejudge(const Signature& sig, Py_ssize_t index, const ArrayArg& converted);

// Whether an object is an accepted array (1) or not (0); -1 with an exception set when
// NumPy cannot be loaded.
int is_accepted_array(PyObject* obj) noexcept;

// The layout of an accepted array now.
ArrayView view_of(PyObject* accepted) noexcept;

// A new vector holding the elements of a view in row-major order.
std::vector<double> values_of(const ArrayView& in);

// NumPy's array type (borrowed), or nullptr with an exception set.
PyTypeObject* ndarray_type() noexcept;

// A new C-ordered float64 array of the given shape holding a copy of `values`. A shape
// whose element count differs from the values' is a ValidationError.
PyObject* copy_array(std::span<const double> values, int ndim, const Py_ssize_t* shape) noexcept;

// A new C-ordered float64 array of the given shape; *data points at its buffer.
PyObject* new_array(int ndim, const Py_ssize_t* shape, double** data) noexcept;

// A new one-dimensional array holding a copy of `values` (MemoryError on exhaustion).
PyObject* vector_array(std::span<const double> values) noexcept;

// The buffer of a result, allocated without running Python code; `adopt` hands it to a
// new array of the given shape, which frees it (nullptr with MemoryError on failure).
class ResultBuffer {
public:
    explicit ResultBuffer(std::size_t n);  // throws std::bad_alloc
    ~ResultBuffer();
    ResultBuffer(const ResultBuffer&) = delete;
    ResultBuffer& operator=(const ResultBuffer&) = delete;
    double* data() const { return data_; }
    PyObject* adopt(const ArrayView& shape_of);

private:
    double* data_ = nullptr;
};

// A Python exception built for a failed element (owned). Released only while attached
// to the interpreter, from whichever thread drops it.
class PendingException {
public:
    explicit PendingException(PythonError exc) : exc_(exc) {}
    PendingException(PendingException&& o) noexcept : exc_(std::exchange(o.exc_, PythonError{})) {}
    PendingException& operator=(PendingException&& o) noexcept {
        std::swap(exc_, o.exc_);
        return *this;
    }
    ~PendingException() {
        if (exc_.object != nullptr) {
            Attached attached;
            Py_DECREF(exc_.object);
        }
    }
    PythonError release() { return std::exchange(exc_, PythonError{}); }

private:
    PythonError exc_;
};

// An element operation whose failures become Python exceptions on the thread that
// evaluated the element (a worker of the pool above the limit): `evaluate` returns
// std::expected<double, F>, and `exception(F&&)` builds the exception of a failure (by
// the errors routine, which attaches to the interpreter by itself).
template <class Evaluate, class Exception>
struct BuildOnWorker {
    Evaluate evaluate;
    Exception exception;
};

// Raising a failure of an element, attached, after the map.
inline PyObject* raise_failure(const error::EosError& e) { return raise_eos_error(e); }
inline PyObject* raise_failure(PendingException&& e) {
    raise_object(e.release());
    return nullptr;
}

namespace detail {

bool same_shape(const ArrayView& a, const ArrayView& b) noexcept;
bool is_c_contiguous(const ArrayView& a) noexcept;

inline double load(const char* p) {
    double x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// Walks the elements of a view in row-major index order.
class Cursor {
public:
    explicit Cursor(const ArrayView& a) : a_(a), p_(a.data) {
        for (int d = 0; d < a.ndim; ++d) index_[d] = 0;
    }
    double next() {
        const double x = load(p_);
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

// Copies the elements of a view, in row-major order, into a contiguous buffer, one
// block after the next; called with the interpreter lock held, so no Python code can
// change the input meanwhile.
class ElementCopier {
public:
    ElementCopier(const ArrayView& in, double* out) : in_(in), out_(out), contiguous_(is_c_contiguous(in)), cursor_(in) {}
    // Elements [begin, end); each call continues where the previous one ended.
    void copy(std::size_t begin, std::size_t end) {
        if (contiguous_) {
            std::memcpy(out_ + begin, in_.data + begin * sizeof(double), (end - begin) * sizeof(double));
        } else {
            for (std::size_t k = begin; k < end; ++k) out_[k] = cursor_.next();
        }
    }

private:
    const ArrayView& in_;
    double* out_;
    bool contiguous_;
    Cursor cursor_;
};

// Elements copied per block: the workers start on the first block while the calling
// thread copies the next ones.
inline constexpr std::size_t copy_block = std::size_t{1} << 14;

inline void wait_until_copied(const std::atomic<std::size_t>& copied, std::size_t end) {
    while (copied.load(std::memory_order_acquire) < end) std::this_thread::yield();
}

// The failure of the lowest index met so far. Its index is also kept in an atomic that
// workers read without the lock: a failure is worth keeping (its exception worth
// building) only below it. A range runs in increasing index order, and the pool hands
// each worker its ranges in increasing order too, so after one failure a worker meets
// none that is still below the lowest: a map builds at most one exception per worker,
// however many elements fail.
template <class K>
class LowestFailure {
public:
    bool below(std::size_t index) const { return index < lowest_.load(std::memory_order_relaxed); }

    // Keeps make() as the failure of `index` if that is still the lowest; make runs only
    // then, outside the lock. The loser of the comparison is dropped outside the lock.
    template <class Make>
    void offer(std::size_t index, Make&& make) {
        if (!below(index)) return;
        std::optional<K> candidate(make());
        {
            std::lock_guard lock(m_);
            if (index < lowest_.load(std::memory_order_relaxed)) {
                std::swap(error_, candidate);
                lowest_.store(index, std::memory_order_relaxed);
            }
        }
    }
    std::optional<K>& error() { return error_; }

private:
    // On a cache line of its own start, apart from what the workers write: read at every
    // element, written at most once per worker.
    alignas(64) std::atomic<std::size_t> lowest_{std::numeric_limits<std::size_t>::max()};
    std::mutex m_;
    std::optional<K> error_;  // guarded by m_
};

// The two steps of an element operation: evaluation, and turning its failure into what
// the map keeps (the library error itself, or its Python exception already built).
template <class Op>
struct Steps {
    const Op& op;
    template <class... X>
    auto evaluate(X... x) const {
        return op(x...);
    }
    template <class F>
    F keep(F&& failure) const {
        return std::move(failure);
    }
};
template <class Evaluate, class Exception>
struct Steps<BuildOnWorker<Evaluate, Exception>> {
    const BuildOnWorker<Evaluate, Exception>& op;
    template <class... X>
    auto evaluate(X... x) const {
        return op.evaluate(x...);
    }
    template <class F>
    PendingException keep(F&& failure) const {
        return PendingException(op.exception(std::move(failure)));
    }
};

// What the element operation returns when given one double per input array.
template <std::size_t>
using Element = double;
template <class Steps, class Seq>
struct MapResultOf;
template <class Steps, std::size_t... I>
struct MapResultOf<Steps, std::index_sequence<I...>> {
    using type = std::remove_cvref_t<decltype(std::declval<const Steps&>().evaluate(Element<I>{}...))>;
};
template <class Steps, std::size_t N>
using MapResult = typename MapResultOf<Steps, std::make_index_sequence<N>>::type;

}  // namespace detail

// The elements of a view in row-major order as one span: the array's own buffer when
// it is a single aligned C-contiguous block, a copy otherwise. The view must stay valid
// (no Python code may run) while the span is used.
class FlatValues {
public:
    explicit FlatValues(const ArrayView& in) {
        if (in.size == 0) return;
        const bool aligned = reinterpret_cast<std::uintptr_t>(in.data) % alignof(double) == 0;
        if (aligned && detail::is_c_contiguous(in)) {
            values_ = std::span<const double>(reinterpret_cast<const double*>(in.data), in.size);
        } else {
            owned_ = values_of(in);
            values_ = owned_;
        }
    }
    FlatValues(const FlatValues&) = delete;
    FlatValues& operator=(const FlatValues&) = delete;
    std::span<const double> span() const { return values_; }

private:
    std::vector<double> owned_;
    std::span<const double> values_;
};

template <class Op, class... Arrays>
    requires(sizeof...(Arrays) >= 1 && (std::is_same_v<Arrays, ArrayArg> && ...))
PyObject* map_elements(std::size_t limit, const Op& op, const Arrays&... arrays) {
    constexpr std::size_t N = sizeof...(Arrays);
    const detail::Steps<Op> steps{op};
    using R = detail::MapResult<detail::Steps<Op>, N>;
    using Kept = decltype(steps.keep(std::declval<typename R::error_type>()));
    using Seq = std::make_index_sequence<N>;

    // From here until the elements are read (or copied) no Python code runs.
    const std::array<ArrayView, N> views{arrays.view()...};
    for (std::size_t k = 1; k < N; ++k) {
        if (!detail::same_shape(views[0], views[k])) {
            return raise_validation_error("native array inputs must have matching broadcasted shapes");
        }
    }
    const std::size_t n = views[0].size;
    ResultBuffer result(n);
    double* out = result.data();

    if (n <= limit) {
        bool contiguous = true;
        for (const auto& v : views) contiguous = contiguous && detail::is_c_contiguous(v);
        if (contiguous) {
            std::array<const char*, N> p;
            for (std::size_t i = 0; i < N; ++i) p[i] = views[i].data;
            for (std::size_t k = 0; k < n; ++k) {
                R r = [&]<std::size_t... I>(std::index_sequence<I...>) {
                    return steps.evaluate(detail::load(p[I] + k * sizeof(double))...);
                }(Seq{});
                if (!r) return raise_failure(steps.keep(std::move(r.error())));
                out[k] = *r;
            }
        } else {
            std::array<detail::Cursor, N> cursors = [&]<std::size_t... I>(std::index_sequence<I...>) {
                return std::array<detail::Cursor, N>{detail::Cursor(views[I])...};
            }(Seq{});
            for (std::size_t k = 0; k < n; ++k) {
                R r = [&]<std::size_t... I>(std::index_sequence<I...>) {
                    // Braced: the cursors advance in array order.
                    const std::array<double, N> x{cursors[I].next()...};
                    return steps.evaluate(x[I]...);
                }(Seq{});
                if (!r) return raise_failure(steps.keep(std::move(r.error())));
                out[k] = *r;
            }
        }
        return result.adopt(views[0]);
    }

    // The first input is copied into the (still private) result buffer, the others
    // beside it, block by block while the workers already evaluate the blocks copied;
    // then the lock is released, and the workers replace each element by its value.
    std::array<std::vector<double>, N - 1> rest;
    for (auto& r : rest) r.resize(n);
    std::array<double*, N> destinations{out};
    for (std::size_t i = 1; i < N; ++i) destinations[i] = rest[i - 1].data();
    std::array<detail::ElementCopier, N> copiers = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<detail::ElementCopier, N>{detail::ElementCopier(views[I], destinations[I])...};
    }(Seq{});
    std::atomic<std::size_t> copied{0};
    detail::LowestFailure<Kept> failure;
    const auto at = [&](std::size_t k) -> R {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return steps.evaluate(out[k], rest[I][k]...);
        }(std::make_index_sequence<N - 1>{});
    };
    std::optional<Released> unlocked;
    pool::parallel_for(
        n,
        [&](std::size_t begin, std::size_t end) {
            // Past the lowest failure known the elements are left unevaluated: their
            // values would go with the result, which is not returned, and their failures
            // could not be the one raised. The operations are functions of their
            // arguments alone, so this changes nothing but the time a failing map
            // takes: a misspelt quantity no longer costs more than a valid map.
            if (!failure.below(begin)) return;
            detail::wait_until_copied(copied, end);
            for (std::size_t k = begin; k < end && failure.below(k); ++k) {
                R r = at(k);
                if (r) {
                    out[k] = *r;
                } else {
                    failure.offer(k, [&] { return steps.keep(std::move(r.error())); });  // ends the range
                }
            }
        },
        [&] {
            for (std::size_t start = 0; start < n; start += detail::copy_block) {
                const std::size_t stop = std::min(n, start + detail::copy_block);
                for (auto& c : copiers) c.copy(start, stop);
                copied.store(stop, std::memory_order_release);
            }
            unlocked.emplace();
        });
    unlocked.reset();
    if (failure.error()) return raise_failure(std::move(*failure.error()));
    return result.adopt(views[0]);
}

}  // namespace molvarine::py
