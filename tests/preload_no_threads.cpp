// Preloaded under vatri --check to stand for a system that grants the
// process no thread: a limit on processes reached, a container full.
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
{
    return EAGAIN;
}
