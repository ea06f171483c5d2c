// The txltest command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace txl::txltest {

/// Runs `txltest` with `args` (after the program name): the report on
/// `out`, errors and the trace on `err`.  Returns the exit status: 0 when
/// every scenario run passed, 1 when one failed, 2 for a usage error or a
/// scenario file that cannot be read.
int run_txltest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace txl::txltest
