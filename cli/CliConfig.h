#pragma once
// The configuration as quillon-cli prints and compares it: a text table, a JSON document,
// and the registers of a saved document set against the board's. Pure: no I/O.

#include "CliRegisters.h"
#include "SettingsLink.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <vector>

// One row a line: register, key, name, value; then the stability range.
QString ConfigText(const ParamBytes& values);

// The document `config read --json` prints and `config check --expect` reads.
QJsonObject ConfigJson(const ParamBytes& values, const BoardLine& line);

struct ExpectedConfig {
    std::vector<RowValue> registers; // in the order of the document
    QString error;                   // what is wrong with the document, when not empty
};
ExpectedConfig ParseExpectedConfig(const QByteArray& document);

struct ConfigDifference {
    int row = 0;
    uint8_t expected = 0;
    uint8_t actual = 0;
};
std::vector<ConfigDifference> ConfigDifferences(const std::vector<RowValue>& expected,
                                                const ParamBytes& actual);
QString ConfigDifferenceText(const ConfigDifference& difference);
