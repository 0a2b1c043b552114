#include <stdio.h>

#include "inspect.h"

int main(int argc, char** argv) { return runInspector(argc, argv, stdout, stderr); }
