#include "KernelPaths.h"

bool ProcessorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

bool ProcessorHasFma()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = __builtin_cpu_supports("fma");
    return supported;
#else
    return false;
#endif
}

bool EveryProcessor()
{
    return true;
}
