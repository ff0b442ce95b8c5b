// Placeholder until the serial layer lands.
#include "remote_line/remote_line_posix.h"
