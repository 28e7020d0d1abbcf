// Extra-precise iterative refinement. Each of these headers ends with the entries of its public routines.
#pragma once

#include "xblas/abs_product.h"  // xLA_xxAMV
#include "xblas/bounds.h"       // xxxRFSX
#include "xblas/condition.h"    // xLA_xxRCOND, xLA_xxRCOND_C, xLA_xxRCOND_X
#include "xblas/driver.h"       // xxxSVXX
#include "xblas/elementwise.h"  // xLA_LIN_BERR, xLA_WWADDW, xLASCL2, xLARSCL2
#include "xblas/growth.h"       // xLA_xxRPVGRW
#include "xblas/iteration.h"    // xLA_xxRFSX_EXTENDED
