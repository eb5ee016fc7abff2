// fmhost: the File Manager host without a screen.
#include <cstdio>

#include "hosts/fmhost/cli.h"

int main(int argc, char** argv) { return fmhost::RunFmHost(argc, argv, stdout, stderr); }
