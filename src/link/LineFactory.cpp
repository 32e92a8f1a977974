/*
 * Picks the line behind a port name: the simulated board for its own name, otherwise a serial line
 * on the matching device path.
 */
#include "ByteLine.h"
#include "SerialPortLine.h"
#include "SimulatedLine.h"

QString SimulatedBoardPortName() {
    return QStringLiteral("Имитатор платы");
}

QString DevicePathForPortName(const QString& name) {
#ifndef Q_OS_WIN
    // "COM3" becomes /dev/ttyS2; "COM10" is too long and passes unchanged.
    if (name.size() == 4 && name.startsWith(QLatin1String("COM")) && name[3] >= QLatin1Char('1') &&
        name[3] <= QLatin1Char('9')) {
        return QStringLiteral("/dev/ttyS%1").arg(name[3].digitValue() - 1);
    }
#endif
    return name;
}

std::unique_ptr<ByteLine> MakeByteLine(const QString& portName) {
    if (portName == SimulatedBoardPortName()) {
        return MakeSimulatedLine();
    }
    return std::make_unique<SerialPortLine>(DevicePathForPortName(portName));
}
