// What refinement offers the extra-precise solvers: the loop that refines one column and bounds its error,
// and the systems in full, band and packed storage that it takes.
#pragma once

#include "lapack/refine/refine.h"
#include "lapack/refine/stored_system.h"
