#include "pool.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

namespace molvarine::py::pool {

namespace {

// A whole decimal number without sign, spaces or overflow; otherwise "not a number".
bool parse_count(const char* text, unsigned long long* out) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    *out = v;
    return true;
}

std::size_t online_processors() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

std::size_t pool_size() {
    unsigned long long v = 0;
    if (parse_count(std::getenv("RAYON_NUM_THREADS"), &v)) {
        return v > 0 ? static_cast<std::size_t>(v) : online_processors();
    }
    if (parse_count(std::getenv("RAYON_RS_NUM_CPUS"), &v) && v > 0) return static_cast<std::size_t>(v);
    return online_processors();
}

std::size_t stack_size() {
    unsigned long long v = 0;
    if (parse_count(std::getenv("RUST_MIN_STACK"), &v) && v > 0) return static_cast<std::size_t>(v);
    return std::size_t{2} << 20;
}

// How long a thread spins for the next event before it sleeps. Waking a sleeping
// thread costs some tens of microseconds (more on a busy or virtual machine), about as
// much as a short batch: a worker that has just finished stays awake for the next
// batch of a caller that hands them out in quick succession (a fit's residual
// evaluations), and a caller that has run out of ranges stays awake for the last
// worker.
constexpr long kLingerMicroseconds = 300;

template <class Ready>
void linger_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kLingerMicroseconds);
    while (!ready() && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// One batch (an array map, a fit's pressures): helpers pull ranges of `grain` indices
// until none is left. `finished` counts the helpers done and the queue entries taken back; whoever brings
// it to `helpers` completes the batch. A worker that does sets `all_done` under `m`
// and wakes the caller; no worker touches the batch after its own count (the caller
// may have left).
struct Batch {
    RangeFn fn;
    void* context;
    std::size_t n;
    std::size_t grain;
    std::atomic<std::size_t> next{0};
    std::size_t helpers = 0;
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> all_done{false};
    std::exception_ptr fault;  // guarded by m
    std::mutex m;
    std::condition_variable done;
};

thread_local bool on_worker = false;

// Runs ranges of the batch until none is left; returns the exception a range threw.
std::exception_ptr take_ranges(Batch& b) {
    try {
        for (;;) {
            const std::size_t begin = b.next.fetch_add(b.grain, std::memory_order_relaxed);
            if (begin >= b.n) return nullptr;
            b.fn(b.context, begin, std::min(b.n, begin + b.grain));
        }
    } catch (abi::__forced_unwind&) {
        b.next.store(b.n, std::memory_order_relaxed);
        throw;
    } catch (...) {
        b.next.store(b.n, std::memory_order_relaxed);  // the others stop early
        return std::current_exception();
    }
}

void keep_fault(Batch& b, std::exception_ptr fault) {
    if (fault && !b.fault) b.fault = std::move(fault);
}

void work(Batch& b) {
    std::exception_ptr fault = take_ranges(b);
    if (fault) {
        std::lock_guard lock(b.m);
        keep_fault(b, std::move(fault));
    }
    const std::size_t helpers = b.helpers;
    if (b.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == helpers) {
        std::lock_guard lock(b.m);  // under the lock: b outlives the call
        b.all_done.store(true, std::memory_order_release);
        b.done.notify_all();
    }
}

class Pool {
public:
    Pool() {
        const std::size_t wanted = pool_size();
        pthread_attr_t attr;
        const bool have_attr = pthread_attr_init(&attr) == 0;
        if (have_attr) {
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            std::size_t stack = std::max<std::size_t>(stack_size(), PTHREAD_STACK_MIN);
            if (pthread_attr_setstacksize(&attr, stack) != 0) {
                // Not a multiple the system accepts: round up to whole pages.
                const long page = sysconf(_SC_PAGESIZE);
                if (page > 0) stack = (stack + page - 1) / page * page;
                pthread_attr_setstacksize(&attr, stack);
            }
        }
        for (std::size_t i = 0; i < wanted; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, have_attr ? &attr : nullptr, &Pool::main, this) != 0) break;
            if (!have_attr) pthread_detach(thread);
            ++workers_;
        }
        if (have_attr) pthread_attr_destroy(&attr);
    }

    std::size_t workers() const { return workers_; }

    void submit(Batch& b, std::size_t helpers) {
        std::lock_guard lock(m_);
        for (std::size_t i = 0; i < helpers; ++i) queue_.push_back(&b);
        queued_.store(queue_.size(), std::memory_order_relaxed);
        ready_.notify_all();
    }

    // Takes back the batch's entries that no worker has picked up; returns their count.
    std::size_t withdraw(Batch& b) {
        std::lock_guard lock(m_);
        const std::size_t taken = std::erase(queue_, &b);
        queued_.store(queue_.size(), std::memory_order_relaxed);
        return taken;
    }

private:
    static void* main(void* self) {
        on_worker = true;
        static_cast<Pool*>(self)->loop();
        return nullptr;
    }

    Batch* pop() {
        Batch* b = queue_.front();
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_relaxed);
        return b;
    }

    // An entry if one is queued and the queue is free; never blocks (a worker blocked
    // on a contended mutex sleeps as a waiting one does).
    Batch* try_pop() {
        if (queued_.load(std::memory_order_relaxed) == 0) return nullptr;
        std::unique_lock lock(m_, std::try_to_lock);
        return lock && !queue_.empty() ? pop() : nullptr;
    }

    [[noreturn]] void loop() {
        for (;;) {
            Batch* b = nullptr;
            linger_until([&] { return (b = try_pop()) != nullptr; });
            if (b == nullptr) {
                std::unique_lock lock(m_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                b = pop();
            }
            work(*b);
        }
    }

    std::mutex m_;
    std::condition_variable ready_;
    std::deque<Batch*> queue_;
    std::atomic<std::size_t> queued_{0};  // queue_.size(), readable without the lock
    std::size_t workers_ = 0;
};

// The pool of this process, created at its first use. Workers never exit, so a pool
// is never destroyed. A child made by fork() inherits the pool's memory but none of
// its threads (and possibly a mutex locked by a thread that is gone): the child
// forgets both and creates its own pool at its first use; the parent's pool object
// is left untouched in the child's copy of memory.
std::mutex pool_mutex;
Pool* current_pool = nullptr;

void forget_pool_in_child() {
    new (&pool_mutex) std::mutex();
    current_pool = nullptr;
}

Pool& global_pool() {
    std::lock_guard lock(pool_mutex);
    if (current_pool == nullptr) {
        static const bool registered = pthread_atfork(nullptr, nullptr, &forget_pool_in_child) == 0;
        (void)registered;
        current_pool = new Pool();
    }
    return *current_pool;
}

void run_batch(std::size_t n, RangeFn fn, void* context, PrologueFn prologue, void* prologue_context,
               bool caller_helps) {
    if (n == 0) {
        if (prologue != nullptr) prologue(prologue_context);
        return;
    }
    Pool* pool = on_worker ? nullptr : &global_pool();
    // A helping caller is one of the pool's threads' worth: it hands ranges to one
    // worker fewer, so that no more threads compute than the pool has (a pool of one
    // worker leaves it all to the caller), and keeps at least one index for itself.
    const std::size_t workers = pool == nullptr ? 0 : pool->workers();
    const std::size_t helpers = caller_helps ? std::min(workers > 0 ? workers - 1 : 0, n - 1) : std::min(workers, n);
    if (helpers == 0) {
        if (prologue != nullptr) prologue(prologue_context);
        fn(context, 0, n);
        return;
    }
    Batch b;
    b.fn = fn;
    b.context = context;
    b.n = n;
    b.helpers = helpers;
    // Small ranges balance uneven elements (root solves); not so small that the
    // shared counter dominates cheap closed forms.
    b.grain = std::max<std::size_t>(1, n / ((helpers + (caller_helps ? 1 : 0)) * 16));
    pool->submit(b, b.helpers);
    if (prologue != nullptr) prologue(prologue_context);
    // A helping caller takes ranges too, then takes back the entries no worker has
    // picked up yet: the batch waits only for the workers that joined it, never for one
    // slow to wake (on a busy machine a wake-up can cost more than a short batch).
    auto settle = [&](std::exception_ptr fault) {
        if (fault) {
            std::lock_guard lock(b.m);
            keep_fault(b, std::move(fault));
        }
        const std::size_t unclaimed = caller_helps ? pool->withdraw(b) : 0;
        // The entries taken back complete the batch only if no worker is left in it.
        const bool completed = unclaimed > 0 && b.finished.fetch_add(unclaimed, std::memory_order_acq_rel) +
                                                        unclaimed == b.helpers;
        if (completed) return;
        linger_until([&] { return b.all_done.load(std::memory_order_acquire); });
        // Taken even when the batch is seen done: the last worker may still hold it.
        std::unique_lock lock(b.m);
        b.done.wait(lock, [&] { return b.all_done.load(std::memory_order_relaxed); });
    };
    std::exception_ptr fault;
    try {
        if (caller_helps) fault = take_ranges(b);
    } catch (abi::__forced_unwind&) {
        settle(nullptr);  // the workers still use b
        throw;
    }
    settle(std::move(fault));
    if (b.fault) std::rethrow_exception(b.fault);
}

}  // namespace

void run(std::size_t n, RangeFn fn, void* context, PrologueFn prologue, void* prologue_context) {
    run_batch(n, fn, context, prologue, prologue_context, false);
}

void run_helping(std::size_t n, RangeFn fn, void* context) { run_batch(n, fn, context, nullptr, nullptr, true); }

}  // namespace molvarine::py::pool
