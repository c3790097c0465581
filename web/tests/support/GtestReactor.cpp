// The core tests as a WASI reactor: node calls run_tests once the module is
// initialised, instead of running a command whose exit unwinds through node
// (which node 20's V8 can crash on after a long run). Options come from the
// environment (GTEST_FILTER, GTEST_BRIEF, ...).
#include <gtest/gtest.h>

extern "C" __attribute__((export_name("run_tests"))) int RunTests()
{
    int argc = 1;
    char name[] = "core_tests";
    char* argv[] = {name, nullptr};
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
