/*
 * Gives plain calls to open and close the port, write a register and read a block, using the
 * program-wide port name, speed and request delay. An exchange builds its frame, sends it through
 * the link of LinkOwner and lets a judging function decide from the bytes returned. Open failures
 * are put into words and passed to the message handler, or to stderr when none is set.
 */
#include "Functions.h"

#include "Frames.h"
#include "LinkOwner.h"
#include "Uperemen.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Held while DCBPort is filled and used, so two opens cannot mix their settings, and hPort is
// stored in the order of the opens.
std::mutex portOpenMutex;
std::atomic<intptr_t> nextHandle{0};

std::mutex handlerMutex;
std::function<void(const QString&)> messageHandler;

void ShowPortMessage(const QString& text) {
    std::function<void(const QString&)> handler;
    {
        // The handler is copied here and called after the lock is released, so it may itself call
        // SetPortMessageHandler.
        std::lock_guard lock(handlerMutex);
        handler = messageHandler;
    }
    if (handler) {
        handler(text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

} // namespace

QString PortSettingsFailedText(const QString& portName) {
    return QStringLiteral("Необходимые параметры порта \"%1\" не установлены").arg(portName);
}

void SetPortMessageHandler(std::function<void(const QString&)> handler) {
    std::lock_guard lock(handlerMutex);
    messageHandler = std::move(handler);
}

bool PortOpen(int32_t readTimeout) {
    const QString name = NamePort.load();
    ByteLine::OpenResult result;
    PortOpenFailure failure;
    {
        std::lock_guard lock(portOpenMutex);
        DCBPort.BaudRate = BaudRate.load();
        DCBPort.ByteSize = 8;
        DCBPort.Parity = 0;
        DCBPort.StopBits = 0;
        DCBPort.fDtrControl = 0;
        DCBPort.fRtsControl = 0;
        result = LinkOwner::Current().Link().open(name, DCBPort, readTimeout, &failure);
        // An open that did not fail gets a fresh number, the first being 1; SettingsFailed gets
        // one too, as the line stays open.
        hPort.store(result == ByteLine::OpenResult::OpenFailed ? InvalidPortHandle : ++nextHandle);
    }
    switch (result) {
    case ByteLine::OpenResult::Ok:
        return true;
    case ByteLine::OpenResult::OpenFailed:
        ShowPortMessage(PortOpenFailedText(name, failure));
        return false;
    case ByteLine::OpenResult::SettingsFailed:
        ShowPortMessage(PortSettingsFailedText(name));
        return false;
    }
    return false;
}

bool WriteRegister(uint8_t address, uint8_t reg, uint8_t value) {
    const auto request = BuildRequest(address, reg, value);
    uint8_t reply[WriteReplyLength] = {};
    const int got = LinkOwner::Current().Link().transact(request.data(), RequestLength, reply,
                                                         WriteReplyLength, SleepTime.load());
    return JudgeWriteReply(reply, got, request[3]);
}

// The buffer must hold count + 3 bytes, since the whole reply lands in it: 13 for a count of 10. A
// refused count leaves seen untouched.
bool ReadBlock(uint8_t address, uint8_t reg, int32_t count, uint8_t* buffer, BlockReadSeen* seen) {
    if (count < 1 || count > 256) {
        return false;
    }
    const auto request = BuildReadRequest(address, reg, count);
    int discarded = 0;
    const int got = LinkOwner::Current().Link().transact(request.data(), RequestLength, buffer,
                                                         count + 3, SleepTime.load(), &discarded);
    if (seen != nullptr) {
        seen->received = got;
        seen->discardedBefore = discarded;
    }
    return JudgeReadReply(buffer, got, count);
}

void ClosePort() {
    // With a zero handle the link is not called at all.
    if (hPort.load() != 0) {
        LinkOwner::Current().Link().close();
    }
}

void ClosePortLater() {
    if (hPort.load() != 0) {
        LinkOwner::Current().Link().closeLater();
    }
}
