// The library's compiler-specific constructs, each behind a guard with a portable fallback: the
// library's sources name these macros, never the constructs themselves, so that they build as
// plain C++17 with any compiler (suite.library_sources_are_portable checks it). Not part of any
// interface.
#ifndef LUCompiler_h
#define LUCompiler_h

// The processor's vector instructions the sources may use unasked: SSE2 (every x64 processor has
// it), and whether 64-bit lanes can be moved to general registers (x64).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define LU_HAS_SSE2 1
#else
#define LU_HAS_SSE2 0
#endif
#if defined(__x86_64__) || defined(_M_X64)
#define LU_HAS_X86_64 1
#else
#define LU_HAS_X86_64 0
#endif

// One function built for a newer instruction set than the rest, chosen at run time by what the
// processor has: GCC and clang (target attributes and the processor's features). Elsewhere those
// functions are not built and the portable paths run.
#if defined(__GNUC__)
#define LU_HAS_TARGET_ATTRIBUTES 1
#define LU_TARGET(isa) __attribute__((target(isa)))
// (__builtin_cpu_init first: the first call may come before the constructors that do it.)
#define LU_CPU_SUPPORTS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature) != 0)
#else
#define LU_HAS_TARGET_ATTRIBUTES 0
#define LU_TARGET(isa)
#define LU_CPU_SUPPORTS(feature) false
#endif

// Asks for the loop that follows to be unrolled `n` times (a hint; nothing where it is unknown).
#if defined(__GNUC__)
#define LU_PRAGMA(text) _Pragma(#text)
#define LU_UNROLL(n) LU_PRAGMA(GCC unroll n)
#else
#define LU_PRAGMA(text)
#define LU_UNROLL(n)
#endif

#endif
