// Runtime choice of instruction set for the heavy loops: a function marked
// SKYFLAT_CPU_CLONES is compiled for AVX-512, for AVX2 and for the baseline,
// and the best one the processor supports is picked when the program loads.
// The program itself is built for the baseline, so it runs on any x86-64.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define SKYFLAT_CPU_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define SKYFLAT_CPU_CLONES
#endif
