#pragma once
#include <cstdio>

// The help's block on what this version adds to the classic switches,
// printed after the classic text (which stays as it always was).
void print_extensions(std::FILE* out);
