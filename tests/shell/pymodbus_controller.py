#!/usr/bin/python3
"""A controller stand-in on a Modbus stack we did not write: pymodbus's RTU server.

Serves holding registers on a serial device path (a pseudo-terminal in the tests): every
reference r from 0 to 299 holds r x 10, except the firmware version (28), so each value a
master shows tells which register it came from. Prints "serving PATH" once the port is open,
then answers until SIGTERM or SIGINT.

    pymodbus_controller.py --port PATH [--firmware 720] [--trace]

When pymodbus or its serial transport is missing it prints "missing: ..." and exits 77.
"""

import argparse
import asyncio
import logging
import signal
import sys

try:
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
    from pymodbus.server.async_io import ModbusSerialServer
    import serial_asyncio  # noqa: F401  (the serial transport pymodbus opens the port with)
except ImportError as missing:
    print(f"missing: {missing.name} (apt-get install python3-pymodbus python3-serial-asyncio)", flush=True)
    sys.exit(77)

REFERENCES = 300


def holding_registers(firmware):
    values = [(reference * 10) & 0xFFFF for reference in range(REFERENCES)]
    values[28] = firmware
    # Outside zero mode pymodbus adds 1 to the wire address: index r is reference r.
    return ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, values), zero_mode=False)


async def serve(port, firmware):
    context = ModbusServerContext(slaves=holding_registers(firmware), single=True)
    # A pseudo-terminal ignores parity and refuses a change of it alone: the line stays 8N1 here.
    server = ModbusSerialServer(context, ModbusRtuFramer, port=port, baudrate=9600, parity="N")
    await server.start()
    if server.transport is None:
        print(f"cannot open {port}", flush=True)
        return 1
    print(f"serving {port}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    await stop.wait()
    await server.shutdown()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", required=True)
    parser.add_argument("--firmware", type=int, default=720)
    parser.add_argument("--trace", action="store_true", help="pymodbus's framing log on stderr")
    options = parser.parse_args()
    # pymodbus sets up the root logger when imported; its one error at a normal stop (the
    # handler cancelled) would only be noise.
    logging.getLogger("pymodbus").setLevel(logging.DEBUG if options.trace else logging.CRITICAL)
    return asyncio.run(serve(options.port, options.firmware))


if __name__ == "__main__":
    sys.exit(main())
