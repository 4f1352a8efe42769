// main() for window tests: the offscreen platform, Wayland when
// QUILL_TEST_WAYLAND names a compositor's socket (the run under the test
// compositor), or X11 when QUILL_TEST_X11 names the folder of the test X
// server (its display name in the file "display"), and a settings folder of
// the run's own, set before the first thread starts.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    // QUILL_TEST_WAYLAND_SEAT: the same, on a compositor whose seat the test
    // has to itself (tests/support/WindowSupport.h).
    if (const char* seat = getenv("QUILL_TEST_WAYLAND_SEAT"); seat != nullptr) {
        setenv("QUILL_TEST_WAYLAND", seat, 0);
    }
    const char* wayland = getenv("QUILL_TEST_WAYLAND");
    const char* x11 = getenv("QUILL_TEST_X11");
    if (wayland != nullptr && *wayland != '\0') {
        setenv("WAYLAND_DISPLAY", wayland, 1);
        qputenv("QT_QPA_PLATFORM", "wayland");
    } else if (x11 != nullptr && *x11 != '\0') {
        std::string display;
        std::ifstream(std::filesystem::path(x11) / "display") >> display;
        if (display.empty()) {
            fprintf(stderr, "no test X server in %s\n", x11);
            return 2;
        }
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", "xcb");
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
