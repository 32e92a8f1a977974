#pragma once
// The port names the program offers: "COM1" ... "COM9", the serial ports found on the
// machine that those do not already name, and the simulated board.

#include <QString>
#include <QStringList>

// The serial devices the system reports: their names on Windows, their device paths elsewhere.
QStringList FoundSerialDevicePaths();

// Serial ports found on the machine that the fixed "COM1" .. "COM9" entries do not already
// name, in natural order without repeats.
QStringList ExtraSerialPortNames(const QStringList& devicePaths);

// The whole list, in the order the port list shows it: "COM1" .. "COM9", the extra ports,
// the simulated board.
QStringList ListedPortNames(const QStringList& devicePaths);

// Whether the device a port name opens is on this machine: found as a serial port, a
// device node with no port found behind it (a COM name with no hardware), or missing.
enum class PortPresence { Found, NodeOnly, Missing, Simulated };
PortPresence PresenceOfPort(const QString& name, const QStringList& foundDevicePaths);

// The port list's hover text for one name: the device it opens and whether that is here,
// e.g. "COM2: /dev/ttyS1 — такого устройства на этом компьютере нет".
QString PortItemText(const QString& name, PortPresence presence);
