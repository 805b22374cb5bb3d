#pragma once

// Forward transform of kFftSize (32768) points in place: X[k] = sum x[n] e^(-2 pi i kn/N),
// unscaled, radix 2, decimation in frequency, natural-order input, output reordered at the
// end. Yields the processor now and then so a single-core machine keeps its interface
// responsive during the transform.
void Fft32768(double* re, double* im);
