// The host's local civil time, by the C library's localtime_r: the zone TZ
// names (a zone file, a rule such as "EST5EDT,M3.2.0,M11.1.0", empty for
// UTC), else /etc/localtime; UTC where neither can be read.
#pragma once

#include <time.h>

namespace vantorix {

// `when` in the zone of this run, which the C library reads at the first
// call and keeps. Never fails: a time whose year an int cannot hold gives
// the zero tm.
tm local_time(time_t when);

}  // namespace vantorix
