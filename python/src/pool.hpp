// The process-wide worker pool of the parallel array maps and of the native thermal
// fit's pressures.
//
// Created at its first use and kept for the life of the process. Its size:
// RAYON_NUM_THREADS when it is a positive integer (0 selects the processor count);
// when that is unset or not a number, RAYON_RS_NUM_CPUS when it is a positive integer;
// otherwise the number of online processors (1 if it cannot be read). Workers are
// unnamed and take 2 MiB stacks unless RUST_MIN_STACK holds a positive byte count.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace molvarine::py::pool {

using RangeFn = void (*)(void* context, std::size_t begin, std::size_t end);
using PrologueFn = void (*)(void* context);

// Calls fn(context, begin, end) over disjoint ranges covering [0, n), each index
// exactly once, on the pool's workers; returns when every range has finished and
// rethrows the first C++ exception a range threw. Ranges are handed out in
// increasing index order.
//
// `prologue(prologue_context)`, when given, runs on the calling thread once the ranges
// are handed out and before it waits for them: the array maps copy their inputs there
// while the workers already start, then release the interpreter lock. The caller
// must not hold the interpreter lock while it waits (workers may need it), so a
// caller that holds it on entry gives it up in the prologue. The prologue must not
// throw. From a pool worker, or when the pool has no worker, the prologue runs first
// and then the whole range inline (a worker waiting on its own pool could deadlock it).
void run(std::size_t n, RangeFn fn, void* context, PrologueFn prologue = nullptr, void* prologue_context = nullptr);

// As run, without prologue, and the calling thread takes ranges too: for ranges that
// make no Python object (a fit's pressures) and a caller that would only wait. The
// caller counts as one of the pool's threads: with N workers, N - 1 of them help it,
// and with one worker it runs the whole range itself. The caller must not hold the
// interpreter lock.
void run_helping(std::size_t n, RangeFn fn, void* context);

template <class F, class P>
void parallel_for(std::size_t n, F&& body, P&& prologue) {
    run(
        n, [](void* ctx, std::size_t b, std::size_t e) { (*static_cast<std::remove_reference_t<F>*>(ctx))(b, e); },
        const_cast<void*>(static_cast<const void*>(&body)),
        [](void* ctx) { (*static_cast<std::remove_reference_t<P>*>(ctx))(); },
        const_cast<void*>(static_cast<const void*>(&prologue)));
}

}  // namespace molvarine::py::pool
