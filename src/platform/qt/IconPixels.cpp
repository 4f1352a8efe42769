// Build tool: writes the pixels of a bitmap as the program draws them
// (32-bit premultiplied ARGB, this machine's byte order, row after row), so
// the window icon needs no image decoder at start.
//
// usage: quill_icon_pixels <bitmap> <pixels file> <side>

#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <bitmap> <pixels file> <side>\n", argv[0]);
        return 2;
    }
    const QImage read(QString::fromLocal8Bit(argv[1]));
    const int side = QByteArray(argv[3]).toInt();
    if (read.isNull() || read.width() != side || read.height() != side) {
        std::fprintf(stderr, "%s: not a %d x %d bitmap\n", argv[1], side, side);
        return 1;
    }
    const QImage image = read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFile out(QString::fromLocal8Bit(argv[2]));
    const auto bytes = static_cast<qint64>(image.sizeInBytes());
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(image.constBits()), bytes) != bytes) {
        std::fprintf(stderr, "%s: not written\n", argv[2]);
        return 1;
    }
    return 0;
}
