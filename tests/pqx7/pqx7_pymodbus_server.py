#!/usr/bin/python3
"""An independent Modbus server holding a few of a PQX7's registers.

Serves them with pymodbus (Debian's python3-pymodbus) over Modbus TCP on
loopback: input registers (function 4) and holding registers (functions 3
and 16) are apart, as on the instrument, and coils 0 to 9 are its outputs.
32-bit values are high-order register first. Prints "ready PORT" once serving.
"""
import asyncio
import logging
import struct
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import ModbusTcpServer

# V1 V2 V3 V12 V23 V31 IL1 IL2 IL3 IFN P1 P2 P3 P123 Q1 Q2 Q3 Q123 S1 S2 S3 S123
# PF1 PF2 PF3 PF FR VFMEDIA VLMEDIA IMEDIA
INSTANTANEOUS = [230.0, 231.5, 229.25, 400.0, 401.0, 399.0, 5.0, 4.5, 6.25, 0.75,
                 1092.5, 936.0, 1217.0, 3245.5, 359.0, 453.0, 763.0, 1575.0, 1150.0, 1040.0,
                 1432.0, 3622.0, 0.95, 0.9, 0.85, 0.896, 50.0, 230.25, 400.0, 5.25]


def words(value, integer=False):
    bits = value & 0xFFFFFFFF if integer else struct.unpack(">I", struct.pack(">f", value))[0]
    return [bits >> 16, bits & 0xFFFF]


def registers():
    inputs = [0] * 2100
    holding = [0] * 2300
    for k, v in enumerate(INSTANTANEOUS):
        inputs[6 + 2 * k:8 + 2 * k] = words(v)
    inputs[528] = 0xFFF6                    # THD V1: -0.10 %
    inputs[529] = 235                       # THD V2: 2.35 %
    inputs[1286] = 0x0A5C                   # module inputs: slot X3 holds 1010b
    for i in range(8):
        inputs[1336 + i] = 0x0100 + i       # DM7 of slot X3
    for i in range(22):
        holding[66 + 2 * i:68 + 2 * i] = words(3600, True) if i in (9, 10, 20, 21) else words(0.5 * i)
    holding[2080] = 1234                    # first cost tariff: 12.34
    holding[2240:2242] = [0xAABB, 0xCCDD]   # DM7 of slot X3
    return inputs, holding


async def main():
    logging.basicConfig(level=logging.CRITICAL)
    inputs, holding = registers()
    slave = ModbusSlaveContext(ir=ModbusSequentialDataBlock(0, inputs), hr=ModbusSequentialDataBlock(0, holding),
                               co=ModbusSequentialDataBlock(0, [0] * 16), zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    server = ModbusTcpServer(context, framer=ModbusSocketFramer, address=("127.0.0.1", 0))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print(f"ready {server.server.sockets[0].getsockname()[1]}", flush=True)
    await task


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
