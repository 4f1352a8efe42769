/*
 * Builds the modal about box and runs it. Run() makes the dialog on the stack and blocks until it
 * ends. The constructor puts the scaled icon beside the text from AboutText(), with the support
 * and web site addresses in a grid below.
 */
#include "ui/dialogs/AboutDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "base/Version.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Resources.h"

namespace quill {

namespace {

constexpr int ICON_SIZE = 48;

// An address in blue on the dialog's own background.
QLabel* AddressLabel(const char16_t* text, QWidget* parent) {
    auto* label = new QLabel(ToQString(text), parent);
    // The colour is changed in a copy of the palette, so the label turns blue only once that copy
    // is set back.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
    label->setAutoFillBackground(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

WideString AboutText() {
    return WideString(u"Quill ") + QUILL_VERSION_W + u"\n IRC Client for Linux";
}

CAboutDlg::CAboutDlg(QWidget* owner) : CFullScreenDialog(owner, FSD_STANDARD | FSD_OWNER_SIZE) {
    setWindowTitle(QStringLiteral("About Quill"));
    setModal(true);

    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(8, 8, 8, 8);
    auto* head = new QHBoxLayout;
    icon_ = new QLabel(Body());
    // ICON_SIZE holds for 96 dpi: at 144 dpi the side is 48 * 144 / 96 = 72 pixels. The product
    // comes first because 144 / 96 in integers would give 1 and lose the half.
    const int side = ICON_SIZE * logicalDpiX() / 96;
    icon_->setPixmap(ApplicationIcon().pixmap(side, side));
    icon_->setFixedSize(side, side);
    head->addWidget(icon_, 0, Qt::AlignTop);
    text_ = new QLabel(ToQString(AboutText()), Body());
    // Plain text keeps the line break in AboutText(); rich text would treat it as a blank.
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    head->addWidget(text_, 1);
    // As wide as the icon, so the two lines sit in the middle of the dialog.
    head->addSpacing(side);
    layout->addLayout(head);
    layout->addSpacing(side / 2);

    auto* contacts = new QGridLayout;
    contacts->setColumnStretch(1, 1);
    contacts->addWidget(new QLabel(QStringLiteral("Support:"), Body()), 0, 0);
    support_ = AddressLabel(QUILL_SUPPORT_ADDRESS_W, Body());
    contacts->addWidget(support_, 0, 1);
    contacts->addWidget(new QLabel(QStringLiteral("Web Site:"), Body()), 1, 0);
    webSite_ = AddressLabel(QUILL_HOMEPAGE_W, Body());
    contacts->addWidget(webSite_, 1, 1);
    layout->addLayout(contacts);
    layout->addStretch(1);
}

void CAboutDlg::Run(QWidget* owner) {
    CAboutDlg about(owner);
    about.exec();
}

}  // namespace quill
