// Marks what the shared library exports; everything else stays internal.
#pragma once

#if defined(__GNUC__)
#define TARN_API __attribute__((visibility("default")))
#else
#define TARN_API
#endif
