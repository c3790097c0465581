// Linked into a program built with the failing allocator, this arms it from
// the environment (ORTAVEL_FAIL_ALLOCATION) before main runs.
#include "FailingAllocator.h"

namespace {

[[maybe_unused]] const bool g_armed = (failing_allocator::ArmFromEnvironment(), true);

}  // namespace
