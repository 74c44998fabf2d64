// Renders the SVG drawings of the program's pictures into PNG files of their own size:
// ImageGen <output folder> <file.svg>...
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: ImageGen <output folder> <file.svg>...\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    for (int i = 2; i < argc; ++i) {
        const QString src = QString::fromLocal8Bit(argv[i]);
        QSvgRenderer svg(src);
        if (!svg.isValid()) {
            std::fprintf(stderr, "not a drawing: %s\n", argv[i]);
            return 1;
        }
        QImage img(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        svg.render(&p);
        p.end();
        const QString dest = out.filePath(QFileInfo(src).completeBaseName() + QStringLiteral(".png"));
        if (!img.save(dest, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", dest.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
