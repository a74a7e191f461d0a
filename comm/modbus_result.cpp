/*
 * Turns a ModbusResult code into a short English name for messages: the switch names each defined
 * result and the six standard slave exceptions, and any other exception code is named by its
 * number.
 */
#include "comm/modbus_result.h"

std::string modbusResultName(ModbusResult result)
{
    switch (result) {
    case MB_SUCCESS:
        return "success";
    case MB_ILLEGAL_ARGUMENT:
        return "illegal argument";
    case MB_ILLEGAL_STATE:
        return "illegal state";
    case MB_CANCELLED:
        return "cancelled";
    case MB_IO_ERROR:
        return "I/O error";
    case MB_OPEN_ERROR:
        return "port cannot be opened";
    case MB_PORT_BUSY:
        return "port busy";
    case MB_PORT_NO_PERMISSION:
        return "permission denied";
    case MB_CHECKSUM_ERROR:
        return "checksum error";
    case MB_INVALID_FRAME:
        return "invalid frame";
    case MB_INVALID_REPLY:
        return "invalid reply";
    case MB_REPLY_TIMEOUT:
        return "reply time-out";
    case MB_SEND_TIMEOUT:
        return "send time-out";
    case MB_EXCEPTION_BASE | 1:
        return "exception: illegal function";
    case MB_EXCEPTION_BASE | 2:
        return "exception: illegal data address";
    case MB_EXCEPTION_BASE | 3:
        return "exception: illegal data value";
    case MB_EXCEPTION_BASE | 4:
        return "exception: slave device failure";
    case MB_EXCEPTION_BASE | 5:
        return "exception: acknowledge";
    case MB_EXCEPTION_BASE | 6:
        return "exception: slave device busy";
    default:
        break;
    }
    // A code from 160 to 255 is an exception whose slave code sits in the bits outside the base.
    // Clearing the base bits recovers it, so 167 reads as "exception 7". Other codes, such as 4 or
    // 300, are unknown.
    if (result >= MB_EXCEPTION_BASE && result <= 0xFF)
        return "exception " + std::to_string(result & ~MB_EXCEPTION_BASE);
    return "unknown result";
}
