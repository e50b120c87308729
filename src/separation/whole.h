#pragma once

// --WHOLE: the whole series of a data file, of any length, separated in
// tiles of P samples, each transformed with margins of real neighbouring
// samples wide enough for the cone of influence of the largest scale.

// Refuses the switches that cannot work tile by tile (status 4); after the
// letter switches are read.
void check_whole_switches();

// The road of one data file under --WHOLE, from its open file and result set
// (open_file) to the moved-in results and the released file.
void separate_whole();
