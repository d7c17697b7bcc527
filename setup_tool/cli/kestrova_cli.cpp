// kestrova-cli: the setup tool's jobs for scripts and for provisioning printers.
#include "setup_tool/cli/cli_context.h"

int main(int argc, char** argv) { return kestrova::cli::RunCommandLine(argc, argv); }
