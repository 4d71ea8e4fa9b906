/* The mathematics of the DOS build's C library: the square root, by the FPU. */
#ifndef EXTENDER_MATH_H
#define EXTENDER_MATH_H

#ifdef __cplusplus
extern "C" {
#endif

double sqrt(double x);

#ifdef __cplusplus
}
#endif

#endif
