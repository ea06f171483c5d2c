#!/usr/bin/python3
"""A Sy/Max module for the link tests, written apart from txlsim and from the
link layer, from the protocol's own rules: it answers on a pseudo-terminal
whose slave it names with a symlink, and prints that name once it listens.

It does only what the protocol fixes and fills every field the protocol
leaves open either with zeros (--fields zeros) or with values that change
from reply to reply (--fields varying): bytes 2 and 3 of every reply, bytes
5 and 6 of an extended read reply, the bytes after a write reply's code,
the words a read reply carries beyond the count asked for, the route
characters of a reply (hex pairs in either case, bit 7 set or not, any
number) and the sequence character of the module's own frames.  A master
that leans on any of them fails against one of the two modes.

Registers 1..16384 are plain words, except that 2050..7049 are the program
area of the channel that register 2049 selects, as the download uses them.
SIGTERM ends it (exit status 0) and removes the symlink.
"""

import argparse
import os
import random
import select
import signal
import sys
import tty

SOH, STX, ETX, ENQ, DLE, DC1, DC2, NAK, SYN = 0x01, 0x02, 0x03, 0x05, 0x10, 0x11, 0x12, 0x15, 0x16
REGISTERS = 16384
PROGRAM_FIRST, PROGRAM_LAST, LOAD_CHANNEL = 2050, 7049, 2049
DATA_ROOM = 263  # the largest data part a master's buffer holds
ROUTE_ROOM = 16
ILLEGAL_ADDRESS = 3
HEX = b"0123456789ABCDEF"


def crc16(data, crc=0xFFFF):
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


class Check:
    """The block check over the included bytes: CRC-16 (0xA001, from 0xFFFF),
    sent high byte first, or the 8-bit BCC (0 minus every byte)."""

    def __init__(self, crc):
        self.crc = crc
        self.value = 0xFFFF if crc else 0

    def include(self, data):
        if self.crc:
            self.value = crc16(data, self.value)
        else:
            self.value = (self.value - sum(data)) & 0xFF

    def bytes(self):
        return bytes([self.value >> 8, self.value & 0xFF]) if self.crc else bytes([self.value])


class Registers:
    def __init__(self):
        self.plain = [0] * (REGISTERS + 1)
        self.program = {}  # channel -> {register: word}

    def _area(self, register):
        if PROGRAM_FIRST <= register <= PROGRAM_LAST:
            return self.program.setdefault(self.plain[LOAD_CHANNEL], {})
        return None

    def get(self, register):
        area = self._area(register)
        return area.get(register, 0) if area is not None else self.plain[register]

    def put(self, register, word):
        area = self._area(register)
        if area is not None:
            area[register] = word
        else:
            self.plain[register] = word


class Module:
    def __init__(self, fd, crc, varying, seed):
        self.fd = fd
        self.crc = crc
        self.varying = varying
        self.rng = random.Random(seed)
        self.registers = Registers()
        self.sequence = DC1
        self.last_control = NAK
        self.pending = None  # the reply frame awaiting its acknowledgement
        self.pending_sequence = None
        self.resends = 0
        self.after_dle = False
        self.state = "idle"

    # Open fields: zeros, or values of the moment.
    def open_bytes(self, n):
        return bytes(self.rng.randrange(256) for _ in range(n)) if self.varying else bytes(n)

    def reply_route(self, request_route):
        if not self.varying:
            return b"00" * (len(request_route) // 2)
        route = bytearray()
        for _ in range(self.rng.randrange(ROUTE_ROOM // 2 + 1)):
            for digit in (self.rng.choice(HEX), self.rng.choice(HEX)):
                if digit >= ord("A") and self.rng.random() < 0.5:
                    digit += 0x20  # lower case
                if self.rng.random() < 0.3:
                    digit |= 0x80
                route.append(digit)
        return bytes(route)

    def send(self, data):
        while data:
            data = data[os.write(self.fd, data):]

    # Receiving the master's bytes.
    def feed(self, byte):
        if self.state == "check":
            self.check_bytes.append(byte)
            if len(self.check_bytes) == (2 if self.crc else 1):
                self.end_frame()
            return
        if self.after_dle:
            self.after_dle = False
            self.after_dle_byte(byte)
            return
        if byte == DLE:
            self.after_dle = True
            return
        if self.state == "sequence":
            if byte not in (DC1, DC2):
                return self.refuse()
            self.received_sequence = byte
            self.rx_check.include([byte])
            self.state = "route"
        elif self.state == "route":
            if len(self.route) == ROUTE_ROOM:
                return self.refuse()
            self.route.append(byte)
            self.rx_check.include([byte])
        elif self.state == "data":
            if len(self.data) == DATA_ROOM:
                return self.refuse()
            self.data.append(byte)
            self.rx_check.include([byte])
        # idle: fill bytes and anything else between frames are ignored

    def after_dle_byte(self, byte):
        if byte in (DC1, DC2):
            self.acknowledged(byte)
        elif byte in (NAK, SYN):
            self.resend()
        elif byte == ENQ:
            self.send(bytes([DLE, self.last_control]))
        elif byte == SOH:
            self.state = "sequence"
            self.route = bytearray()
            self.data = bytearray()
            self.rx_check = Check(self.crc)
        elif self.state == "route" and byte == STX:
            self.rx_check.include([DLE, STX])
            self.state = "data"
        elif self.state == "data" and byte == ETX:
            self.rx_check.include([DLE, ETX])
            self.check_bytes = bytearray()
            self.state = "check"
        elif self.state == "data" and byte == DLE:
            if len(self.data) == DATA_ROOM:
                return self.refuse()
            self.data.append(DLE)
            self.rx_check.include([DLE, DLE])
        elif self.state != "idle":
            self.refuse()

    def refuse(self):
        self.state = "idle"
        self.last_control = NAK
        self.send(bytes([DLE, NAK]))

    def end_frame(self):
        self.state = "idle"
        if bytes(self.check_bytes) != self.rx_check.bytes():
            return self.refuse()
        self.last_control = self.received_sequence
        self.send(bytes([DLE, self.received_sequence]))
        self.pending = None  # a new request: an unacknowledged reply is dropped
        reply = self.answer(bytes(self.data))
        if reply is not None:
            self.send_reply(self.reply_route(self.route), reply)

    # The module's own frames.
    def send_reply(self, route, data):
        if self.varying:
            self.sequence = self.rng.choice((DC1, DC2))
        check = Check(self.crc)
        check.include(bytes([self.sequence]) + route + bytes([DLE, STX]))
        body = bytearray()
        for byte in data:
            body.append(byte)
            check.include([byte])
            if byte == DLE:
                body.append(DLE)
                check.include([DLE])
        check.include([DLE, ETX])
        self.pending = bytes([DLE, SOH, self.sequence]) + route + bytes([DLE, STX]) + bytes(body) + \
            bytes([DLE, ETX]) + check.bytes()
        self.pending_sequence = self.sequence
        self.resends = 8
        self.send(self.pending)

    def acknowledged(self, control):
        if self.pending is None:
            return
        if control != self.pending_sequence:
            return self.resend()
        self.pending = None
        if not self.varying:
            self.sequence = DC2 if self.sequence == DC1 else DC1

    def resend(self):
        if self.pending is None:
            return
        if self.resends == 0:
            self.pending = None
            return
        self.resends -= 1
        self.send(self.pending)

    # Requests.
    def answer(self, d):
        if len(d) < 2:
            return None
        op, t = d[0], d[1]
        if op == 0x00 and len(d) >= 6:
            return self.read(t, d[2] << 8 | d[3], d[5] + 1, 0x86, self.open_bytes(2))
        if op == 0x20 and len(d) >= 9:
            return self.read(t, d[5] << 8 | d[6], d[8] + 1, 0x90,
                             self.open_bytes(2) + b"\x00" + self.open_bytes(2))
        if op == 0x02 and len(d) >= 6:
            return self.write(t, d[2] << 8 | d[3], d[4:-2], bytes([0x80, t]) + (self.open_bytes(2) if self.varying else b""))
        if op == 0x1E and len(d) >= 5:
            return self.write(t, d[3] << 8 | d[4], d[5:], bytes([0x92, t]) + self.open_bytes(2) + b"\x00")
        return bytes([0xA2, t, 1])

    def registers_of(self, address, count):
        first = address // 2 + 1
        if address % 2 or count < 1 or first + count - 1 > REGISTERS:
            return None
        return range(first, first + count)

    def read(self, t, address, count, code, head):
        registers = self.registers_of(address, count)
        if registers is None:
            return bytes([0xA2, t, ILLEGAL_ADDRESS])
        reply = bytearray([code, t]) + head
        words = [self.registers.get(r) for r in registers]
        if self.varying:  # more words than asked for, as far as the master's room goes
            room = (DATA_ROOM - len(reply)) // 2 - len(words)
            words += [self.rng.randrange(65536) for _ in range(self.rng.randrange(min(room, 3) + 1))]
        for w in words:
            reply += bytes([w >> 8, w & 0xFF])
        return bytes(reply)

    def write(self, t, address, data, reply):
        registers = self.registers_of(address, len(data) // 2)
        if registers is None or len(data) % 2:
            return bytes([0xA2, t, ILLEGAL_ADDRESS])
        for i, r in enumerate(registers):
            self.registers.put(r, data[2 * i] << 8 | data[2 * i + 1])
        return reply


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--link", required=True, help="symlink to make to the slave side")
    parser.add_argument("--fields", choices=("zeros", "varying"), default="zeros")
    parser.add_argument("--crc", action="store_true", help="CRC-16 block check instead of the BCC")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--set", action="append", default=[], metavar="REG=VALUE")
    args = parser.parse_args()

    master, slave = os.openpty()
    tty.setraw(slave)
    module = Module(master, args.crc, args.fields == "varying", args.seed)
    for setting in args.set:
        register, value = setting.split("=")
        module.registers.put(int(register, 0), int(value, 0))
    os.symlink(os.ttyname(slave), args.link)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    print(args.link, flush=True)
    try:
        while not stopping:
            try:
                ready, _, _ = select.select([master], [], [], 0.1)
            except InterruptedError:
                continue
            if ready:
                for byte in os.read(master, 4096):
                    module.feed(byte)
    finally:
        os.unlink(args.link)
    return 0


if __name__ == "__main__":
    sys.exit(main())
