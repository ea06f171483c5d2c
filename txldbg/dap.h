// txldbg --dap: a Debug Adapter Protocol server on a pair of streams.
//
// Principles of operation.  One reader thread reads framed requests from
// the input and puts them on a queue; the main thread owns the session:
// it answers the requests in order and, while the program may run, turns
// the module's clock a tick at a time between them, sending the events its
// stops bring (stopped, output, terminated).  Only the main thread writes
// the output, so messages never interleave.
//
// Threads are the module's four channels (thread id = channel number); the
// stack is the GOSUB chain; one scope, "Registers", holds the module
// registers R[1]..R[2048] as variables (indexed, so clients page them),
// which setVariable forces.  The session starts at configurationDone; the
// program's channel ending (halted or faulted) ends the session with an
// output event and terminated.
#pragma once

#include <istream>
#include <ostream>

namespace txl::txldbg {

/// Serves one debugging session on `in` / `out` until disconnect or the
/// end of input; the exit status.
int run_dap(std::istream& in, std::ostream& out);

}  // namespace txl::txldbg
