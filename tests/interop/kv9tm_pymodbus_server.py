#!/usr/bin/python3
"""An independent Modbus server holding a KV9TM's register contents.

Serves them with pymodbus (Debian's python3-pymodbus 3.0) over Modbus TCP on
loopback, or as RTU on a serial device (one end of a socat pty pair). Input
registers (function 4) and holding registers (functions 3 and 16) are one
space, as on the instrument. Prints "ready" (and the TCP port) once serving.
"""
import argparse
import asyncio
import logging
import struct
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer


def kv9tm_registers(base):
    """Register contents at base B, 32-bit values low-order register first."""
    regs = [0] * (base + 209)
    regs[0] = base

    def u32(offset, bits):
        regs[base + offset] = bits & 0xFFFF
        regs[base + offset + 1] = (bits >> 16) & 0xFFFF

    def f32(offset, value):
        u32(offset, struct.unpack(">I", struct.pack(">f", value))[0])

    def text(offset, chars, count):
        data = chars.encode("ascii").ljust(2 * count, b"\0")
        for i in range(count):
            regs[base + offset + i] = data[2 * i] << 8 | data[2 * i + 1]

    f32(1, 1.0)
    f32(3, 1.0)
    f32(5, 1.0)
    f32(9, 250.0)
    f32(11, 230.0)
    f32(13, 5.0)
    f32(15, 1092.5)
    for i, count in enumerate((100000, -1, 3600, 7200)):
        u32(24 + 2 * i, count & 0xFFFFFFFF)
    regs[base + 32] = 0
    regs[base + 33] = 0x8001
    regs[base + 50] = 0
    text(200, "KV9T000123", 5)
    regs[base + 205] = 1
    text(206, "1.0.00", 3)
    return regs


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tcp", action="store_true", help="Modbus TCP on 127.0.0.1, ephemeral port")
    parser.add_argument("--serial", help="serial device for RTU")
    parser.add_argument("--base", type=int, default=0)
    args = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)

    space = ModbusSequentialDataBlock(0, kv9tm_registers(args.base))
    slave = ModbusSlaveContext(hr=space, ir=space, zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)

    if args.tcp:
        server = ModbusTcpServer(context, framer=ModbusSocketFramer, address=("127.0.0.1", 0))
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        port = server.server.sockets[0].getsockname()[1]
        print(f"ready {port}", flush=True)
        await task
    else:
        server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=args.serial, baudrate=9600,
                                    bytesize=8, parity="N", stopbits=1, timeout=0.005)
        await server.start()
        print("ready", flush=True)
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
