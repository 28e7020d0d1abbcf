/*
 * Exits with 0 when dsyev finds eigenvalues 1 and 3 of a symmetric matrix.
 */
#include <vorn.h>

#include <cmath>
#include <vector>

int main() {
  std::vector<double> a = {2, 1, 1, 2}, eigenvalues(2);
  vorn_int info = -1;
  dsyev('N', 'U', 2, a.data(), 2, eigenvalues.data(), &info);
  return info == 0 && std::abs(eigenvalues[0] - 1) + std::abs(eigenvalues[1] - 3) < 1e-14 ? 0 : 1;
}
