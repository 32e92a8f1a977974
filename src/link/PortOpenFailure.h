#pragma once
// Why a serial port did not open, in the operator's words: the device is missing, another
// program holds it, or the user may not use it (and which group would let them). Every
// place that reports a port that did not open (the main window, the settings window, the
// finder, quillon-cli) takes its text from here.

#include <QString>

enum class PortFault { None, NoDevice, Busy, NoPermission, Other };

struct PortOpenFailure {
    PortFault fault = PortFault::None;
    QString device;     // the device path that was tried
    QString systemText; // the system's own words, for a fault not named above
    QString group;      // NoPermission: the group whose members may use the device, if any
};

// What can be seen of a device node without opening it.
struct PortNodeFacts {
    bool exists = false;
    bool usable = true;       // this user may read and write it
    QString group;            // the group owning the node
    bool groupMayUse = false; // its members may read and write it
};
PortNodeFacts LookAtPortNode(const QString& devicePath);

// The fault, from the node's facts and what the serial port said: `errorNumber` is the
// system's error number when known (0 otherwise), `lockRefused` a lock another program holds.
PortOpenFailure ClassifyPortOpen(const QString& devicePath, const PortNodeFacts& facts,
                                 int errorNumber, bool lockRefused, const QString& systemText);

// The system's error number whose text is `systemText`, or 0 when none of those that
// matter for opening a port has that text.
int ErrorNumberOfText(const QString& systemText);

// The reason alone, e.g. "нет такого устройства (/dev/ttyS6)"; empty when nothing is known.
QString PortOpenFailureReason(const QString& portName, const PortOpenFailure& failure);

// "Не могу открыть "P"", followed by the reason when one is known.
QString PortOpenFailedText(const QString& portName, const PortOpenFailure& failure = {});
