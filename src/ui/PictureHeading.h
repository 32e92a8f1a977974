#pragma once
// The heading line over a picture of the charts: when it was made, the line settings the
// points were taken with (or the panel's, for a file), and the run or file they come from.

#include <QDateTime>
#include <QString>

struct PictureFacts {
    QDateTime made; // when the picture was made
    QString port;
    int baud = 0;
    int address = 0;
    int rate = 0;       // polls a second
    int shift = 0;      // bits
    QString file;       // the file shown; empty: the run of `runStart`
    QDateTime runStart; // invalid: no run yet
};

// "Quillon, 16.12.2026 10:31:05. Порт COM1, 9600 бит/с, адрес 1, 10 опросов в секунду,
// сдвиг на 4 разряда. Опрос, начатый 16.12.2026 10:20:00." (or "Файл /путь/run.quil.")
QString PictureHeadingText(const PictureFacts& facts);
