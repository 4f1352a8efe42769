// The start-up baseline: an empty Qt Widgets window, nothing else. With
// QUILL_TRACE_PAINTS set it writes the time its first frame was painted
// (steady clock, milliseconds) to stderr, as the program does, so a benchmark
// can set the program's start against what Qt alone costs.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

class CEmptyWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (painted_ || !qEnvironmentVariableIsSet("QUILL_TRACE_PAINTS"))
            return;
        painted_ = true;
        // After this turn of the loop the frame has reached the window system.
        QTimer::singleShot(0, [] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(stderr, "frame %lld\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        });
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CEmptyWindow window;
    window.setWindowTitle("Empty");
    window.resize(480, 640);
    window.show();
    return app.exec();
}
