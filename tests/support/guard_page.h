// Matrices past whose end, or before whose start, even a read is fatal.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "frame/views.h"

namespace vorn::test {

/// A matrix without padding, whose last element is followed by a page that may not be touched.
template <Scalar T>
class BeforeGuardPage : public Matrix<T> {
 public:
  /// Element (i, j) is `element(i, j)`.
  BeforeGuardPage(Index rows, Index cols, const std::invocable<Index, Index> auto& element)
      : bytes_(round_up(rows * cols * Index{sizeof(T)}, page()) + page()),
        pages_(mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    Index usable = bytes_ - page();
    if (pages_ == MAP_FAILED || mprotect(pages_, usable, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
    T* end = static_cast<T*>(pages_) + usable / sizeof(T);
    Matrix<T>::operator=({end - rows * cols, rows, cols});
    for (Index j = 0; j < cols; ++j)
      for (Index i = 0; i < rows; ++i) (*this)(i, j) = element(i, j);
  }

  BeforeGuardPage(const BeforeGuardPage&) = delete;
  BeforeGuardPage& operator=(const BeforeGuardPage&) = delete;
  ~BeforeGuardPage() { munmap(pages_, bytes_); }

 private:
  static Index page() { return sysconf(_SC_PAGESIZE); }

  Index bytes_;
  void* pages_;
};

/// A matrix without padding, whose first element follows a page that may not be touched.
template <Scalar T>
class AfterGuardPage : public Matrix<T> {
 public:
  /// Element (i, j) is `element(i, j)`.
  AfterGuardPage(Index rows, Index cols, const std::invocable<Index, Index> auto& element)
      : bytes_(round_up(rows * cols * Index{sizeof(T)}, page()) + page()),
        pages_(mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    char* usable = static_cast<char*>(pages_) + page();
    if (pages_ == MAP_FAILED || mprotect(usable, bytes_ - page(), PROT_READ | PROT_WRITE) != 0)
      throw std::bad_alloc();
    Matrix<T>::operator=({reinterpret_cast<T*>(usable), rows, cols});
    for (Index j = 0; j < cols; ++j)
      for (Index i = 0; i < rows; ++i) (*this)(i, j) = element(i, j);
  }

  AfterGuardPage(const AfterGuardPage&) = delete;
  AfterGuardPage& operator=(const AfterGuardPage&) = delete;
  ~AfterGuardPage() { munmap(pages_, bytes_); }

 private:
  static Index page() { return sysconf(_SC_PAGESIZE); }

  Index bytes_;
  void* pages_;
};

}  // namespace vorn::test
