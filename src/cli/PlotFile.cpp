#include "cli/PlotFile.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "cli/PitchPlot.h"
#include "cli/PlotFormat.h"
#include "cli/TerminalEscaping.h"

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

bool PaintSvg(const PitchPlot& plot, const PitchTrace& trace, QSaveFile& file) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(plot.Size());
    svg.setViewBox(QRect(QPoint(0, 0), plot.Size()));
    // A pixel of the picture is a pixel of the screen.
    svg.setResolution(96);
    svg.setTitle(QString::fromStdString(PrintableFileName(trace.file)));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    plot.Paint(painter);
    return painter.end();
}

bool PaintPng(const PitchPlot& plot, QSaveFile& file) {
    QImage image(plot.Size(), QImage::Format_RGB32);
    if (image.isNull()) return false;
    {
        QPainter painter(&image);
        plot.Paint(painter);
    }
    QImageWriter writer(&file, "png");
    return writer.write(image);
}

}  // namespace

bool WritePlotFile(const PitchTrace& trace, const std::string& path, std::ostream& err) {
    const std::optional<PlotFormat> format = PlotFormatOf(path);
    QSaveFile file(QFile::decodeName(path.c_str()));
    if (!format || !Open(file, path, err)) return false;
    const PitchPlot plot(trace);
    const bool painted =
        *format == PlotFormat::Svg ? PaintSvg(plot, trace, file) : PaintPng(plot, file);
    if (!painted) {
        file.cancelWriting();
        SayFailure(path, file.error() != QFileDevice::NoError ? file.errorString()
                                                               : QStringLiteral("not drawn"),
                   err);
        return false;
    }
    // A full disk shows when the last of the picture leaves the buffer; the file must not
    // take the name then.
    if (!file.flush()) {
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
