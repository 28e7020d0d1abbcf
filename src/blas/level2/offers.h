// What level 2 offers the kernels of other folders: its own kernels, and the two ways through a panel from
// which they are built. For kernel files only.
#pragma once

#include "blas/level2/kernels.h"
#include "blas/level2/panel.h"
