// Functions of the probe libraries the trampoline tests open on first call.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
// Every integer and floating argument register and two stack arguments.
double probe_mix(int a, double b, long c, double d, long e, double f, long g, double h, double i, double j, double k,
                 double l, double m, long n, long o);
// Variadic: N doubles (the register count in rax must survive).
double probe_sum(int n, ...);
// How many times the library's constructor ran.
int probe_loads(void);
// Whether the constructor's backtrace passed through the code at [from, to).
int probe_ctor_saw(const void *from, const void *to);
// Declared by the generated table, missing from the installed library.
int probe_gone(void);
// Of a library that is not installed at all.
int absent_call(void);
#ifdef __cplusplus
}
#endif
