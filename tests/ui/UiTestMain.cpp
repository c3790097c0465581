// Runs the dialog tests inside one Qt application on the offscreen platform
// (unless the environment names another). Each "--environment NAME=VALUE"
// argument sets a variable first, such as the display scale Qt reads at its
// start. Listing the tests needs no Qt.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <string>

namespace {

// Sets the variables the arguments name and takes those arguments out.
void TakeEnvironment(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--environment") == 0 && i + 1 < argc) {
            const std::string setting = argv[++i];
            const std::size_t equals = setting.find('=');
            if (equals != std::string::npos)
                qputenv(setting.substr(0, equals).c_str(), QByteArray::fromStdString(setting.substr(equals + 1)));
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv)
{
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) listOnly = listOnly || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    TakeEnvironment(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listOnly) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
