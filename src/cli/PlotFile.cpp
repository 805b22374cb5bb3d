#include "cli/PlotFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "cli/PitchPlot.h"
#include "cli/PlotFormat.h"
#include "results/TerminalEscaping.h"

namespace {

void SayFailure(const std::string& path, const QString& reason, std::ostream& err) {
    err << PrintableFileName(path) << ": cannot write the picture ("
        << PrintableFileName(reason.toStdString()) << ")\n";
}

bool Open(QSaveFile& file, const std::string& path, std::ostream& err) {
    if (file.open(QIODevice::WriteOnly)) return true;
    SayFailure(path, file.errorString(), err);
    return false;
}

// The picture encoded whole in memory: written to the file in one piece, a failure there
// (a full disk) keeps its reason.
bool EncodeSvg(const PitchPlot& plot, const PitchTrace& trace, QByteArray& bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(plot.Size());
    svg.setViewBox(QRect(QPoint(0, 0), plot.Size()));
    // A pixel of the picture is a pixel of the screen.
    svg.setResolution(96);
    // The generator writes its title as it is given: escaped here, or a name with "<" or "&"
    // would make the file no XML at all.
    svg.setTitle(QString::fromStdString(PrintableFileName(trace.file)).toHtmlEscaped());
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    plot.Paint(painter);
    return painter.end();
}

bool EncodePng(const PitchPlot& plot, QByteArray& bytes) {
    QImage image(plot.Size(), QImage::Format_RGB32);
    if (image.isNull()) return false;
    {
        QPainter painter(&image);
        plot.Paint(painter);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return QImageWriter(&buffer, "png").write(image);
}

}  // namespace

bool WritePlotFile(const PitchTrace& trace, const std::string& path, std::ostream& err) {
    const std::optional<PlotFormat> format = PlotFormatOf(path);
    if (!format) return false;
    const PitchPlot plot(trace);
    QByteArray bytes;
    const bool encoded =
        *format == PlotFormat::Svg ? EncodeSvg(plot, trace, bytes) : EncodePng(plot, bytes);
    if (!encoded) {
        SayFailure(path, QStringLiteral("the picture could not be drawn"), err);
        return false;
    }
    QSaveFile file(QFile::decodeName(path.c_str()));
    if (!Open(file, path, err)) return false;
    // A full disk first takes part of a write and fails only the next one, with its reason;
    // or it shows when the last of the picture leaves the buffer. The file must not take
    // the name then.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) break;
        written += n;
    }
    if (written != bytes.size() || !file.flush()) {
        SayFailure(path, file.errorString(), err);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        SayFailure(path, file.errorString(), err);
        return false;
    }
    return true;
}

bool CanWritePlotFile(const std::string& path, std::ostream& err) {
    QSaveFile file(QFile::decodeName(path.c_str()));
    if (!Open(file, path, err)) return false;
    file.cancelWriting();
    return true;
}
