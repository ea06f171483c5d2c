// txlsw: the TXL development and utility program.
#include "utility/main_program.h"

int main(int argc, char** argv) { return txl::utility::RunTxlsw(argc, argv); }
