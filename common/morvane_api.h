#ifndef MORVANE_API_H
#define MORVANE_API_H

// The library is built with hidden visibility; declarations marked MORVANE_API
// form its exported surface, everything else stays internal.
#if defined(__GNUC__) || defined(__clang__)
#define MORVANE_API __attribute__((visibility("default")))
#else
#define MORVANE_API
#endif

#endif
