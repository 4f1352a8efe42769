#pragma once
// CSelectColor: the colour picker. A small dialog over the lower edge of the
// chat with the sixteen colours of the formatting codes: the first choice is
// the text colour, the second the background, and the dialog then hands back
// the colour code to insert into the input line.

#include <QDialog>
#include <array>

#include "base/WideString.h"

class QAbstractButton;
class QLabel;

namespace quill {

inline constexpr int COLOR_SWATCHES = 16;

class CSelectColor final : public QDialog {
    Q_OBJECT

public:
    // inputLineTop: the top of the input line in the parent's coordinates; the
    // picker overlaps the input line by 10 pixels, left edge 10 pixels in.
    CSelectColor(QWidget* parent, int inputLineTop);

    // The colour code chosen: 0x03 "fg,bg" after two choices, 0x03 "fg" when
    // the dialog ended after one, empty when none was made.
    const WideString& Code() const { return code_; }
    // The colour of swatch i as 0xRRGGBB.
    static unsigned SwatchRgb(int index);

    // A tap on swatch i (a click, a touch, or Enter or Space on it).
    void ChooseSwatch(int index);
    int Foreground() const { return foreground_; }
    QAbstractButton* Swatch(int index) const;

    // OK and Cancel alike hand back a foreground already chosen.
    void done(int result) override;

    // Whether the picker is drawn inside the window it sits over rather than
    // as a window of its own: where a client cannot place its top-level
    // windows (Wayland), that is the only way to sit over the input line.
    bool IsOverlay() const { return overlay_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Place();
    void MakeOverlay(int titleHeight);

    int inputLineTop_;
    bool overlay_ = false;
    QLabel* title_ = nullptr;
    bool choosingForeground_ = true;
    int foreground_ = -1;
    WideString code_;
    std::array<QAbstractButton*, COLOR_SWATCHES> swatches_{};
};

}  // namespace quill
