// The compile program: command line, files, passes and the object file.
#pragma once

#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace txl::compiler {

/// Runs one compilation as the `compile` program does, in the current
/// directory: `args` are the arguments after the program name, `in` answers
/// the prompt for a source name, everything is printed to `out`, and with -G
/// the diagnostics in the editors' form to `diagnostics`.  Returns the exit
/// status: 0 after a successful compile, 1 after errors or a fatal stop.
int compile_main(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& diagnostics = std::cerr);

/// The object file for a code image held high byte first: the words low byte
/// first, then the CRC-16/MODBUS of the image, its high byte first.
std::vector<std::uint8_t> make_object(std::span<const std::uint8_t> image);

}  // namespace txl::compiler
