#pragma once

// Step 24: fill choice and classification into sig4, counting histl.
void select_weak();
