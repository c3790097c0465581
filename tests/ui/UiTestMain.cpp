// Runs the dialog tests inside one Qt application on the offscreen platform
// (unless the environment names another). Listing the tests needs no Qt.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

int main(int argc, char** argv)
{
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) listOnly = listOnly || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listOnly) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
