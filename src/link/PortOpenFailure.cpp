/*
 * Explains in words why a serial port did not open. LookAtPortNode gathers facts about the device
 * node, and ErrorNumberOfText recovers an errno value from the port's error text. ClassifyPortOpen
 * weighs both, with the lock result, into one PortOpenFailure. PortOpenFailedText makes the
 * operator's message from that, taking the reason from PortOpenFailureReason and leaving it out
 * when there is none.
 */
#include "PortOpenFailure.h"

#include <QFile>
#include <cerrno>
#include <vector>

#ifndef Q_OS_WIN
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString UserName() {
#ifndef Q_OS_WIN
    passwd entry{};
    passwd* user = nullptr;
    // getpwuid_r keeps the strings it points to in this buffer, so the name is copied into a
    // QString before the buffer goes. It can return 0 with a null user when there is no entry,
    // hence both tests.
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &user) == 0 &&
        user != nullptr && user->pw_name != nullptr) {
        return QString::fromLocal8Bit(user->pw_name);
    }
#endif
    return QString::fromLocal8Bit(qgetenv("USER"));
}

// The device in brackets where the name does not already say it ("COM7" is /dev/ttyS6).
QString DeviceNote(const QString& portName, const QString& device) {
    if (device.isEmpty() || device == portName) {
        return {};
    }
    return QStringLiteral(" (%1)").arg(device);
}

} // namespace

PortNodeFacts LookAtPortNode(const QString& devicePath) {
    PortNodeFacts facts;
#ifndef Q_OS_WIN
    const QByteArray path = QFile::encodeName(devicePath);
    struct stat node {};
    if (::stat(path.constData(), &node) != 0) {
        facts.exists = false;
        return facts;
    }
    facts.exists = true;
    facts.usable = ::access(path.constData(), R_OK | W_OK) == 0;
    group entry{};
    group* owner = nullptr;
    std::vector<char> buffer(16384);
    if (getgrgid_r(node.st_gid, &entry, buffer.data(), buffer.size(), &owner) == 0 &&
        owner != nullptr && owner->gr_name != nullptr) {
        facts.group = QString::fromLocal8Bit(owner->gr_name);
    }
    // Both bits are needed: mode 0660 passes, 0640 does not, since a member could only read.
    facts.groupMayUse = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
#else
    facts.exists = true;
#endif
    return facts;
}

int ErrorNumberOfText(const QString& systemText) {
    if (systemText.isEmpty()) {
        return 0;
    }
    // The serial port words its errors as Qt words the system's error numbers.
    for (const int number : {ENOENT, ENODEV, ENXIO, EIO, EBUSY, EACCES, EPERM}) {
        if (systemText == qt_error_string(number)) {
            return number;
        }
    }
    return 0;
}

PortOpenFailure ClassifyPortOpen(const QString& devicePath, const PortNodeFacts& facts,
                                 int errorNumber, bool lockRefused, const QString& systemText) {
    PortOpenFailure failure;
    failure.device = devicePath;
    failure.systemText = systemText;
    // The first match wins: a missing node outranks permissions, and permissions outrank a busy
    // port. An existing, usable /dev/ttyS1 that gives EIO with no lock refused falls through to
    // the fourth test and ends as NoDevice.
    if (!facts.exists || errorNumber == ENOENT) {
        failure.fault = PortFault::NoDevice;
    } else if (!facts.usable || errorNumber == EACCES || errorNumber == EPERM) {
        failure.fault = PortFault::NoPermission;
        // The group is named only if its members may use the port, and root is left out so that
        // nobody is told to join it. An empty group selects the shorter message.
        if (facts.groupMayUse && facts.group != QLatin1String("root")) {
            failure.group = facts.group;
        }
    } else if (lockRefused || errorNumber == EBUSY) {
        failure.fault = PortFault::Busy;
    } else if (errorNumber == ENODEV || errorNumber == ENXIO || errorNumber == EIO) {
        // A node without hardware behind it, such as /dev/ttyS1 on a machine with one port.
        failure.fault = PortFault::NoDevice;
    } else {
        failure.fault = PortFault::Other;
    }
    return failure;
}

QString PortOpenFailureReason(const QString& portName, const PortOpenFailure& failure) {
    const QString device = DeviceNote(portName, failure.device);
    switch (failure.fault) {
    case PortFault::None:
        return {};
    case PortFault::NoDevice:
        return QStringLiteral("нет такого устройства") + device;
    case PortFault::Busy:
        return QStringLiteral("порт занят другой программой") + device;
    case PortFault::NoPermission:
        if (failure.group.isEmpty()) {
            return QStringLiteral("нет прав на доступ к порту") + device;
        }
        // The three-string arg fills all markers in one pass, so a percent sign in a name is not
        // taken for a marker; %2 fills both places.
        return QStringLiteral("нет прав на доступ к порту%1. Нужно состоять в группе \"%2\": "
                              "sudo usermod -aG %2 %3, затем войти в систему заново")
            .arg(device, failure.group, UserName());
    case PortFault::Other:
        return failure.systemText.isEmpty() ? QString() : failure.systemText + device;
    }
    return {};
}

QString PortOpenFailedText(const QString& portName, const PortOpenFailure& failure) {
    const QString text = QStringLiteral("Не могу открыть \"%1\"").arg(portName);
    // COM7 with NoDevice and /dev/ttyS6 gives: Не могу открыть "COM7": нет такого устройства
    // (/dev/ttyS6).
    const QString reason = PortOpenFailureReason(portName, failure);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}
