// Finds the tones in one second of a signal, as the peaks of its spectrum.

#include <math.h>
#include <stdio.h>
#include <vorn.h>

enum { samples = 8000, tones = 3 };

static const struct {
  int hertz;
  double amplitude;
} chord[tones] = {{440, 1.0}, {554, 0.5}, {659, 0.25}};

int main(void) {
  static double signal[samples], comm[4 * samples + 100];
  static vorn_doublecomplex spectrum[samples / 2 + 1];
  const double pi = acos(-1);
  for (int t = 0; t < tones; ++t)
    for (int i = 0; i < samples; ++i)
      signal[i] += chord[t].amplitude * sin(2 * pi * chord[t].hertz * i / samples + t);

  vorn_int info;
  dzfft1d(2, samples, signal, spectrum, comm, &info);  // mode 2 plans and transforms
  if (info != 0) return 1;

  int found = 0;
  for (int hertz = 1; hertz < samples / 2; ++hertz) {
    // A tone is shared between a frequency and its mirror image, and the transform is scaled by 1/√samples.
    double amplitude = 2 * hypot(spectrum[hertz].real, spectrum[hertz].imag) / sqrt(samples);
    if (amplitude < 1e-9) continue;
    printf("spectrum: a tone of amplitude %.2f at %d Hz\n", amplitude, hertz);
    if (found == tones || hertz != chord[found].hertz || fabs(amplitude - chord[found].amplitude) > 1e-9)
      return 1;
    ++found;
  }
  return found == tones ? 0 : 1;
}
