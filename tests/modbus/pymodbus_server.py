"""A pymodbus slave for the link tests: RTU or ASCII on a serial device, or
TCP on 127.0.0.1 at a port the system picks.

Holding registers 0..1999 start as (7 * address + 3) mod 65536; unit 1.
Prints "READY" (serial) or "PORT <n>" (TCP) on standard output once it
serves, and ends when standard input closes, so a test that dies takes
its peer with it.  Written for pymodbus 3.0 (Debian 12); run with
/usr/bin/python3, which has Debian's packages.
"""
import asyncio
import os
import sys
import threading

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer, ModbusSocketFramer

REGISTERS = 2000


def context():
    values = [(7 * a + 3) % 65536 for a in range(REGISTERS)]
    slave = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, values), zero_mode=True)
    return ModbusServerContext(slaves={1: slave}, single=False)


def end_with_stdin():
    sys.stdin.read()
    os._exit(0)


async def serve_serial(framer, device):
    # The framer is given explicitly: StartSerialServer would pick ASCII.
    server = ModbusSerialServer(context(), framer=framer, port=device, baudrate=9600,
                                bytesize=8, parity="N", stopbits=1, timeout=0.05)
    await server.start()
    # pymodbus swallows some failures to open the port; check it is open.
    if server.transport is None:
        print(f"cannot open {device}", file=sys.stderr, flush=True)
        os._exit(2)
    print("READY", flush=True)
    await server.serve_forever()


async def serve_tcp():
    server = ModbusTcpServer(context(), framer=ModbusSocketFramer, address=("127.0.0.1", 0),
                             allow_reuse_address=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print(f"PORT {server.server.sockets[0].getsockname()[1]}", flush=True)
    await task


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    threading.Thread(target=end_with_stdin, daemon=True).start()
    if mode == "rtu" and len(sys.argv) == 3:
        asyncio.run(serve_serial(ModbusRtuFramer, sys.argv[2]))
    elif mode == "ascii" and len(sys.argv) == 3:
        asyncio.run(serve_serial(ModbusAsciiFramer, sys.argv[2]))
    elif mode == "tcp":
        asyncio.run(serve_tcp())
    else:
        print("usage: pymodbus_server.py rtu|ascii DEVICE | tcp", file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
