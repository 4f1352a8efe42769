#pragma once
// A text cursor blinks for a while after the user last typed or touched the
// window, then stays lit, as desktop toolkits do: a blinking cursor repaints
// twice a second and wakes the process (and the display server) for nothing
// while the user is away. Any key, press or focus change starts it again.
// UI thread only.

#include <QObject>
#include <QTimer>

namespace quill {

inline constexpr int CURSOR_BLINK_MS = 10000;

class CCursorBlinkLimit final : public QObject {
public:
    // Watches the whole application; blinkMs is how long the cursor blinks
    // after the last input.
    explicit CCursorBlinkLimit(int blinkMs = CURSOR_BLINK_MS);
    ~CCursorBlinkLimit() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Stop();

    int flashMs_;  // the desktop's blink period
    QTimer stop_;
};

}  // namespace quill
