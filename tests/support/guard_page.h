// Matrices past whose end, or before whose start, even a read is fatal.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "frame/views.h"

namespace vorn::test {

/// A matrix without padding, next to a page that may not be touched: after its last element if
/// `page_after`, else before its first.
template <Scalar T, bool page_after>
class NextToGuardPage : public Matrix<T> {
 public:
  /// Element (i, j) is `element(i, j)`.
  NextToGuardPage(Index rows, Index cols, const std::invocable<Index, Index> auto& element)
      : bytes_(round_up(rows * cols * Index{sizeof(T)}, page()) + page()),
        pages_(mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    char* usable = static_cast<char*>(pages_) + (page_after ? 0 : page());
    if (pages_ == MAP_FAILED || mprotect(usable, bytes_ - page(), PROT_READ | PROT_WRITE) != 0)
      throw std::bad_alloc();
    T* start = reinterpret_cast<T*>(usable);
    if (page_after) start += (bytes_ - page()) / Index{sizeof(T)} - rows * cols;
    Matrix<T>::operator=({start, rows, cols});
    for (Index j = 0; j < cols; ++j)
      for (Index i = 0; i < rows; ++i) (*this)(i, j) = element(i, j);
  }

  NextToGuardPage(const NextToGuardPage&) = delete;
  NextToGuardPage& operator=(const NextToGuardPage&) = delete;
  ~NextToGuardPage() { munmap(pages_, bytes_); }

 private:
  static Index page() { return sysconf(_SC_PAGESIZE); }

  Index bytes_;
  void* pages_;
};

/// Its last element is followed by a page that may not be touched.
template <Scalar T>
using BeforeGuardPage = NextToGuardPage<T, true>;

/// Its first element follows a page that may not be touched.
template <Scalar T>
using AfterGuardPage = NextToGuardPage<T, false>;

}  // namespace vorn::test
