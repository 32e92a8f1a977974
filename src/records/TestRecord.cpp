/*
 * Turns a TestRecord into JSON and JUnit XML, and holds the small conversions these need for
 * outcomes, times and ids. Both writers take the outcome and each measurement's passed flag as
 * stored in the record and judge nothing again, so MeasurementPasses must have been applied before
 * if the flags are to match the limits. They return bytes or an object in memory; WriteRecordFile
 * is the one function that touches the disk.
 */
#include "TestRecord.h"

#include <QJsonArray>
#include <QSaveFile>
#include <QUuid>
#include <QXmlStreamWriter>

namespace {

// An absent number becomes an explicit null, so the key is still present and a reader can tell "no
// limit" from a limit of 0.
QJsonValue Optional(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Shortest text that reads back as the same double, with a dot whatever the locale.
QString Number(double value) {
    return QString::number(value, 'g', 17);
}

// Describes a measurement for people, for example "std 12.5 code, limits [0, 10]", with "-" for an
// open side and the reason in place of a missing value. Eight digits are shown, so a value barely
// outside a limit can print the same as the limit; the passed flag decides, not this text.
QString LimitText(const Measurement& m) {
    const QString value =
        m.value ? QString::number(*m.value, 'g', 8) : QStringLiteral("none (%1)").arg(m.reason);
    return QStringLiteral("%1 %2 %3, limits [%4, %5]")
        .arg(m.figure, value, m.unit, m.low ? QString::number(*m.low, 'g', 8) : QStringLiteral("-"),
             m.high ? QString::number(*m.high, 'g', 8) : QStringLiteral("-"));
}

} // namespace

bool MeasurementPasses(const Measurement& m) {
    if (!m.value) {
        return false;
    }
    // Limits are inclusive, so with 0 and 10 a value of 10 passes. An absent limit accepts
    // everything on its side. A NaN fails as soon as one limit is set, because its comparisons are
    // false.
    return (!m.low || *m.value >= *m.low) && (!m.high || *m.value <= *m.high);
}

// These names are written into records and read back by OutcomeFromName, so changing one makes
// older records unreadable by name. Error leaves the switch instead of returning inside it, so the
// function has a result for every value.
QString OutcomeName(TestOutcome outcome) {
    switch (outcome) {
    case TestOutcome::Pass:
        return QStringLiteral("pass");
    case TestOutcome::Fail:
        return QStringLiteral("fail");
    case TestOutcome::Error:
        break;
    }
    return QStringLiteral("error");
}

// Compares with OutcomeName's own output, which keeps the two directions in step. The match is
// exact, so "Pass" gives nullopt, and a new outcome must be added to this list to be readable.
std::optional<TestOutcome> OutcomeFromName(const QString& name) {
    for (const TestOutcome outcome : {TestOutcome::Pass, TestOutcome::Fail, TestOutcome::Error}) {
        if (OutcomeName(outcome) == name) {
            return outcome;
        }
    }
    return std::nullopt;
}

// A random UUID needs no counter or server, so benches can make ids independently of each other.
QString NewRecordId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The fixed form in UTC with milliseconds makes texts of ordinary four-digit years sort in time
// order.
QString UtcText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Text from UtcText gives back the same instant to the millisecond. Text that does not parse gives
// an invalid QDateTime, so callers must check isValid(); text without a zone is taken as local
// time before conversion.
QDateTime UtcFromText(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

QJsonObject RecordJson(const TestRecord& r) {
    QJsonArray measurements;
    for (const Measurement& m : r.measurements) {
        QJsonObject json{{QStringLiteral("channel"), m.channel},
                         {QStringLiteral("figure"), m.figure},
                         {QStringLiteral("unit"), m.unit},
                         {QStringLiteral("low"), Optional(m.low)},
                         {QStringLiteral("high"), Optional(m.high)},
                         {QStringLiteral("value"), Optional(m.value)},
                         {QStringLiteral("passed"), m.passed}};
        // Present just for a missing value, where `value` is null.
        if (!m.value) {
            json.insert(QStringLiteral("reason"), m.reason);
        }
        measurements.append(json);
    }
    QJsonObject json{
        {QStringLiteral("schema"), TestRecordSchema},
        {QStringLiteral("id"), r.id},
        {QStringLiteral("serial"), r.serial},
        {QStringLiteral("plan"),
         QJsonObject{{QStringLiteral("name"), r.planName}, {QStringLiteral("sha256"), r.planHash}}},
        {QStringLiteral("program_version"), r.programVersion},
        {QStringLiteral("operator"), r.operatorName},
        {QStringLiteral("station"), r.station},
        {QStringLiteral("port"), r.port},
        {QStringLiteral("baud"), r.baud},
        {QStringLiteral("address"), r.address},
        {QStringLiteral("start"), UtcText(r.start)},
        {QStringLiteral("end"), UtcText(r.end)},
        {QStringLiteral("outcome"), OutcomeName(r.outcome)},
        {QStringLiteral("rows"), r.rows},
        {QStringLiteral("rows_file"), r.rowsFile.isEmpty() ? QJsonValue() : QJsonValue(r.rowsFile)},
        {QStringLiteral("measurements"), measurements},
    };
    // Unlike rows_file, which becomes null when empty, this key is left out altogether.
    if (!r.error.isEmpty()) {
        json.insert(QStringLiteral("error"), r.error);
    }
    return json;
}

QByteArray RecordJUnit(const TestRecord& r) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Counted ahead of the cases because the totals are attributes of the suite, which must be
    // written before any child element.
    int failures = 0;
    for (const Measurement& m : r.measurements) {
        failures += m.passed ? 0 : 1;
    }
    const bool error = r.outcome == TestOutcome::Error;
    // Whole milliseconds are turned into seconds: 1500 becomes "1.5".
    const QString seconds = Number(double(r.start.msecsTo(r.end)) / 1000.0);
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("%1 / %2").arg(r.planName, r.serial));
    // An error adds one case of its own, so the total must include it: 8 measurements with 2
    // failed and an error give tests 9, failures 2 and errors 1.
    xml.writeAttribute(QStringLiteral("tests"),
                       QString::number(r.measurements.size() + (error ? 1 : 0)));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(error ? 1 : 0));
    xml.writeAttribute(QStringLiteral("timestamp"), UtcText(r.start));
    xml.writeAttribute(QStringLiteral("time"), seconds);
    xml.writeAttribute(QStringLiteral("hostname"), r.station);
    xml.writeStartElement(QStringLiteral("properties"));
    const std::vector<std::pair<QString, QString>> properties = {
        {QStringLiteral("id"), r.id},
        {QStringLiteral("serial"), r.serial},
        {QStringLiteral("plan"), r.planName},
        {QStringLiteral("plan_sha256"), r.planHash},
        {QStringLiteral("program_version"), r.programVersion},
        {QStringLiteral("operator"), r.operatorName},
        {QStringLiteral("station"), r.station},
        {QStringLiteral("port"), r.port},
        {QStringLiteral("baud"), QString::number(r.baud)},
        {QStringLiteral("address"), QString::number(r.address)},
        {QStringLiteral("start"), UtcText(r.start)},
        {QStringLiteral("end"), UtcText(r.end)},
        {QStringLiteral("outcome"), OutcomeName(r.outcome)},
        {QStringLiteral("rows"), QString::number(r.rows)},
        {QStringLiteral("rows_file"), r.rowsFile},
    };
    for (const auto& [name, value] : properties) {
        // An empty element still takes the attributes that follow and needs no writeEndElement; an
        // extra one would close the properties element too early.
        xml.writeEmptyElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeAttribute(QStringLiteral("value"), value);
    }
    xml.writeEndElement(); // properties
    // This case belongs to the run as a whole, under the bare serial, so an error shows even when
    // there are no measurements. Measurements already taken are still listed after it.
    if (error) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("classname"), r.serial);
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("run"));
        xml.writeStartElement(QStringLiteral("error"));
        xml.writeAttribute(QStringLiteral("message"), r.error);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    for (const Measurement& m : r.measurements) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("classname"),
                           QStringLiteral("%1.channel%2").arg(r.serial).arg(m.channel));
        xml.writeAttribute(QStringLiteral("name"), m.figure);
        // A missing value appears as a failure too when its flag is false, with the reason in the
        // message. Passed cases carry the same text as output, so the measured value is kept
        // either way.
        if (!m.passed) {
            xml.writeStartElement(QStringLiteral("failure"));
            xml.writeAttribute(QStringLiteral("message"), LimitText(m));
            xml.writeEndElement();
        } else {
            xml.writeTextElement(QStringLiteral("system-out"), LimitText(m));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // testsuite
    xml.writeEndElement(); // testsuites
    xml.writeEndDocument();
    return bytes;
}

bool WriteRecordFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // The order matters: bytes go to a temporary file, and commit() puts it in place of the
    // target. If opening or writing fails, commit() is not reached and the destructor drops the
    // temporary file, leaving the old one. A short write counts as failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // Callers that do not need the reason may pass null.
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}
