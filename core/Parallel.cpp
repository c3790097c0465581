/*
 * Hands the whole range over as a single band, or makes no call when it is empty.
 */
#include "Parallel.h"

void RunOnCallingThread(std::int32_t count, const BandWork& work)
{
    if (count > 0) work(0, count);
}
