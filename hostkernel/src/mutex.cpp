// Sleeping locks on real threads.
#include <cerrno>

extern "C" {
#include <linux/mutex.h>
}

#include "internal.hpp"
#include "sleepers.hpp"

namespace {

// Maps the kernel's mutex calls onto an error-checking pthread mutex and turns its error codes
// into loud failures. mutex_init() must come first: it stores the magic value that the other calls
// test before they touch the pthread mutex. A lock that has to wait is counted as asleep at the
// mutex site.
constexpr unsigned mutex_magic = 0x6d757478;

void check(struct mutex* lock, const char* what)
{
    if (lock->magic != mutex_magic)
        host::fail_loudly(std::string(what) + " on a mutex that was never initialised");
}

}  // namespace

extern "C" {

void mutex_init(struct mutex* lock)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Relocking, and unlocking by a task that does not hold it, are errors.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&lock->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    lock->magic = mutex_magic;
}

void mutex_lock(struct mutex* lock)
{
    check(lock, "mutex_lock");
    // Tried first so that only a contended lock counts as a sleep. A task that already holds the
    // lock also gets EBUSY here; the blocking call then returns EDEADLK instead of hanging.
    int rc = pthread_mutex_trylock(&lock->lock);
    if (rc == EBUSY) {
        host::Asleep asleep(host::SleepSite::mutex);
        rc = pthread_mutex_lock(&lock->lock);
    }
    if (rc == EDEADLK)
        host::fail_loudly("recursive mutex_lock: deadlock");
}

void mutex_unlock(struct mutex* lock)
{
    check(lock, "mutex_unlock");
    if (pthread_mutex_unlock(&lock->lock) != 0)
        host::fail_loudly("mutex_unlock of a mutex the caller does not hold");
}

bool mutex_is_locked(struct mutex* lock)
{
    check(lock, "mutex_is_locked");
    // The probe really takes a free lock for a moment, so it must give it back. EBUSY comes back
    // for the caller's own lock too.
    if (pthread_mutex_trylock(&lock->lock) == 0) {
        pthread_mutex_unlock(&lock->lock);
        return false;
    }
    return true;
}

void host_lockdep_assert_held(struct mutex* lock)
{
    check(lock, "lockdep_assert_held");
    // The host cannot tell who holds it, only that somebody does.
    const int rc = pthread_mutex_trylock(&lock->lock);
    if (rc == 0) {
        pthread_mutex_unlock(&lock->lock);
        host::fail_loudly("lock not held where it must be");
    }
}

}  // extern "C"
