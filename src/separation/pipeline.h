#pragma once

// Walks the arguments and processes every data file in command-line order.
void run_pipeline(int argc, char** argv);
