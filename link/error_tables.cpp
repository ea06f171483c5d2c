// The Sy/Max error table is indexed directly by the code.  Code 30 carries
// two messages that the devices' own tables run together; it keeps both
// here, joined by " or ", and the codes after it keep their numbers.
#include "link/error_tables.h"

#include <array>
#include <string_view>

namespace txl::link {
namespace {

constexpr std::array<const char*, kSymaxErrorCount> kSymaxErrors = {
    "No Error",
    "Illegal Opcode",
    "Illegal Intermediate Code",
    "Illegal Address",
    "Illegal Rack Address",
    "Instruction Not Allowed",
    "Item Not Found",
    "Protected Register",
    "Protected Memory",
    "Read-only Register",
    "Memory Limitation",  // 10
    "Communications Overflow",
    "Illegal CPU Rack Addressing",
    "Communications Error",
    "Not Allowed In RUN",
    "Communications Overflow",
    "Register Count Too Large",
    "Remote Device Inactive",
    "Rung Number Not Allowed",
    "Illegal Read Parameter",
    "Illegal Channel Number",  // 20
    "Changing Forced Bit",
    "Forcing Inhibited",
    "Fenced Register",
    "Forcing Non-forcible Register",
    "CPU Error",
    "Rack Addressing Overlaps User Memory",
    "Memory Error",
    "Illegal Baud Rate",
    "Illegal Route",
    "Inhibit Coil In Protected Memory or End Of File",  // 30
    "Protected Memory",
    "Data Error",
    "UVPROM Memory Error",
    "Write Protected",
    "Replace Not Allowed",
    "Past Last File",
    "View Protected",
    "Alarm Already Set",
    "Hardware Memory Security In Effect",
    "Illegal Register Write",  // 40
    "Illegal File Number",
    "Illegal Operation",
    "File Not Found",
    "Not Allowed During DLOG Tape",
    "Protected File",
    "Not Allowed Due To Keyswitch Position",
    "Programming MCR In Subroutine Area Not Allowed",
    "I/O, Register Or Channel Safeguarded",
    "Rack Address Not Alterable While Forcing Active",
    "Missing Module",  // 50
    "Illegal File Type",
    "Illegal Media Format",
    "Illegal Mark Number",
    "File Operation Aborted",
    "COMMS Queue Buffer Forced Emptied",
    "Battery Low",
    "Illegal Mark Number For GOTO Or GOSUB",
    "Mark St.Sub Cannot Be Inserted",
    "Return Rungs Not Allowed In Ladder Area",
    "Mark Number Previously Used",  // 60
    "Cannot Delete Mark St.Sub",
    "Cannot Delete Mark Having Return",
    "Return Must Have Mark",
    "Only One Return Per Mark",
    "GOSUB Without Return",
    "GOTO Mark Without Return",
    "Cannot Delete Mark",
    "Unused Mark Number",
    "Not Allowed In RUN With Programmable Interrupt",
    "Insufficient Data",  // 70
    "Unrecognized Command",
    "Illegal Parameter",
    "Illegal Source Parameter",
    "Illegal Destination Parameter",
    "Invalid Filespec",
    "Invalid Input Channel",
    "Invalid Output Channel",
    "Device Not Available",
    "Serial Link Not Established",
    "Hardware Read Fault",  // 80
    "Hardware Write Fault",
    "Read Error",
    "Write Error",
    "Directory Read Error",
    "Directory Write Error",
    "Directory Space Full",
    "Device Space Full",
    "File Not Found",
    "File Access Denied",
    "File Already Exists",  // 90
    "File Already Open",
    "File Format Error",
    "File Wrong Type",
    "Open Attempt To Open File",
    "I/O Attempt To Open File",
    "Write Attempt To Read-only File",
    "Record Out Of Range",
    "Too Many Open Files",
    "Operation Aborted By User",
    "Source Filespec Required",  // 100
    "Destination Filespec Required",
    "Maximum Open Count For File",
    "Incompatible Source Device/File Type",
    "Incompatible Destination Device/File Type",
    "Device Timeout",
    "Protected File",
    "Illegal File Type",
    "Illegal Device",
    "File Type Required",
    "Device Required",  // 110
    "Channel Required",
    "Route Required",
    "Filename Required",
    "Illegal Offset",
    "Illegal Count",
    "Source/Destination Cannot Be Same",
    "Duplicate Symbol",
    "File Mismatch",
    "Invalid Register Address",
    "Invalid File Name",  // 120
    "Write Data Error",
    "Insufficient Data For Write",
    "Invalid Read Parameter",
    "Communication Parity Error",
    "Busy Data Transfer Or Weld In Progress",
    "Communication Overrun Error",
    "Communication Framing Error",
    "Dropped Unexpected Reply",
    "Job Space Full",
    "Write Sequence Not Initiated",  // 130
    "Memory Full",
    "No Data Found",
    "Cannot Stop Attached Batch Job",
    "Illegal Communication To COMM Port",
    "Error Noted During A Transfer",
};

constexpr std::array<const char*, 12> kModbusExceptions = {
    "ILLEGAL FUNCTION",
    "ILLEGAL DATA ADDRESS",
    "ILLEGAL DATA VALUE",
    "SLAVE DEVICE FAILURE",
    "ACKNOWLEDGE",
    "SLAVE DEVICE BUSY",
    "NEGATIVE ACKNOWLEDGE",
    "MEMORY PARITY ERROR",
    "Modbus error 9",
    "Modbus error 10",
    "DOWNSTREAM DEVICE DIDN'T RESPOND",
    "NO FREE MASTER PATH",
};

static_assert(std::string_view(kSymaxErrors[135]) == "Error Noted During A Transfer");
static_assert(std::string_view(kSymaxErrors[29]) == "Illegal Route");
static_assert(std::string_view(kSymaxErrors[31]) == "Protected Memory");

}  // namespace

const char* symax_error_text(unsigned code) {
  return code < kSymaxErrors.size() ? kSymaxErrors[code] : "Unknown Error Code";
}

const char* modbus_exception_name(unsigned code) {
  return code >= 1 && code <= kModbusExceptions.size() ? kModbusExceptions[code - 1] : nullptr;
}

}  // namespace txl::link
