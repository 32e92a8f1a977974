#pragma once
// The version of the programs, from the project's version in CMake.

#include <QString>

inline QString ProgramVersion() {
    return QStringLiteral(QUILLON_VERSION);
}
