// The process-wide worker pool of the parallel array maps.
//
// Created at the first parallel map and kept for the life of the process. Its size:
// RAYON_NUM_THREADS when it is a positive integer (0 selects the processor count);
// when that is unset or not a number, RAYON_RS_NUM_CPUS when it is a positive integer;
// otherwise the number of online processors (1 if it cannot be read). Workers are
// unnamed and take 2 MiB stacks unless RUST_MIN_STACK holds a positive byte count.
#pragma once

#include <cstddef>
#include <utility>

namespace molvarine::py::pool {

using RangeFn = void (*)(void* context, std::size_t begin, std::size_t end);

// Calls fn(context, begin, end) over disjoint ranges covering [0, n), each index
// exactly once, on the pool's workers; returns when every range has finished and
// rethrows the first C++ exception a range threw. The caller must not hold the
// interpreter lock. From a pool worker the whole range runs inline (a worker waiting
// on its own pool could deadlock it).
void run(std::size_t n, RangeFn fn, void* context);

template <class F>
void parallel_for(std::size_t n, F&& body) {
    run(n, [](void* ctx, std::size_t b, std::size_t e) { (*static_cast<F*>(ctx))(b, e); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace molvarine::py::pool
