#!/usr/bin/python3
# The floor of the command-line tool's CPU: what a bench script of about fifty lines with
# pyserial spends polling the board's measurement block at a rate and writing each row to a
# file as it comes. Usage: serial_poller.py PORT BAUD RATE SECONDS OUT [COUNT]
# At the end it prints what it did ("polls", "rows", "bytes", a tab and the number, as the
# tool prints its own), so that a run that lost replies is not taken for a cheap one.
import sys
import time

import serial


def crc_table():
    table = []
    for value in range(256):
        reg = value
        for _ in range(8):
            reg = (reg >> 1) ^ 0x8C if reg & 1 else reg >> 1
        table.append(reg)
    return table


CRC = crc_table()


def crc8(data):
    reg = 0x0F
    for byte in data:
        reg = CRC[reg ^ byte]
    return reg


def main():
    port, baud, rate, seconds, out = sys.argv[1:6]
    count = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    head = bytes([0x01 | 0x80, 0xD0, 23])
    request = head + bytes([crc8(head)])
    period = 1.0 / int(rate)
    line = serial.Serial(port, int(baud), timeout=0.07)
    polls = rows = received = 0
    with open(out, "w", buffering=1, newline="") as file:
        start = time.monotonic()
        tick = start
        while time.monotonic() - start < float(seconds) and (count == 0 or rows < count):
            time.sleep(0.001)
            line.reset_input_buffer()
            line.write(request)
            reply = line.read(27)
            polls += 1
            received += len(reply)
            if len(reply) == 27 and crc8(reply[:26]) == reply[26]:
                values = [int.from_bytes(reply[2 + 3 * c:5 + 3 * c], "little") - 0x800000
                          for c in range(8)]
                file.write("%d %s\r\n" % (rows, " ".join("%d" % v for v in values)))
                rows += 1
            tick += period
            time.sleep(max(0.0, tick - time.monotonic()))
    line.close()
    print("polls\t%d\nrows\t%d\nbytes\t%d" % (polls, rows, received))
    return 0 if rows > 0 else 1


sys.exit(main())
