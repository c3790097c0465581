// Preloaded into ortavel-cli by the tests (LD_PRELOAD): no thread can be
// started, as when memory is too short for another thread's stack.
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
{
    return EAGAIN;
}
