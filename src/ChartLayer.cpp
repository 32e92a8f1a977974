// Placeholder: the chart layer is being written.
#include "ChartLayer.h"
