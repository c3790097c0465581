/*
 * Answers what the processor can run. On x86 each feature is queried once and the answer kept;
 * elsewhere both are false.
 */
#include "KernelPaths.h"

#if defined(__x86_64__) || defined(__i386__)
bool ProcessorHasAvx2()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

bool ProcessorHasFma()
{
    static const bool supported = __builtin_cpu_supports("fma");
    return supported;
}
#else
bool ProcessorHasAvx2()
{
    return false;
}

bool ProcessorHasFma()
{
    return false;
}
#endif

bool EveryProcessor()
{
    return true;
}
