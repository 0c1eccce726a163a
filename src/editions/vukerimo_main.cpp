#include "editions/editions.h"
#include "editions/run_program.h"

int main() { return rimo::runProgram(rimo::kVukerimoSettings); }
