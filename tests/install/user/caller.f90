! What a Fortran program relies on: strings, complex and logical results, and its own XERBLA.
program caller
  implicit none
  complex(8), external :: zdotc
  logical, external :: lsame
  real(8) :: a(2, 2), c(2, 2)
  character(8) :: value
  integer :: reported
  common /errors/ reported

  a = reshape([1, 2, 3, 4], [2, 2])
  call dgemm('Transpose', 'No transpose', 2, 2, 2, 1d0, a, 2, a, 2, 0d0, c, 2)
  if (any(c /= matmul(transpose(a), a))) error stop 'dgemm'

  if (zdotc(1, (1d0, 2d0), 1, (3d0, 4d0), 1) /= (11d0, -2d0)) error stop 'zdotc'
  if (.not. lsame('a', 'A') .or. lsame('a', 'B')) error stop 'lsame'

  call vornputenv('VORN_TRIAL', 'abc')
  call vorngetenv('VORN_TRIAL', value)
  if (value /= 'abc') error stop 'vorngetenv'

  reported = 0
  call dgemm('N', 'N', -1, 2, 2, 1d0, a, 2, a, 2, 0d0, c, 2)
  if (reported /= 3) error stop 'xerbla'
end program

subroutine xerbla(name, position)
  implicit none
  character(*) :: name
  integer :: position, reported
  common /errors/ reported

  if (name == 'DGEMM') reported = position
end subroutine
