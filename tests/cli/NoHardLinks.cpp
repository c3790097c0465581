// Preloaded into ortavel-cli by the tests (LD_PRELOAD): the file system has
// no hard links, as FAT has none.
#include <unistd.h>

#include <cerrno>

extern "C" int link(const char*, const char*)
{
    errno = EPERM;
    return -1;
}
