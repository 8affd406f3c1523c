// Splitting a loop over independent elements among threads that the caller owns.
//
// The library starts no thread: a caller that has workers hands them in as an
// Executor, and a loop whose elements are independent is cut into ranges that run on
// them. An empty Executor (the default) means the calling thread does it all, in order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace molvarine::fit {

struct Executor {
    using RangeFn = void (*)(void* context, std::size_t begin, std::size_t end);

    // Calls range(context, begin, end) over disjoint ranges covering [0, n), each index
    // once, in any order and possibly at the same time; returns when all have finished.
    void (*run)(void* state, std::size_t n, RangeFn range, void* context) = nullptr;
    void* state = nullptr;

    explicit operator bool() const { return run != nullptr; }
};

// An executor that hands a loop over only once that has been seen to pay. Each call of
// `executor()`'s run is one pass over the elements; the first passes run on the calling
// thread, timed, until two of them have either taken at least `worth` (every later
// pass then goes to `inner`) or less (every later pass stays on the calling thread).
// Two of up to three, so that a single pass slowed by a cold cache or a preemption
// does not decide. The timing chooses where elements run, never what they compute.
// One loop at a time: the passes of one fit, made one after the other.
//
// `Clock` (a std::chrono clock: a static now()) times the passes; it is read twice per
// timed pass and never once the choice is made. A test gives it a clock of its own.
template <class Clock = std::chrono::steady_clock>
class HandOffWhenWorth {
public:
    HandOffWhenWorth(const Executor& inner, std::chrono::nanoseconds worth) : inner_(inner), worth_(worth) {}
    HandOffWhenWorth(const HandOffWhenWorth&) = delete;
    HandOffWhenWorth& operator=(const HandOffWhenWorth&) = delete;

    // Valid while this object lives.
    Executor executor() { return inner_ ? Executor{&run, this} : Executor{}; }

    // Whether later passes go to `inner` (false until decided).
    bool handing_off() const { return slow_ >= 2; }

private:
    static void run(void* state, std::size_t n, Executor::RangeFn range, void* context) {
        auto& self = *static_cast<HandOffWhenWorth*>(state);
        if (self.handing_off()) {
            self.inner_.run(self.inner_.state, n, range, context);
            return;
        }
        if (self.fast_ >= 2) {
            range(context, 0, n);
            return;
        }
        const auto start = Clock::now();
        range(context, 0, n);
        ++(Clock::now() - start >= self.worth_ ? self.slow_ : self.fast_);
    }

    Executor inner_;
    std::chrono::nanoseconds worth_;
    int slow_ = 0;
    int fast_ = 0;
};

// Calls element(i), which returns false on failure, for i in [0, n) on `executor`;
// each range goes in increasing order and stops at its first failure. Returns the
// lowest failing index (n when none failed): exactly where a sequential loop would
// have stopped. Elements above it may or may not have been called.
template <class Element>
std::size_t first_failure(const Executor& executor, std::size_t n, Element& element) {
    struct Context {
        Element* element;
        std::atomic<std::size_t> lowest;
    };
    Context context{&element, n};
    const Executor::RangeFn range = [](void* c, std::size_t begin, std::size_t end) {
        Context& ctx = *static_cast<Context*>(c);
        for (std::size_t i = begin; i < end; ++i) {
            // Past a known failure the work would be thrown away.
            if (i > ctx.lowest.load(std::memory_order_relaxed)) return;
            if ((*ctx.element)(i)) continue;
            std::size_t seen = ctx.lowest.load(std::memory_order_relaxed);
            while (i < seen && !ctx.lowest.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
            return;
        }
    };
    executor.run(executor.state, n, range, &context);
    return context.lowest.load(std::memory_order_relaxed);
}

}  // namespace molvarine::fit
