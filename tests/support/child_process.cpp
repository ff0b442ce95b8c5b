// Placeholder until the end-to-end support lands.
#include "support/child_process.h"
