// Placeholder until the text conventions land.
#include "core/text_conventions.h"
