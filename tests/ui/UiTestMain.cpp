// main() for window tests: the offscreen platform, or Wayland when
// QUILL_TEST_WAYLAND names a compositor's socket (the run under the test
// compositor), and a settings folder of the run's own, set before the first
// thread starts.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const char* wayland = getenv("QUILL_TEST_WAYLAND");
    if (wayland != nullptr && *wayland != '\0') {
        setenv("WAYLAND_DISPLAY", wayland, 1);
        qputenv("QT_QPA_PLATFORM", "wayland");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::string root = "/tmp/quill-ui-XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        return 2;
    }
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(root);
    return result;
}
