/*
 * Builds the list of port names on offer and tells, for one name, whether its device is here. The
 * caller passes the paths from FoundSerialDevicePaths to ListedPortNames and PresenceOfPort, so
 * both can work from one scan. The answer of PresenceOfPort then goes to PortItemText for the
 * wording. Names are turned into paths by DevicePathForPortName before they are compared with
 * found devices.
 */
#include "PortNames.h"

#include "ByteLine.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace {

constexpr int FixedComPorts = 9;

QString FixedComName(int n) {
    return QStringLiteral("COM%1").arg(n);
}

// Orders "/dev/ttyUSB2" before "/dev/ttyUSB10": digit runs compare by value.
bool NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < a.size() && a[ie].isDigit()) {
                ++ie;
            }
            while (je < b.size() && b[je].isDigit()) {
                ++je;
            }
            // Leading zeros do not count; then the longer run is the larger number.
            qsizetype is = i;
            qsizetype js = j;
            // Keeps at least one digit, so "000" becomes "0" and "007" equals "7".
            while (is + 1 < ie && a[is] == QLatin1Char('0')) {
                ++is;
            }
            while (js + 1 < je && b[js] == QLatin1Char('0')) {
                ++js;
            }
            const QString ta = a.mid(is, ie - is);
            const QString tb = b.mid(js, je - js);
            // Without leading zeros "2" is shorter than "10" and so smaller; runs of equal length
            // compare as text. Nothing is converted to a number, so a long run cannot overflow.
            if (ta.size() != tb.size()) {
                return ta.size() < tb.size();
            }
            if (ta != tb) {
                return ta < tb;
            }
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // At least one name has run out: the one with less left sorts first, so "tty" precedes "tty1".
    return a.size() - i < b.size() - j;
}

} // namespace

QStringList FoundSerialDevicePaths() {
    QStringList devicePaths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        devicePaths << info.portName();
#else
        devicePaths << info.systemLocation();
#endif
    }
    return devicePaths;
}

QStringList ExtraSerialPortNames(const QStringList& devicePaths) {
    QStringList covered;
    for (int n = 1; n <= FixedComPorts; ++n) {
        const QString name = FixedComName(n);
        // Both spellings count as covered. Off Windows COM1 covers /dev/ttyS0 and COM9 covers
        // /dev/ttyS8, so a found /dev/ttyS0 is not listed twice, while /dev/ttyS9 is an extra.
        covered << name << DevicePathForPortName(name);
    }
    QStringList extra;
    for (const QString& path : devicePaths) {
        if (!path.isEmpty() && !covered.contains(path) && !extra.contains(path)) {
            extra << path;
        }
    }
    std::sort(extra.begin(), extra.end(), NaturalLess);
    return extra;
}

QStringList ListedPortNames(const QStringList& devicePaths) {
    QStringList names;
    for (int n = 1; n <= FixedComPorts; ++n) {
        names << FixedComName(n);
    }
    names << ExtraSerialPortNames(devicePaths) << SimulatedBoardPortName();
    return names;
}

PortPresence PresenceOfPort(const QString& name, const QStringList& foundDevicePaths) {
    // Tested first, as this name has no device path to look for.
    if (name == SimulatedBoardPortName()) {
        return PortPresence::Simulated;
    }
    const QString device = DevicePathForPortName(name);
    if (foundDevicePaths.contains(device)) {
        return PortPresence::Found;
    }
#ifdef Q_OS_WIN
    return PortPresence::Missing;
#else
    // The scan did not report the device, but its node may still exist, as /dev/ttyS entries can
    // without hardware.
    return QFileInfo::exists(device) ? PortPresence::NodeOnly : PortPresence::Missing;
#endif
}

QString PortItemText(const QString& name, PortPresence presence) {
    if (presence == PortPresence::Simulated) {
        return QStringLiteral("Плата, имитируемая внутри программы: прибор не нужен");
    }
    const QString device = DevicePathForPortName(name);
    const QString opens = device == name ? name : QStringLiteral("%1: %2").arg(name, device);
    switch (presence) {
    case PortPresence::Found:
        return opens + QStringLiteral(" — порт есть на этом компьютере");
    case PortPresence::NodeOnly:
        return opens + QStringLiteral(" — устройство есть, но порта за ним не найдено");
    case PortPresence::Missing:
        return opens + QStringLiteral(" — такого устройства на этом компьютере нет");
    // Already answered above; listed to keep the switch complete.
    case PortPresence::Simulated:
        break;
    }
    return opens;
}
