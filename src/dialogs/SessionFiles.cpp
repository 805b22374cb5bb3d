#include "dialogs/SessionFiles.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "displays/SessionCollector.h"
#include "displays/UiTexts.h"
#include "results/AnalysisRow.h"
#include "results/CsvRowWriter.h"
#include "results/JsonRowWriter.h"
#include "results/ResultColumns.h"

namespace {

std::unique_ptr<RowWriter> MakeWriter(bool json, std::ostream& out) {
    if (json) return std::make_unique<JsonRowWriter>(out);
    return std::make_unique<CsvRowWriter>(out);
}

template <typename Row, typename List>
std::string Rows(const ResultTable<Row>& table, bool json, const List& rows) {
    std::ostringstream out;
    const std::unique_ptr<RowWriter> writer = MakeWriter(json, out);
    writer->Header(table.Layout(), false);
    std::vector<RowCell> cells;
    for (const Row& row : rows) {
        table.Cells(row, cells);
        writer->Row(table.Layout(), cells, nullptr);
    }
    return out.str();
}

std::vector<AnalysisRow> ResultRows(const SessionCollector& collector) {
    std::vector<AnalysisRow> rows;
    rows.reserve(collector.Results().size());
    long block = 0;
    for (const SessionResult& r : collector.Results()) {
        rows.push_back(
            {block++, r.StartSeconds(), r.frequency, r.noteIndex, r.cents, r.heard, r.endSeconds});
    }
    return rows;
}

}  // namespace

SessionFiles SessionFiles::ForChosenName(const QString& chosen, bool jsonChosen) {
    QString stem = chosen;
    bool json = jsonChosen;
    for (const char* ending : {".csv", ".json"}) {
        if (chosen.endsWith(QLatin1String(ending), Qt::CaseInsensitive)) {
            stem = chosen.left(chosen.size() - int(std::strlen(ending)));
            json = QLatin1String(ending) == QLatin1String(".json");
        }
    }
    const QString ext = json ? QStringLiteral(".json") : QStringLiteral(".csv");
    return {stem + QStringLiteral("-results") + ext, stem + QStringLiteral("-notes") + ext, json};
}

bool SessionFiles::Write(const SessionCollector& collector, QString* error) const {
    const std::string results = Rows(HopColumns(), json, ResultRows(collector));
    const std::string notes = Rows(NoteColumns(), json, collector.Notes());
    // Both are ready before either replaces a file, so a failure leaves no half of a pair
    // that the save had not finished.
    QSaveFile resultsFile(this->results);
    QSaveFile notesFile(this->notes);
    const auto fail = [error](const QSaveFile& file) {
        if (error) {
            *error = UiText(TextId::kNotesSaveFailedFormat)
                         .arg(QFileInfo(file.fileName()).fileName(), file.errorString());
        }
        return false;
    };
    for (auto [file, text] : {std::pair{&resultsFile, &results}, std::pair{&notesFile, &notes}}) {
        if (!file->open(QIODevice::WriteOnly) ||
            file->write(text->data(), qint64(text->size())) != qint64(text->size())) {
            return fail(*file);
        }
    }
    if (!resultsFile.commit()) return fail(resultsFile);
    if (!notesFile.commit()) return fail(notesFile);
    return true;
}
