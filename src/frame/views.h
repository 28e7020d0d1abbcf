// Views of callers' arrays. They own nothing, are passed by value, and index from 0.
#pragma once

#include "frame/options.h"
#include "frame/scalar.h"

namespace vorn {

/// The indices first, ..., end - 1.
struct Range {
  Index first = 0;
  Index end = 0;

  constexpr Index size() const { return end - first; }
  constexpr bool empty() const { return end <= first; }
  constexpr bool contains(Index i) const { return first <= i && i < end; }
  friend constexpr bool operator==(Range, Range) = default;
};

/// What two ranges have in common; it may be empty.
constexpr Range intersection(Range a, Range b) { return {max(a.first, b.first), min(a.end, b.end)}; }
/// The shortest range that holds both.
constexpr Range hull(Range a, Range b) { return {min(a.first, b.first), max(a.end, b.end)}; }

/// Every index of a dimension.
inline constexpr struct All {
} all;

/// A block, with the indices that a walk has still to visit after it.
struct Block {
  Range head, rest;
};

/// A walk over a range in blocks of `width`; the block visited last may be narrower.
template <bool Backward>
struct Blocks {
  Range remaining;
  Index width;

  constexpr Block operator*() const {
    auto [first, end] = remaining;
    Index size = min(width, end - first);
    if constexpr (Backward) return {{end - size, end}, {first, end - size}};
    return {{first, first + size}, {first + size, end}};
  }
  constexpr void operator++() { remaining = (**this).rest; }
  constexpr bool operator!=(All) const { return !remaining.empty(); }
  constexpr Blocks begin() const { return *this; }
  constexpr All end() const { return all; }
};

constexpr Blocks<false> blocks(Range range, Index width) { return {range, width}; }
constexpr Blocks<false> blocks(Index n, Index width) { return {{0, n}, width}; }
constexpr Blocks<true> blocks_backward(Range range, Index width) { return {range, width}; }
constexpr Blocks<true> blocks_backward(Index n, Index width) { return {{0, n}, width}; }

/// The head of step `i` of `blocks(range, width)`.
constexpr Range nth_block(Range range, Index width, Index i) {
  Index first = range.first + i * width;
  return {first, min(first + width, range.end)};
}

/// Elements `inc` apart; `data()` is element 0 whatever the sign of `inc`.
template <class T>
class Vector {
 public:
  Vector() = default;
  constexpr Vector(T* data, Index size, Index inc = 1) : data_(data), size_(size), inc_(inc) {}
  constexpr operator Vector<const T>() const { return {data_, size_, inc_}; }

  constexpr T* data() const { return data_; }
  constexpr Index size() const { return size_; }
  constexpr Index inc() const { return inc_; }
  constexpr bool contiguous() const { return inc_ == 1; }

  constexpr T& operator[](Index i) const { return data_[i * inc_]; }
  constexpr Vector operator()(Range r) const { return {data_ + r.first * inc_, r.size(), inc_}; }

 private:
  T* data_ = nullptr;
  Index size_ = 0;
  Index inc_ = 1;
};

/// The vector that BLAS arguments describe: with a negative increment it starts at the far end.
template <class T>
constexpr Vector<T> strided(T* x, Index n, Index inc) {
  return {inc < 0 && n > 0 ? x - (n - 1) * inc : x, n, inc};
}

/// A column-major matrix. `a(i, j)` is an element, and `a(rows, cols)`, each a Range or `all`, a block.
template <class T>
class Matrix {
 public:
  Matrix() = default;
  constexpr Matrix(T* data, Index rows, Index cols, Index ld)
      : data_(data), rows_(rows), cols_(cols), ld_(ld) {}
  constexpr Matrix(T* data, Index rows, Index cols) : Matrix(data, rows, cols, max(1, rows)) {}
  constexpr operator Matrix<const T>() const { return {data_, rows_, cols_, ld_}; }

  constexpr T* data() const { return data_; }
  constexpr Index rows() const { return rows_; }
  constexpr Index cols() const { return cols_; }
  constexpr Index ld() const { return ld_; }
  constexpr bool empty() const { return rows_ <= 0 || cols_ <= 0; }

  constexpr T& operator()(Index i, Index j) const { return data_[i + j * ld_]; }
  constexpr Matrix operator()(Range r, Range c) const {
    return {data_ + r.first + c.first * ld_, r.size(), c.size(), ld_};
  }
  constexpr Matrix operator()(Range r, All) const { return (*this)(r, Range{0, cols_}); }
  constexpr Matrix operator()(All, Range c) const { return (*this)(Range{0, rows_}, c); }

  constexpr Vector<T> col(Index j) const { return {data_ + j * ld_, rows_}; }
  constexpr Vector<T> row(Index i) const { return {data_ + i, cols_, ld_}; }
  constexpr Vector<T> diagonal() const { return {data_, min(rows_, cols_), ld_ + 1}; }

 private:
  T* data_ = nullptr;
  Index rows_ = 0;
  Index cols_ = 0;
  Index ld_ = 1;
};

/// op(A), a factor of a product. Sizes, elements and blocks are those of op(A).
template <Scalar T>
struct Operand {
  Matrix<const T> stored;
  Op op;

  constexpr Operand(Matrix<const T> a, Op how = Op::none) : stored(a), op(how) {}
  constexpr Operand(Matrix<T> a, Op how = Op::none) : stored(a), op(how) {}

  constexpr bool is_transposed() const { return op != Op::none; }
  constexpr Index rows() const { return is_transposed() ? stored.cols() : stored.rows(); }
  constexpr Index cols() const { return is_transposed() ? stored.rows() : stored.cols(); }

  constexpr T operator()(Index i, Index j) const {
    return is_transposed() ? conj_if(op == Op::adjoint, stored(j, i)) : stored(i, j);
  }
  constexpr Operand operator()(Range r, Range c) const {
    return {is_transposed() ? stored(c, r) : stored(r, c), op};
  }
  constexpr Operand operator()(Range r, All) const { return (*this)(r, Range{0, cols()}); }
  constexpr Operand operator()(All, Range c) const { return (*this)(Range{0, rows()}, c); }
};

/// The op(A) of `rows` by `cols` that BLAS arguments describe.
template <Scalar T>
constexpr Operand<T> operand(Op op, const T* a, Index rows, Index cols, Index ld) {
  return {op == Op::none ? Matrix{a, rows, cols, ld} : Matrix{a, cols, rows, ld}, op};
}

template <class T>
constexpr Operand<std::remove_const_t<T>> transposed(Matrix<T> a) {
  return {a, Op::transpose};
}

/// The conjugate transpose; for real elements, the transpose.
template <Scalar T>
inline constexpr Op adjoint_op = is_complex<T> ? Op::adjoint : Op::transpose;

template <class T>
constexpr Operand<std::remove_const_t<T>> adjoint(Matrix<T> a) {
  return {a, adjoint_op<T>};
}

/// Read-only parameters that take their element type from the others.
template <class T>
using InVector = Exactly<Vector<const T>>;
template <class T>
using InMatrix = Exactly<Matrix<const T>>;
template <class T>
using InOperand = Exactly<Operand<T>>;

template <class T>
void fill(Matrix<T> a, Exactly<T> value) {
  for (Index j = 0; j < a.cols(); ++j) std::fill_n(a.col(j).data(), a.rows(), value);
}

template <class T>
void copy(InMatrix<T> from, Matrix<T> to) {
  for (Index j = 0; j < to.cols(); ++j) std::copy_n(from.col(j).data(), to.rows(), to.col(j).data());
}

}  // namespace vorn
