// ostrel without a window toolkit: the scenarios run with --run only.
#include "test_program/program.h"

int main(int argc, char** argv) { return ostrel::OstrelMain(argc, argv, nullptr); }
