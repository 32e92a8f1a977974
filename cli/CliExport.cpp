// export: a data file (or a run journal) as CSV, with the rows' times when the file has them,
// in codes or in the channels' scales the program keeps.
#include "ChannelScaleSettings.h"
#include "CliCommands.h"
#include "CliOutput.h"
#include "CsvExport.h"
#include "DataFile.h"
#include "OutputPath.h"

#include <QFile>
#include <QSettings>
#include <new>

int RunExport(const CliRequest& request) {
    if (const QString refusal = OutputPathRefusal(request.csv); !refusal.isEmpty()) {
        PrintError(QStringLiteral("--csv: %1").arg(refusal));
        return ExitError;
    }
    CsvOptions options;
    options.shift = request.shift;
    options.scales = LoadChannelScales(*OpenProgramSettings());
    options.units = request.scaled ? ValueUnits::Scaled : ValueUnits::Codes;

    PointColumns points;
    std::vector<int64_t> times;
    try {
        QFile file;
        if (!OpenRegularFile(request.file, file)) {
            PrintError(QStringLiteral("Cannot open file %1").arg(request.file));
            return ExitError;
        }
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            PrintError(QStringLiteral("Cannot open file %1").arg(request.file));
            return ExitError;
        }
        const std::string_view view(bytes.constData(), size_t(bytes.size()));
        ParseDataFile(view, points);
        times = DataFileTimes(view);
        // Gone before the CSV is made: the file's bytes, its points and the CSV never all at
        // once.
        bytes = QByteArray();
    } catch (const std::bad_alloc&) {
        PrintError(QStringLiteral("%1: файл не помещается в памяти").arg(request.file));
        return ExitError;
    }
    int error = 0;
    const ColumnCsvRows rows(points, times);
    if (ExportCsv(request.csv, rows, options, nullptr, &error) != FileResult::Done) {
        PrintError(
            QStringLiteral("Cannot create file %1: %2").arg(request.csv, WriteErrorText(error)));
        return ExitError;
    }
    return ExitPass;
}
