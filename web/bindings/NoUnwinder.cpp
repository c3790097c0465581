// The WebAssembly C++ libraries are built without exceptions, so nothing in
// the module can unwind. The core is compiled with exceptions enabled only so
// that its try blocks compile; a throw that still happens (an allocation the
// memory checks did not foresee) ends the module, and the page starts a fresh
// one (web/page/ortavel.js).
#include <cstdio>
#include <cstdlib>

extern "C" {

void* __cxa_allocate_exception(unsigned long)
{
    std::fputs("ortavel: an exception was thrown; this module cannot unwind, so it stops.\n", stderr);
    std::abort();
}

[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*))
{
    std::abort();
}
}
