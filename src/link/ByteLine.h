#pragma once
// A byte line to the board: a real serial port or the simulated board in process.
// Every call is made from the one thread that owns the line (see DeviceLink).

#include "PortOpenFailure.h"
#include "Uperemen.h"
#include <QString>
#include <cstdint>
#include <memory>

class ByteLine {
public:
    enum class OpenResult { Ok, OpenFailed, SettingsFailed };

    virtual ~ByteLine() = default;
    // Opens and configures the line. After SettingsFailed the line stays open.
    virtual OpenResult open(const LineSettings& settings) = 0;
    // Why the last open failed (OpenFailed), as far as the system says.
    virtual PortOpenFailure openFailure() const { return {}; }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Drops everything received and not yet read; returns how many bytes that was.
    virtual int discardInput() = 0;
    virtual void write(const uint8_t* data, int length) = 0;
    // Reads up to maxBytes. Returns when maxBytes have arrived or timeoutMs have passed,
    // with the number of bytes read (possibly 0), or -1 at once when the line is not open
    // or has failed (a device that vanished).
    virtual int read(uint8_t* buffer, int maxBytes, int timeoutMs) = 0;
};

// The port name of the board simulated inside the program.
QString SimulatedBoardPortName();

// "COM1" ... "COM9" name /dev/ttyS0 ... /dev/ttyS8 on Linux and themselves on Windows;
// any other name is a device path and is used as given.
QString DevicePathForPortName(const QString& name);

// The line for a port name: the in-process simulated board for its name, else a serial port.
std::unique_ptr<ByteLine> MakeByteLine(const QString& portName);
