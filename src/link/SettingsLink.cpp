/*
 * Turns the settings window's requests into jobs on the one worker thread that LinkOwner hands
 * out, so reads, writes and closes take effect in the order asked. A read job puts the port, speed
 * and address in shared values before PortOpen; a write job makes no PortOpen call of its own and
 * takes only an address. Both fill a local result and pass it to the callback while still on the
 * worker, so a slow callback holds up the jobs behind it.
 */
#include "SettingsLink.h"

#include "BoardProtocol.h"
#include "Functions.h"
#include "LinkOwner.h"
#include "Uperemen.h"

namespace {

// The settings window's line thread: started by its first job, ended by its owner.
WorkerThread& Thread() {
    return LinkOwner::Current().SettingsThread();
}

// The middle and high stability rows borrow the low row's name plus a byte number: the row right
// after the low one becomes "байт 2". A register below the block gives a negative row and falls
// through to the plain number.
QString RegisterName(uint8_t reg) {
    const int row = int(reg) - FirstParamRegister;
    if (row == ParamRowStabilityMiddle || row == ParamRowStabilityHigh) {
        return QStringLiteral("%1 (байт %2)")
            .arg(ParamName(ParamRowStabilityLow))
            .arg(row - ParamRowStabilityLow + 1);
    }
    if (row >= 0 && row < ParamCount) {
        return ParamName(row);
    }
    return QStringLiteral("Регистр %1").arg(reg);
}

} // namespace

QStringList UnwrittenRegisterNames(const ConfigWriteResult& result) {
    QStringList names;
    for (const RegisterWrite& write : result.failed) {
        names << RegisterName(write.reg);
    }
    if (result.closingSent && !result.closingAcknowledged) {
        names << QStringLiteral("Команда завершения записи");
    }
    return names;
}

namespace SettingsLink {

void Read(const BoardLine& line, std::function<void(const ConfigReadResult&)> done) {
    Thread().post([line, done = std::move(done)] {
        NamePort.store(line.port);
        BaudRate.store(line.baud);
        AdrPribor.store(line.address);
        ConfigReadResult result;
        result.portOpened = PortOpen(LinkReadTimeoutMs);
        uint8_t reply[ParamCount + 3] = {};
        // The read request carries the address with its top bit set (1 goes out as 0x81); writes
        // send it without that bit.
        if (ReadBlock(static_cast<uint8_t>(line.address | 0x80), FirstParamRegister, ParamCount,
                      reply)) {
            result.ok = true;
            for (int k = 0; k < ParamCount; ++k) {
                // Two bytes precede the values in the reply: with fourteen registers they sit in
                // reply[2] to reply[15] of 17.
                result.values[size_t(k)] = reply[k + 2];
            }
        }
        done(result);
    });
}

void Write(int address, const std::vector<RegisterWrite>& writes, bool sendClosing,
           std::function<void(const ConfigWriteResult&)> done) {
    Thread().post([address, writes, sendClosing, done = std::move(done)] {
        ConfigWriteResult result;
        result.address = address;
        for (const RegisterWrite& write : writes) {
            if (WriteRegister(static_cast<uint8_t>(result.address), write.reg, write.value)) {
                result.acknowledged.push_back(write);
                // From here on the board answers at the new address, so the remaining writes and
                // the closing command must use it. An unacknowledged change keeps the old one. The
                // mask leaves seven bits: 0x85 gives 5.
                if (write.reg == ParamRegister(ParamRowAddress)) {
                    result.address = write.value & 127;
                }
            } else {
                result.failed.push_back(write);
            }
        }
        // Sent last, and also when some of the writes failed.
        if (sendClosing) {
            result.closingSent = true;
            result.closingAcknowledged = WriteRegister(static_cast<uint8_t>(result.address),
                                                       ParamClosingRegister, ParamClosingValue);
        }
        AdrPribor.store(result.address);
        done(result);
    });
}

void CloseLater() {
    Thread().post([] { ClosePort(); });
}

void WaitIdle() {
    Thread().waitIdle();
}

} // namespace SettingsLink
