#include "view/qt/QtSurface.h"

#include "platform/qt/QtText.h"
#include "view/ColorScheme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPaintDevice>
#include <QPen>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "base/Strings.h"

namespace quill {

namespace {

QString ViewOf(WideStringView text) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()),
                                static_cast<qsizetype>(text.size()));
}

// Pixel sizes found for a cell height, per face and style: finding one takes a
// few metric look-ups, and every layout call makes its style fonts afresh.
int CellPixelSize(const FontDescription& d, QFont& font) {
    using Key = std::tuple<WideString, int, int, bool>;
    static std::map<Key, int> known;
    const Key key{d.face, d.height, d.weight, d.italic};
    if (const auto it = known.find(key); it != known.end())
        return it->second;

    const int cell = std::max(1, d.height);
    font.setPixelSize(cell);
    const int full = QFontMetrics(font).height();
    int size = full > 0 ? std::max(1, cell * cell / full) : cell;
    for (;;) {
        font.setPixelSize(size + 1);
        if (QFontMetrics(font).height() > cell)
            break;
        ++size;
    }
    while (size > 1) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= cell)
            break;
        --size;
    }
    if (known.size() >= 256)
        known.clear();
    known.emplace(key, size);
    return size;
}

bool IsBlanks(WideStringView text) {
    return !text.empty() && text.find_first_not_of(u' ') == WideStringView::npos;
}

}  // namespace

QString InstalledFamily(WideStringView face) {
    static std::map<std::u16string, QString, std::less<>> chosen;
    if (const auto found = chosen.find(face); found != chosen.end())
        return found->second;
    const QString asked = ToQString(face);
    QString family = asked;
    if (!QFontDatabase::hasFamily(asked)) {
        // The three choices of the chat font: a sans, a second face, a monospace.
        const WideString& first = LoadString(IDS_FACE_TAHOMA);
        const WideString& second = LoadString(IDS_FACE_TAHOMA + 1);
        const WideString& mono = LoadString(IDS_FACE_TAHOMA + 2);
        if (face == WideStringView(mono)) {
            family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        } else {
            family = QFontInfo(QFont(asked)).family();  // the system's substitute
            if (face == WideStringView(second) && family == InstalledFamily(first)) {
                // Both would look alike: the second choice takes the serif.
                family = QFontInfo(QFont(QStringLiteral("serif"))).family();
            }
        }
    }
    chosen.emplace(std::u16string(face), family);
    return family;
}

QFont MakeQtFont(const FontDescription& d) {
    QFont font(InstalledFamily(d.face));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(d.weight, 100, 900)));
    font.setItalic(d.italic);
    font.setUnderline(d.underline);
    font.setStrikeOut(d.strikeOut);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setPixelSize(CellPixelSize(d, font));
    return font;
}

namespace {

// What a font draws above and below its baseline. Glyphs may reach past the
// font's ascent and descent (an underscore often lies below the descent, an
// accent on a capital above the ascent), and so may the underline; a row
// that leaves them out is painted over by the next one.
std::pair<int, int> InkExtent(const QFont& font, const QFontMetrics& metrics) {
    using Key = std::tuple<QString, int, bool>;
    static std::map<Key, std::pair<int, int>> known;
    const Key key{font.key(), font.pixelSize(), font.underline()};
    if (const auto it = known.find(key); it != known.end())
        return it->second;

    int above = metrics.ascent();
    int below = metrics.descent();
    const QRect low =
        metrics.boundingRect(QStringLiteral(u"_gjpqy|()[]{}\u00c7\u00e7\u015f\u0105\u0119,;"));
    const QRect high =
        metrics.boundingRect(QStringLiteral(u"\u00c5\u00c9\u00ce\u00d5\u00d1|()[]{}bdfhklt'^"));
    below = std::max(below, low.y() + low.height());
    above = std::max(above, -high.y());
    // The underline as the text engine and DrawText's blanks draw it.
    below = std::max(below, metrics.underlinePos() + 1 + std::max(1, metrics.lineWidth()));
    if (known.size() >= 256)
        known.clear();
    known.emplace(key, std::pair{above, below});
    return {above, below};
}

}  // namespace

struct CQtFont::Data {
    static constexpr char16_t kCachedEnd = 0x250;  // up to the end of Latin Extended-B

    explicit Data(const FontDescription& description)
        : font(MakeQtFont(description)), metrics(font), exact(font) {
        const auto [above, below] = InkExtent(font, metrics);
        ascent = above;
        cellHeight = above + below;
    }

    static bool IsLatin(char16_t c) {
        return c >= 0x20 && c < kCachedEnd && (c < 0x7F || c >= 0xA0);
    }

    qreal Advance(char16_t c) {
        if (!known[c]) {
            advances[c] = exact.horizontalAdvance(QChar(c));
            known[c] = true;
        }
        return advances[c];
    }

    // 0 when the face has no glyph for c.
    quint32 Glyph(char16_t c) {
        if (!glyphKnown[c]) {
            if (!raw.has_value())
                raw = QRawFont::fromFont(font);
            const QChar one(c);
            quint32 index = 0;
            int count = 1;
            if (!raw->isValid() || !raw->glyphIndexesForChars(&one, 1, &index, &count) ||
                count != 1)
                index = 0;
            glyphs[c] = index;
            glyphKnown[c] = true;
        }
        return glyphs[c];
    }

    QFont font;
    QFontMetrics metrics;
    QFontMetricsF exact;
    int cellHeight = 0;
    int ascent = 0;
    std::array<qreal, kCachedEnd> advances;
    std::array<bool, kCachedEnd> known{};
    std::optional<QRawFont> raw;
    std::array<quint32, kCachedEnd> glyphs;
    std::array<bool, kCachedEnd> glyphKnown{};
};

namespace {

std::shared_ptr<CQtFont::Data> SharedFontData(const FontDescription& d) {
    using Key = std::tuple<WideString, int, int, bool, bool, bool>;
    static std::map<Key, std::shared_ptr<CQtFont::Data>> known;
    const Key key{d.face, d.height, d.weight, d.italic, d.underline, d.strikeOut};
    if (const auto it = known.find(key); it != known.end())
        return it->second;
    if (known.size() >= 64)
        known.clear();  // the fonts in use keep theirs
    auto data = std::make_shared<CQtFont::Data>(d);
    known.emplace(key, data);
    return data;
}

}  // namespace

CQtFont::CQtFont(const FontDescription& description)
    : CSurfaceFont(description), data_(SharedFontData(description)) {}

const QFont& CQtFont::Font() const {
    return data_->font;
}

const QFontMetrics& CQtFont::Metrics() const {
    return data_->metrics;
}

const QFontMetricsF& CQtFont::ExactMetrics() const {
    return data_->exact;
}

int CQtFont::CellHeight() const {
    return data_->cellHeight;
}

int CQtFont::Ascent() const {
    return data_->ascent;
}

int CQtFont::Width(WideStringView text) const {
    qreal width = 0;
    for (const char16_t c : text) {
        // Controls and anything beyond Latin go to the text engine.
        if (!Data::IsLatin(c))
            return data_->metrics.horizontalAdvance(ViewOf(text));
        width += data_->Advance(c);
    }
    return qRound(width);
}

bool CQtFont::AppendLatinGlyphs(WideStringView text, QPointF origin, QList<quint32>& glyphs,
                                QList<QPointF>& positions) const {
    const qsizetype before = glyphs.size();
    qreal x = origin.x();
    for (const char16_t c : text) {
        const quint32 glyph = Data::IsLatin(c) ? data_->Glyph(c) : 0;
        if (glyph == 0) {
            glyphs.resize(before);
            positions.resize(before);
            return false;
        }
        glyphs.push_back(glyph);
        positions.push_back(QPointF(x, origin.y()));
        x += data_->Advance(c);
    }
    return true;
}

const QRawFont& CQtFont::RawFont() const {
    return *data_->raw;
}

CQtSurface::CQtSurface(QPainter* painter) : painter_(painter) {}

CQtSurface::CQtSurface(int width, int height, qreal devicePixelRatio) {
    const int w = static_cast<int>(width * devicePixelRatio);
    const int h = static_cast<int>(height * devicePixelRatio);
    image_ = std::make_unique<QImage>(w, h, QImage::Format_RGB32);
    if (image_->isNull())
        return;
    image_->setDevicePixelRatio(devicePixelRatio);
    ownPainter_ = std::make_unique<QPainter>(image_.get());
    if (ownPainter_->isActive())
        painter_ = ownPainter_.get();
}

CQtSurface::~CQtSurface() {
    DrawPendingGlyphs();
    if (ownPainter_ != nullptr && ownPainter_->isActive())
        ownPainter_->end();
}

CQtFont& CQtSurface::Current() const {
    if (state_.font != nullptr)
        return *state_.font;
    if (defaultFont_ == nullptr)
        defaultFont_ = std::make_unique<CQtFont>(FontDescription{});
    return *defaultFont_;
}

std::unique_ptr<CSurfaceFont> CQtSurface::CreateFont(const FontDescription& description) {
    return std::make_unique<CQtFont>(description);
}

CSurfaceFont* CQtSurface::SelectFont(CSurfaceFont* font) {
    // The default font is made only when something is drawn or measured
    // with it, not to be handed back here.
    CSurfaceFont* previous = state_.font;
    // Every font of this program's surfaces is a CQtFont.
    state_.font = static_cast<CQtFont*>(font);
    return previous;
}

CSurfaceFont* CQtSurface::SelectedFont() const {
    return &Current();
}

TextSize CQtSurface::MeasureText(WideStringView text) {
    const CQtFont& font = Current();
    return TextSize{font.Width(text), font.CellHeight(), font.Ascent()};
}

void CQtSurface::DrawText(WideStringView text, const ViewRect& rect, bool bottomAligned) {
    if (painter_ == nullptr || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    const CQtFont& font = Current();
    const QString string = ViewOf(text);
    const QFontMetrics& metrics = font.Metrics();
    const int width = font.Width(text);
    const int height = font.CellHeight();
    const int top = bottomAligned ? rect.bottom - height : rect.top;

    const QRect area(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    const QRect cells(rect.left, top, width, height);
    const bool clip = !area.contains(cells);
    const bool blanks = IsBlanks(text);
    // The scheme maps the markup's colours where they are drawn.
    const ViewScheme scheme = CurrentViewScheme();
    const ViewColor back = SchemeBackColor(scheme, state_.back);
    // Underlined and struck-out text keeps the text engine's lines.
    const bool lined = font.Font().underline() || font.Font().strikeOut();
    if (blanks && back == filledWith_ && !lined)
        return;  // blanks on the colour already there show nothing
    const QColor ink = ToQColor(SchemeTextColorOn(scheme, state_.text, back));
    const int baseline = top + font.Ascent();
    const QPointF origin(rect.left, baseline);
    if (!blanks && !clip && back == filledWith_ && !lined) {
        // Plain Latin words, nearly all there are, go to the painter as
        // glyphs: laying out each word again in the text engine is most of
        // what a paint costs.
        if (pending_.font != &font.RawFont() || pending_.ink != ink)
            DrawPendingGlyphs();
        if (font.AppendLatinGlyphs(text, origin, pending_.glyphs, pending_.positions)) {
            pending_.font = &font.RawFont();
            pending_.ink = ink;
            return;
        }
    }
    DrawPendingGlyphs();
    if (!blanks)
        UsePainterFont(font.Font());  // before a save, which would undo it
    if (clip) {
        painter_->save();
        painter_->setClipRect(area);
    }
    if (back != filledWith_)
        painter_->fillRect(cells & area, ToQColor(back));
    if (blanks) {
        // Blanks show only their background, underline and strikeout: draw
        // those directly, as the text engine would, without laying out
        // invisible glyphs.
        // The text engine ends a word's lines a pixel short of its advance;
        // the blank's lines begin there, so a run of words shows one line.
        const qreal from = rect.left - 1;
        QPen pen(ink);
        pen.setWidth(std::max(1, metrics.lineWidth()));
        pen.setCapStyle(Qt::FlatCap);
        painter_->setPen(pen);
        painterInk_.reset();  // not the plain pen of a word
        if (font.Font().underline() && width > 0) {
            const qreal y = baseline + std::ceil(static_cast<qreal>(metrics.underlinePos())) + 0.5;
            painter_->drawLine(QPointF(from, y), QPointF(rect.left + width, y));
        }
        if (font.Font().strikeOut() && width > 0) {
            // Where the text engine strikes a word out: a third of the ascent up.
            const qreal y = baseline - font.ExactMetrics().ascent() / 3;
            painter_->drawLine(QPointF(from, y), QPointF(rect.left + width, y));
        }
    } else if (!lined &&
               font.AppendLatinGlyphs(text, origin, pending_.glyphs, pending_.positions)) {
        pending_.font = &font.RawFont();
        pending_.ink = ink;
        DrawPendingGlyphs();  // inside this word's clip, over its own background
    } else {
        UsePainterPen(ink);
        painter_->drawText(QPoint(rect.left, baseline), string);
    }
    if (clip) {
        painter_->restore();
        painterInk_.reset();  // the pen from before the save is back
    }
}

void CQtSurface::DrawPendingGlyphs() {
    if (pending_.glyphs.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(*pending_.font);
    run.setGlyphIndexes(pending_.glyphs);
    run.setPositions(pending_.positions);
    pending_.glyphs.clear();  // keeps the capacity for the next run
    pending_.positions.clear();
    pending_.font = nullptr;
    UsePainterPen(pending_.ink);
    painter_->drawGlyphRun(QPointF(), run);
}

void CQtSurface::UsePainterFont(const QFont& font) {
    if (painterFont_.has_value() && painterFont_->isCopyOf(font))
        return;
    painter_->setFont(font);
    painterFont_ = font;
}

void CQtSurface::UsePainterPen(const QColor& ink) {
    if (painterInk_ == ink)
        return;
    painter_->setPen(ink);
    painterInk_ = ink;
}

void CQtSurface::RestoreState() {
    if (saved_.empty())
        return;
    state_ = saved_.back();
    saved_.pop_back();
}

void CQtSurface::FillWhite(const ViewRect& rect) {
    if (painter_ == nullptr)
        return;
    DrawPendingGlyphs();
    const ViewColor base = SchemeBaseOf(CurrentViewScheme()).background;
    painter_->fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                       ToQColor(base));
    filledWith_ = base;
}

std::unique_ptr<CSurface> CQtSurface::CreateOffscreen(int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    // A widget paints into its window's back buffer, which reaches the screen
    // whole, and an image or a pixmap is not on the screen while it is
    // painted: a second buffer would cost its memory and a copy every frame.
    if (painter_ != nullptr && painter_->device() != nullptr) {
        const int type = painter_->device()->devType();
        if (type == QInternal::Widget || type == QInternal::Image || type == QInternal::Pixmap)
            return std::make_unique<CQtSurface>(painter_);
    }
    qreal ratio = 1.0;
    if (painter_ != nullptr && painter_->device() != nullptr)
        ratio = painter_->device()->devicePixelRatioF();
    auto offscreen = std::make_unique<CQtSurface>(width, height, ratio);
    if (offscreen->painter_ == nullptr)
        return nullptr;
    return offscreen;
}

void CQtSurface::CopyFrom(CSurface& offscreen, int width, int height) {
    auto* source = dynamic_cast<CQtSurface*>(&offscreen);
    if (source != nullptr && source->painter_ != nullptr)
        source->DrawPendingGlyphs();
    // A surface without an image of its own drew in place already.
    if (painter_ == nullptr || source == nullptr || source->image_ == nullptr)
        return;
    if (source->ownPainter_ != nullptr && source->ownPainter_->isActive())
        source->ownPainter_->end();
    source->painter_ = nullptr;
    painter_->drawImage(QRect(0, 0, width, height), *source->image_);
}

}  // namespace quill
