#include "pool.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <new>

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

// One parallel map: helpers pull ranges of `grain` indices until none is left.
struct Batch {
    RangeFn fn;
    void* context;
    std::size_t n;
    std::size_t grain;
    std::atomic<std::size_t> next{0};
    std::size_t helpers = 0;
    std::size_t finished = 0;  // guarded by m
    std::exception_ptr fault;  // guarded by m
    std::mutex m;
    std::condition_variable done;
};

thread_local bool on_worker = false;

void work(Batch& b) {
    std::exception_ptr fault;
    try {
        for (;;) {
            const std::size_t begin = b.next.fetch_add(b.grain, std::memory_order_relaxed);
            if (begin >= b.n) break;
            b.fn(b.context, begin, std::min(b.n, begin + b.grain));
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        fault = std::current_exception();
        b.next.store(b.n, std::memory_order_relaxed);  // the others stop early
    }
    std::lock_guard lock(b.m);
    if (fault && !b.fault) b.fault = fault;
    if (++b.finished == b.helpers) b.done.notify_all();  // under the lock: b outlives the call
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
        ready_.notify_all();
    }

private:
    static void* main(void* self) {
        on_worker = true;
        static_cast<Pool*>(self)->loop();
        return nullptr;
    }

    [[noreturn]] void loop() {
        for (;;) {
            Batch* b;
            {
                std::unique_lock lock(m_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                b = queue_.front();
                queue_.pop_front();
            }
            work(*b);
        }
    }

    std::mutex m_;
    std::condition_variable ready_;
    std::deque<Batch*> queue_;
    std::size_t workers_ = 0;
};

// The pool of this process, created at its first parallel map. Workers never exit,
// so a pool is never destroyed. A child made by fork() inherits the pool's memory
// but none of its threads (and possibly a mutex locked by a thread that is gone):
// the child forgets both and creates its own pool at its first parallel map; the
// parent's pool object is left untouched in the child's copy of memory.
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

}  // namespace

void run(std::size_t n, RangeFn fn, void* context, PrologueFn prologue, void* prologue_context) {
    if (n == 0) {
        if (prologue != nullptr) prologue(prologue_context);
        return;
    }
    Pool* pool = on_worker ? nullptr : &global_pool();
    if (pool == nullptr || pool->workers() == 0) {
        if (prologue != nullptr) prologue(prologue_context);
        fn(context, 0, n);
        return;
    }
    Batch b;
    b.fn = fn;
    b.context = context;
    b.n = n;
    b.helpers = std::min(pool->workers(), n);
    // Small ranges balance uneven elements (root solves); not so small that the
    // shared counter dominates cheap closed forms.
    b.grain = std::max<std::size_t>(1, n / (b.helpers * 16));
    pool->submit(b, b.helpers);
    if (prologue != nullptr) prologue(prologue_context);
    std::unique_lock lock(b.m);
    b.done.wait(lock, [&] { return b.finished == b.helpers; });
    if (b.fault) std::rethrow_exception(b.fault);
}

}  // namespace molvarine::py::pool
