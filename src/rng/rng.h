// The random number routines; docs/random.md describes them. Callers rely on the streams, so the count and
// order of the uniforms that a routine draws, and the grouping of its arithmetic, are part of its contract.
#pragma once

#include <numbers>
#include <string_view>
#include <tuple>

#include "frame/errors.h"
#include "frame/options.h"
#include "rng/generators/state.h"

/// Bodies set INFO and report nothing.
namespace vorn::rng::body {

// Generators

template <Real T>
void randinitialize(Index genid, Index subid, const Index* seed, Index& lseed, Index* state, Index& lstate,
                    Index& info);
void randskipahead(Index n, Index* state, Index& info);
void randleapfrog(Index n, Index k, Index* state, Index& info);

// Continuous distributions

template <Real T>
void randuniform(Index n, T a, T b, Index* state, T* x, Index& info);
template <Real T>
void randgaussian(Index n, T mean, T variance, Index* state, T* x, Index& info);
template <Real T>
void randlognormal(Index n, T mean, T variance, Index* state, T* x, Index& info);
template <Real T>
void randexponential(Index n, T scale, Index* state, T* x, Index& info);
template <Real T>
void randweibull(Index n, T shape, T scale, Index* state, T* x, Index& info);
template <Real T>
void randlogistic(Index n, T location, T scale, Index* state, T* x, Index& info);
template <Real T>
void randtriangular(Index n, T lower, T peak, T upper, Index* state, T* x, Index& info);
template <Real T>
void randcauchy(Index n, T location, T scale, Index* state, T* x, Index& info);
template <Real T>
void randgamma(Index n, T shape, T scale, Index* state, T* x, Index& info);
template <Real T>
void randchisquared(Index n, Index df, Index* state, T* x, Index& info);
template <Real T>
void randf(Index n, Index df1, Index df2, Index* state, T* x, Index& info);
template <Real T>
void randstudentst(Index n, Index df, Index* state, T* x, Index& info);
template <Real T>
void randbeta(Index n, T shape1, T shape2, Index* state, T* x, Index& info);
template <Real T>
void randvonmises(Index n, T concentration, Index* state, T* x, Index& info);

// Discrete distributions

template <Real T>
void randdiscreteuniform(Index n, Index a, Index b, Index* state, Index* x, Index& info);
template <Real T>
void randgeneraldiscrete(Index n, const T* ref, Index* state, Index* x, Index& info);
template <Real T>
void randbinomial(Index n, Index ntrial, T p, Index* state, Index* x, Index& info);
template <Real T>
void randbinomialreference(Index ntrial, T p, T* ref, Index& lref, Index& info);
template <Real T>
void randhypergeometric(Index n, Index npop, Index nsample, Index nmarked, Index* state, Index* x,
                        Index& info);
template <Real T>
void randhypergeometricreference(Index npop, Index nsample, Index nmarked, T* ref, Index& lref, Index& info);
template <Real T>
void randpoisson(Index n, T lambda, Index* state, Index* x, Index& info);
template <Real T>
void randpoissonreference(T lambda, T* ref, Index& lref, Index& info);
template <Real T>
void randnegativebinomial(Index n, Index m, T p, Index* state, Index* x, Index& info);
template <Real T>
void randnegativebinomialreference(Index m, T p, T* ref, Index& lref, Index& info);
template <Real T>
void randgeometric(Index n, T p, Index* state, Index* x, Index& info);
template <Real T>
void randgeometricreference(T p, T* ref, Index& lref, Index& info);

// Multivariate distributions

template <Real T>
void randmultinomial(Index n, Index m, const T* p, Index k, Index* state, Index* x, Index ldx, Index& info);
template <Real T>
void randmultinormalreference(Index m, const T* mu, const T* c, Index ldc, T* ref, Index& lref, Index& info);
template <Real T>
void randmultinormalr(Index n, const T* ref, Index* state, T* x, Index ldx, Index& info);
template <Real T>
void randmultistudentstreference(Index m, Index df, const T* mu, const T* c, Index ldc, T* ref, Index& lref,
                                 Index& info);
template <Real T>
void randmultistudentstr(Index n, const T* ref, Index* state, T* x, Index ldx, Index& info);

}  // namespace vorn::rng::body

namespace vorn::rng::entry {

/// Calls a body, whose last argument is INFO, and reports an error under the name by which it was called.
/// The name's length is measured only then.
template <auto Body>
void reporting(const char* name, auto&&... arguments) {
  Body(arguments...);
  Index info = std::get<sizeof...(arguments) - 1>(std::tie(arguments...));
  if (info < 0) report(name, -info);
}

// These two report to Fortran callers under other names than their own.

inline bool is_fortran_name(std::string_view name) { return name[0] == upper_case(name[0]); }
template <Real T>
void randinitializeuser(std::string_view name, Initializer* uini, Generate<T>* ugen, Index genid, Index subid,
                        const Index* seed, Index& lseed, Index* state, Index& lstate, Index& info);
template <Real T>
void randblumblumshub(std::string_view name, Index n, Index* state, T* x, Index& info);

// These two report only M, DF and LDC; other errors just set INFO, which is 1 if there is no memory for REF.

template <Real T>
void randmultinormal(std::string_view name, Index n, Index m, const T* mu, const T* c, Index ldc,
                     Index* state, T* x, Index ldx, Index& info);
template <Real T>
void randmultistudentst(std::string_view name, Index n, Index m, Index df, const T* mu, const T* c, Index ldc,
                        Index* state, T* x, Index ldx, Index& info);

// The exported pieces of the congruential generator, Wichmann-Hill, the Twister and Blum-Blum-Shub

void rngyb0ini(Index genid, Index subid, const Index* seed, Index& lseed, Index* state, Index& lstate,
               Index& info);
template <Real T>
void rngyb0gnd(Index n, Index* state, T* x, Index& info);
void rngwh0ini(Index genid, Index subid, const Index* seed, Index& lseed, Index* state, Index& lstate,
               Index& info);
template <Real T>
void rngwh0gnd(Index n, Index* state, T* x, Index& info);
void rngmt0ini(Index genid, Index subid, const Index* seed, Index& lseed, Index* state, Index& lstate,
               Index& info);
template <Real T>
void rngmt0gnd(Index n, Index* state, T* x, Index& info);
template <Real T>
void rngbb0ain(Index nbits, Index lp, const Index* p, Index lq, const Index* q, Index ls, const Index* s,
               Index* state, Index& lstate, Index& info);

template <Real T>
T rngrn0pid() {
  return std::numbers::pi_v<T>;
}

}  // namespace vorn::rng::entry
