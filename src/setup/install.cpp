// Placeholder until the setup commands land.
#include "setup/setup_commands.h"
