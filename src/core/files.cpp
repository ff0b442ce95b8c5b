// Placeholder until the file layouts land.
#include "core/files.h"
